// A stand-in for the VS Code API, as much of it as the flashing commands use. It records what
// the user would see (notifications, progress, output, messages) and runs terminals as real
// processes, so the commands meet the real qelflash.
'use strict';

const { spawn } = require('child_process');

function disposable() {
  return { dispose() {} };
}

function outputChannel(name) {
  return {
    name,
    lines: [],
    appendLine(line) { this.lines.push(line); },
    show() {},
    dispose() {},
  };
}

// A terminal whose program runs with pipes, as VS Code's pseudo-terminal would run it. Closing
// it hangs the program up a little later, as VS Code's terminal process does: whoever needs
// the port must wait for the program to end, not for the call to return.
function terminal(options, log) {
  const child = spawn(options.shellPath, options.shellArgs, { stdio: ['pipe', 'pipe', 'pipe'] });
  const t = {
    name: options.name,
    options,
    text: '',
    disposed: false,
    exitedAt: undefined,
    processId: new Promise((resolve) => child.once('spawn', () => resolve(child.pid))),
    show() {},
    dispose() {
      this.disposed = true;
      log.push({ what: 'terminal closed', at: Date.now() });
      setTimeout(() => child.kill('SIGHUP'), 200);
    },
  };
  t.exited = new Promise((resolve) => child.on('exit', () => {
    t.exitedAt = Date.now();
    resolve();
  }));
  child.stdout.setEncoding('utf8');
  child.stderr.setEncoding('utf8');
  child.stdout.on('data', (chunk) => { t.text += chunk; });
  child.stderr.on('data', (chunk) => { t.text += chunk; });
  child.on('error', (error) => { t.text += String(error); });
  return t;
}

// `settings` are the `qel.flash.*` values; `onReport(report, cancel)` sees each progress report
// and may cancel the notification, as the user's click on its cancel button does.
function stubVscode(settings, onReport = () => {}) {
  const log = [];
  const s = {
    log,
    messages: [],
    notifications: [],
    terminals: [],
    commands: new Map(),
    outputs: [],
    statusItems: [],
    settings: { ...settings },
    activeTextEditor: undefined,
    pick: () => undefined,
    typed: undefined,
  };
  const message = (kind) => (text) => {
    s.messages.push({ kind, text });
    return Promise.resolve(undefined);
  };
  const withProgress = async (options, task) => {
    const listeners = [];
    const n = { options, reports: [], cancelled: false, state: 'running' };
    s.notifications.push(n);
    const token = {
      isCancellationRequested: false,
      onCancellationRequested(listener) {
        listeners.push(listener);
        return disposable();
      },
    };
    const cancel = () => {
      if (token.isCancellationRequested) return;
      token.isCancellationRequested = true;
      n.cancelled = true;
      for (const listener of listeners) listener();
    };
    const progress = {
      report(report) {
        if (n.state !== 'running') throw new Error('progress after the notification ended');
        n.reports.push(report);
        log.push({ what: 'progress', at: Date.now(), report });
        onReport(report, cancel);
      },
    };
    try {
      n.result = await task(progress, token);
      return n.result;
    } finally {
      n.state = 'ended';
    }
  };
  s.vscode = {
    ProgressLocation: { Notification: 15 },
    StatusBarAlignment: { Left: 1, Right: 2 },
    ConfigurationTarget: { Global: 1 },
    window: {
      get activeTextEditor() { return s.activeTextEditor; },
      createOutputChannel(name) {
        const channel = outputChannel(name);
        s.outputs.push(channel);
        return channel;
      },
      createStatusBarItem() {
        const item = { text: '', shown: false, show() { this.shown = true; }, dispose() {} };
        s.statusItems.push(item);
        return item;
      },
      createTerminal(options) {
        const t = terminal(options, log);
        log.push({ what: 'terminal opened', at: Date.now() });
        s.terminals.push(t);
        return t;
      },
      onDidCloseTerminal: () => disposable(),
      showInformationMessage: message('info'),
      showWarningMessage: message('warning'),
      showErrorMessage: message('error'),
      showQuickPick: async (items) => s.pick(items),
      showInputBox: async () => s.typed,
      withProgress,
    },
    workspace: {
      getConfiguration(section) {
        return {
          get(name, fallback) {
            const key = `${section}.${name}`.replace(/^QEL\.flash\./, '');
            return key in s.settings ? s.settings[key] : fallback;
          },
          // As the extension reads its program paths: what the user set, and where.
          inspect(name) {
            const key = `${section}.${name}`.replace(/^QEL\.flash\./, '');
            return key in s.settings ? { globalValue: s.settings[key] } : {};
          },
          async update(name, value) { s.settings[name] = value; },
        };
      },
      onDidChangeConfiguration: () => disposable(),
    },
    commands: {
      registerCommand(name, fn) {
        s.commands.set(name, fn);
        return disposable();
      },
    },
  };
  return s;
}

module.exports = { stubVscode };
