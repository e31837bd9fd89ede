// Writing the program to the board from VS Code: the commands "下载到单片机" and "串口监视",
// the port in the status bar, and qelflash driven through its JSON events. The VS Code API
// comes in as a parameter, so the whole of it runs under Node with a stand-in.
'use strict';

const path = require('path');
const { spawn } = require('child_process');

const OUTPUT_NAME = 'QEL 下载';
const MONITOR_NAME = 'QEL 串口监视';
const PROTOCOLS = ['stc89', 'stc89a', 'stc12a', 'stc12', 'stc15a', 'stc15', 'stc8'];
const PROGRAM_EXTENSIONS = ['.qel', '.hex', '.ihx', '.bin'];

// The `QEL.flash.*` settings as plain values, each checked, so a hand-edited settings file
// cannot put a stray argument on qelflash's command line.
function flashSettings(config) {
  const get = (name, fallback) => {
    const value = config.get(name, fallback);
    return value === undefined || value === null ? fallback : value;
  };
  const positive = (value) => (Number.isFinite(Number(value)) && Number(value) > 0 ?
    Math.round(Number(value)) : 0);
  const protocol = String(get('protocol', 'auto'));
  const power = String(get('power', 'none'));
  const extra = get('extraArguments', []);
  return {
    port: String(get('port', '')).trim(),
    protocol: PROTOCOLS.includes(protocol) ? protocol : 'auto',
    baud: positive(get('baud', 115200)),
    power: power === 'dtr' || power === 'rts' ? power : 'none',
    powerInvert: get('powerInvert', false) === true,
    trim: positive(get('trim', 0)),
    eraseEeprom: get('eraseEeprom', false) === true,
    timeout: positive(get('timeout', 30)),
    monitorBaud: positive(get('monitorBaud', 9600)) || 9600,
    monitorEncoding: get('monitorEncoding', 'gbk') === 'utf-8' ? 'utf-8' : 'gbk',
    extraArguments: Array.isArray(extra) ? extra.map(String) : [],
  };
}

function portArguments(settings) {
  return settings.port ? ['-p', settings.port] : [];
}

function downloadArguments(settings, file) {
  const args = ['--json', ...portArguments(settings)];
  if (settings.protocol !== 'auto') args.push('-P', settings.protocol);
  if (settings.baud) args.push('-b', String(settings.baud));
  if (settings.power !== 'none') {
    args.push('--power', settings.power);
    if (settings.powerInvert) args.push('--power-invert');
  }
  if (settings.trim) args.push('--trim', String(settings.trim));
  if (settings.eraseEeprom) args.push('--erase-eeprom');
  if (settings.timeout) args.push('--timeout', String(settings.timeout));
  return [...args, ...settings.extraArguments, '--', file];
}

function monitorArguments(settings) {
  return [...portArguments(settings), '--monitor', String(settings.monitorBaud),
    '--monitor-encoding', settings.monitorEncoding, ...settings.extraArguments];
}

function megahertz(hz) {
  return `${(Number(hz) / 1e6).toFixed(2)} MHz`;
}

// What one event means to the user: the line for the output channel (none for most of the
// writing events, which would flood it), the step for the notification, and the share of
// the bytes written.
function describeEvent(event) {
  switch (event.event) {
    case 'waiting':
      return {
        line: `串口 ${event.port}: ${event.message} (最多等 ${event.timeout} 秒)`,
        step: `等待上电: ${event.message}`,
      };
    case 'connected': {
      const clock = `${megahertz(event.clock)}${event.calibrated ? ' (内部 RC)' : ' (测得)'}`;
      const options = (event.options || []).map((word) => `\n选项: ${word}`).join('');
      return {
        line: `已连接: ${event.model}, 引导程序 ${event.version}, 时钟 ${clock}${options}`,
        step: `已连接: ${event.model}, ${clock}`,
      };
    }
    case 'erasing':
      return { line: `擦除中 (传输波特率 ${event.baud})`, step: '擦除' };
    case 'writing': {
      const total = Number(event.total) || 0;
      const percent = total > 0 ? Math.min(100, (Number(event.bytes) * 100) / total) : 0;
      return { step: `写入 ${event.bytes}/${total} 字节 (${Math.floor(percent)}%)`, percent };
    }
    case 'done':
      // Its message is the verdict's too, which the output gets once at the end.
      return { step: '完成', percent: 100 };
    case 'error':
      return { line: `错误: ${event.message}` };
    case 'notice':
      return { line: event.message };
    case 'serial':
      return { line: event.text };
    default:
      return {};
  }
}

// Splits a stream into lines; the last piece waits for its newline.
function lineReader(onLine) {
  let pending = '';
  return {
    push(chunk) {
      pending += chunk;
      const lines = pending.split('\n');
      pending = lines.pop();
      for (const line of lines) onLine(line.replace(/\r$/, ''));
    },
    end() {
      if (pending) onLine(pending);
      pending = '';
    },
  };
}

function parseJson(line) {
  try {
    const value = JSON.parse(line);
    return value && typeof value === 'object' ? value : undefined;
  } catch {
    return undefined;
  }
}

// Runs qelflash with --json. `onEvent` sees every event; the promise gives the verdict
// line (`{ok, exit, message}`) or, when the program ended without one, a failure saying so.
// `cancel()` writes the line qelflash takes as Ctrl+C.
function runJson(program, args, onEvent, onText) {
  let child;
  try {
    child = spawn(program, args, { stdio: ['pipe', 'pipe', 'pipe'], windowsHide: true });
  } catch (error) {
    return { cancel() {}, finished: Promise.resolve(cannotStart(program, error)) };
  }
  let verdict;
  let stderr = '';
  const stdout = lineReader((line) => {
    const event = parseJson(line);
    if (!event) {
      if (line.trim()) onText(line);
      return;
    }
    if (typeof event.ok === 'boolean' && event.event === undefined) {
      verdict = event;
      return;
    }
    onEvent(event);
  });
  child.stdout.setEncoding('utf8');
  child.stderr.setEncoding('utf8');
  child.stdout.on('data', (chunk) => stdout.push(chunk));
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  child.stdin.on('error', () => {});
  const finished = new Promise((resolve) => {
    child.on('error', (error) => resolve(cannotStart(program, error)));
    child.on('close', (code, signal) => {
      stdout.end();
      for (const line of stderr.split('\n')) if (line.trim()) onText(line);
      resolve(endedWith(verdict, code, signal));
    });
  });
  return {
    cancel() {
      if (child.exitCode === null && child.stdin.writable) child.stdin.write('cancel\n');
    },
    finished,
  };
}

function cannotStart(program, error) {
  const why = {
    ENOENT: '找不到这个程序, 请检查设置 QEL.flash.flasherPath',
    EACCES: '没有执行它的权限',
  }[error.code] || `系统错误 ${error.code || error.message}`;
  return { ok: false, exit: 2, message: `无法启动 ${program}: ${why}` };
}

// The program's own verdict counts only when its exit status agrees with it.
function endedWith(verdict, code, signal) {
  if (verdict && verdict.ok === (code === 0)) {
    return { ok: verdict.ok, exit: code, message: String(verdict.message || '') };
  }
  const how = signal ? `被信号 ${signal} 终止` : `以状态 ${code} 退出`;
  return { ok: false, exit: code === 0 || code === null ? 1 : code,
    message: `qelflash 意外${how}, 没有给出结果` };
}

function delay(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function processGone(pid) {
  try {
    process.kill(pid, 0);
    return false;
  } catch (error) {
    return error.code === 'ESRCH';
  }
}

// The serial monitor: qelflash's terminal mode in a VS Code terminal. A download closes it
// and waits until its program has let go of the port.
class SerialMonitor {
  constructor(vscode, program, settings) {
    this.vscode = vscode;
    this.program = program;
    this.settings = settings;
    this.terminal = undefined;
  }

  get isOpen() {
    return this.terminal !== undefined;
  }

  open() {
    if (this.terminal) {
      this.terminal.show(true);
      return this.terminal;
    }
    const settings = this.settings();
    this.terminal = this.vscode.window.createTerminal({
      name: MONITOR_NAME,
      shellPath: this.program(),
      shellArgs: monitorArguments(settings),
    });
    this.terminal.show(true);
    return this.terminal;
  }

  // The user closed it: nothing to close or reopen.
  closed(terminal) {
    if (terminal === this.terminal) this.terminal = undefined;
  }

  // Closes the terminal; true when one was open.
  async close(waitMs = 5000) {
    const terminal = this.terminal;
    if (!terminal) return false;
    this.terminal = undefined;
    const pid = await terminal.processId;
    terminal.dispose();
    if (!pid) return true;
    for (const stop = Date.now() + waitMs; Date.now() < stop && !processGone(pid);) {
      await delay(20);
    }
    return true;
  }
}

// Which file a download writes: the one the command was given (explorer), else the active
// editor's, saved first so that qelflash compiles what the user sees.
async function programFile(vscode, uri) {
  if (uri && uri.fsPath) return uri.fsPath;
  const editor = vscode.window.activeTextEditor;
  if (!editor) return undefined;
  const document = editor.document;
  const file = document.uri.fsPath;
  const known = document.languageId === 'qel' ||
    PROGRAM_EXTENSIONS.includes(path.extname(file).toLowerCase());
  if (!known || document.uri.scheme !== 'file') return undefined;
  if (document.isDirty && !(await document.save())) return undefined;
  return file;
}

class Flasher {
  // parts: { vscode, program(): path of qelflash, settings(): flashSettings, output, monitor }
  constructor(parts) {
    Object.assign(this, parts);
    this.running = false;
  }

  async download(file) {
    const { vscode } = this;
    if (!file) {
      vscode.window.showErrorMessage('没有要下载的程序: 请先打开一个 QEL 或 HEX 文件');
      return { ok: false, exit: 2, message: '没有要下载的程序', cancelled: false };
    }
    if (this.running) {
      vscode.window.showWarningMessage('已有一次下载在进行');
      return { ok: false, exit: 2, message: '已有一次下载在进行', cancelled: false };
    }
    this.running = true;
    let reopen = false;
    let outcome;
    try {
      reopen = await this.monitor.close();
      this.output.appendLine(`下载 ${file}`);
      if (reopen) this.output.appendLine('串口监视已暂时关闭');
      outcome = await vscode.window.withProgress({
        location: vscode.ProgressLocation.Notification,
        title: `下载 ${path.basename(file)}`,
        cancellable: true,
      }, (progress, token) => this.run(file, progress, token));
    } finally {
      this.running = false;
      if (reopen) this.monitor.open();
    }
    this.announce(outcome);
    return outcome;
  }

  async run(file, progress, token) {
    let shown = 0;
    let tenth = -1;
    let cancelled = false;
    const onEvent = (event) => {
      const meaning = describeEvent(event);
      if (meaning.line) this.output.appendLine(meaning.line);
      if (event.event === 'writing' && Math.floor(meaning.percent / 10) !== tenth) {
        tenth = Math.floor(meaning.percent / 10);
        this.output.appendLine(meaning.step);
      }
      if (!meaning.step) return;
      const report = { message: meaning.step };
      if (meaning.percent !== undefined && meaning.percent > shown) {
        report.increment = meaning.percent - shown;
        shown = meaning.percent;
      }
      progress.report(report);
    };
    const job = runJson(this.program(), downloadArguments(this.settings(), file), onEvent,
      (line) => this.output.appendLine(line));
    const cancel = () => {
      if (cancelled) return;
      cancelled = true;
      this.output.appendLine('取消下载...');
      job.cancel();
    };
    const listener = token.onCancellationRequested(cancel);
    if (token.isCancellationRequested) cancel();
    const result = await job.finished;
    listener.dispose();
    return { ...result, cancelled: cancelled && !result.ok };
  }

  announce(outcome) {
    const { window } = this.vscode;
    this.output.appendLine(outcome.message);
    if (outcome.ok) {
      window.showInformationMessage(outcome.message);
      return;
    }
    if (outcome.cancelled) {
      window.showWarningMessage(`下载已取消: ${outcome.message}`);
      return;
    }
    this.output.show(true);
    window.showErrorMessage(`下载失败: ${outcome.message}`);
  }
}

// The serial ports qelflash sees, for the status bar's choice.
async function listPorts(program) {
  const ports = [];
  const job = runJson(program, ['--list-ports', '--json'], (event) => {
    if (event.event === 'port') ports.push(event);
  }, () => {});
  const result = await job.finished;
  return { ports, result };
}

async function choosePort(vscode, program) {
  const { ports, result } = await listPorts(program);
  if (!result.ok) {
    vscode.window.showErrorMessage(`无法列出串口: ${result.message}`);
    return undefined;
  }
  const items = [
    { label: '自动', description: '唯一的 USB 串口', port: '' },
    ...ports.map((p) => ({ label: p.port, description: p.description, port: p.port })),
    { label: '输入路径...', description: '任何串口设备', typed: true },
  ];
  const picked = await vscode.window.showQuickPick(items, { placeHolder: '下载用的串口' });
  if (!picked) return undefined;
  if (!picked.typed) return picked.port;
  return vscode.window.showInputBox({ prompt: '串口名或设备路径, 如 /dev/ttyUSB0 或 COM3' });
}

function statusText(settings) {
  return `$(plug) ${settings.port || '自动'}`;
}

// Registers the commands, the status bar item and the output channel. `findProgram(setting,
// name)` finds qelflash as the other programs are found. Returns the parts for the caller.
function activateFlash(vscode, context, findProgram) {
  const settings = () => flashSettings(vscode.workspace.getConfiguration('QEL.flash'));
  const program = () => findProgram('flash.flasherPath', 'qelflash');
  const output = vscode.window.createOutputChannel(OUTPUT_NAME);
  const monitor = new SerialMonitor(vscode, program, settings);
  const flasher = new Flasher({ vscode, program, settings, output, monitor });

  const status = vscode.window.createStatusBarItem(vscode.StatusBarAlignment.Left, 0);
  status.command = 'qel.flash.selectPort';
  status.tooltip = 'QEL 下载和串口监视用的串口 (点击选择)';
  const refresh = () => { status.text = statusText(settings()); };
  refresh();
  status.show();

  const selectPort = async () => {
    const port = await choosePort(vscode, program());
    if (port === undefined) return undefined;
    await vscode.workspace.getConfiguration('QEL.flash').update('port', port.trim(),
      vscode.ConfigurationTarget.Global);
    refresh();
    return port.trim();
  };

  context.subscriptions.push(output, status,
    vscode.commands.registerCommand('qel.flash.download',
      async (uri) => flasher.download(await programFile(vscode, uri))),
    vscode.commands.registerCommand('qel.flash.monitor', () => monitor.open()),
    vscode.commands.registerCommand('qel.flash.selectPort', selectPort),
    vscode.window.onDidCloseTerminal((terminal) => monitor.closed(terminal)),
    vscode.workspace.onDidChangeConfiguration((change) => {
      if (change.affectsConfiguration('QEL.flash')) refresh();
    }));
  return { flasher, monitor, output, status, settings };
}

module.exports = {
  activateFlash,
  describeEvent,
  downloadArguments,
  flashSettings,
  monitorArguments,
  Flasher,
  SerialMonitor,
};
