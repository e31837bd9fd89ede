// The VS Code extension's decisions, run by Node with stand-ins for the window: the debug
// configurations it offers, the compile task's terminal and problem owners, the report of a
// program that does not compile, and its settings.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EventEmitter as NodeEmitter } from 'node:events';
import { createRequire } from 'node:module';
import path from 'node:path';
import { sourceDir } from './client.mjs';

const require = createRequire(path.join(sourceDir, 'editors/vscode/package.json'));
const lib = (name) => require(path.join(sourceDir, 'editors/vscode/lib', name));
const { dynamicConfigurations, resolveConfiguration } = lib('debug_configurations.js');
const { compileFailure, compileErrorTracker, kDoesNotCompileId } = lib('compile_errors.js');
const { compileTerminal, problemMatchers } = lib('compile_task.js');
const { readSetting } = lib('settings.js');
const manifest = require('./package.json');

test('the Run menu lists one configuration per open program, each once', () => {
  const files = ['/w/demo.QEL', '/w/notes.txt', '/w/out/demo.HEX', '/w/demo.QEL', '/w/k.qel', '/w/x.hex'];
  const list = dynamicConfigurations(files);
  assert.deepEqual(list.map((c) => c.program), ['/w/demo.QEL', '/w/out/demo.HEX', '/w/k.qel', '/w/x.hex']);
  assert.deepEqual(list.map((c) => c.name), ['调试 demo.QEL', '调试 HEX demo.HEX', '调试 k.qel', '调试 HEX x.hex']);
  // Each is a launch the adapter takes, of the type the manifest declares dynamic.
  const declared = manifest.contributes.debuggers[0];
  const properties = declared.configurationAttributes.launch.properties;
  for (const c of list) {
    assert.equal(c.type, declared.type);
    assert.equal(c.request, 'launch');
    for (const key of Object.keys(c)) {
      assert.ok(['type', 'request', 'name'].includes(key) || key in properties, key);
    }
  }
  assert.ok(manifest.activationEvents.includes(`onDebugDynamicConfigurations:${declared.type}`));
  assert.deepEqual(dynamicConfigurations([]), []);
});

test('F5 without launch.json debugs the active QEL file, and nothing else', () => {
  assert.equal(resolveConfiguration({}, '/w/demo.QEL').program, '${file}');
  assert.equal(resolveConfiguration({}, '/w/demo.QEL').type, 'qel');
  assert.equal(resolveConfiguration({}, ''), undefined);
  assert.equal(resolveConfiguration({}, '/w/demo.HEX'), undefined);
  const given = { type: 'qel', request: 'launch', name: 'x', program: '/w/a.HEX' };
  assert.equal(resolveConfiguration(given, '/w/demo.QEL'), given);
});

test('a launch that does not compile sends the user to the problems, with no launch.json', async () => {
  const refused = {
    type: 'response', command: 'launch', success: false, message: '程序有编译错误: /w/bad.QEL',
    body: { error: { id: kDoesNotCompileId, format: '程序有编译错误', showUser: false } },
  };
  assert.equal(compileFailure(refused, '/w/bad.QEL'), '/w/bad.QEL');
  assert.equal(compileFailure({ ...refused, command: 'restart' }, '/w/bad.QEL'), '/w/bad.QEL');
  const others = [
    { ...refused, success: true },
    { ...refused, command: 'evaluate' },
    { ...refused, body: { error: { id: 1, format: 'x', showUser: true } } },
    { type: 'event', event: 'output' },
  ];
  for (const m of others) assert.equal(compileFailure(m, '/w/bad.QEL'), null);

  const done = [];
  const window = {
    openDocument: async (file) => done.push(['open', file]),
    showProblems: async () => done.push(['problems']),
    showError: async (text, ...buttons) => done.push(['error', text, buttons]),
  };
  const tracker = compileErrorTracker(window, '/w/bad.QEL');
  assert.equal(tracker.onDidSendMessage({ type: 'event', event: 'stopped' }), undefined);
  await tracker.onDidSendMessage(refused);
  assert.deepEqual(done.map((d) => d[0]), ['open', 'problems', 'error']);
  assert.equal(done[0][1], '/w/bad.QEL');
  assert.match(done[2][1], /bad\.QEL 有编译错误[^]*"问题"/);
  assert.deepEqual(done[2][2], [], 'no button that opens launch.json');
});

// A stand-in for vscode.EventEmitter.
class Emitter {
  constructor() { this.listeners = []; this.event = (f) => this.listeners.push(f); }
  fire(value) { for (const f of this.listeners) f(value); }
}

// A stand-in for child_process.spawn: a process that prints lines and exits with code.
function fakeSpawn(lines, code, seen) {
  return (command, args, options) => {
    seen.push({ command, args, options });
    const child = new NodeEmitter();
    child.stdout = new NodeEmitter();
    child.stderr = new NodeEmitter();
    child.kill = () => child.emit('close', null);
    setImmediate(() => {
      for (const line of lines) child.stdout.emit('data', Buffer.from(`${line}\n`, 'utf8'));
      if (code !== undefined) child.emit('close', code);
    });
    return child;
  };
}

function run(terminal) {
  let text = '';
  terminal.onDidWrite((t) => { text += t; });
  return new Promise((resolve) => {
    terminal.onDidClose((code) => resolve({ code, text }));
    terminal.open();
  });
}

test('the compile task ends as a compile, and adds no problems beside the server\'s', async () => {
  const cases = [
    { lines: ['编译发现 1 处错误:', '/w/bad.QEL:1: A=nosuch 语句 nosuch 未定义!'], code: 1, server: true,
      closing: /编译发现错误, 已列在"问题"视图中/, status: 1 },
    { lines: ['/w/bad.QEL:1: A=nosuch 语句 nosuch 未定义!'], code: 1, server: false, closing: /编译发现错误\./, status: 1 },
    { lines: ['代码容量: 46 [0002EH]'], code: 0, server: true, closing: /编译完成, 没有错误/, status: 0 },
  ];
  for (const c of cases) {
    const seen = [];
    const result = await run(compileTerminal({
      Emitter, spawn: fakeSpawn(c.lines, c.code, seen), command: 'qelc', args: ['--gnu', '/w/bad.QEL'],
      cwd: '/w', serverRunning: c.server,
    }));
    assert.equal(result.code, c.status);
    assert.match(result.text, c.closing);
    assert.doesNotMatch(result.text, /failed to launch|exit code/i);
    for (const line of c.lines) assert.ok(result.text.includes(`${line}\r\n`), line);
    assert.deepEqual(seen[0].args, ['--gnu', '/w/bad.QEL']);
    assert.equal(seen[0].options.cwd, '/w');
  }
  // The server owns the problems while it runs; without it, qelc's lines are matched.
  assert.deepEqual(problemMatchers(true), []);
  const names = manifest.contributes.problemMatchers.map((m) => `$${m.name}`);
  assert.deepEqual(problemMatchers(false), names);

  // A compiler that cannot start, and one stopped by the user.
  const missing = await run(compileTerminal({
    Emitter, spawn: () => { throw new Error('spawn qelc ENOENT'); }, command: 'qelc', args: [],
    cwd: '/w', serverRunning: true,
  }));
  assert.equal(missing.code, 1);
  assert.match(missing.text, /无法启动编译器/);
  const stopped = compileTerminal({
    Emitter, spawn: fakeSpawn([], undefined, []), command: 'qelc', args: [], cwd: '/w', serverRunning: true,
  });
  const ended = run(stopped);
  stopped.close();
  const result = await ended;
  assert.equal(result.code, 1);
  assert.match(result.text, /编译被中止/);
});

test('settings are read under QEL, and what was set under qel before still counts', () => {
  const store = {
    QEL: { serverPath: { globalValue: '/opt/qel-lsp' }, inlayHints: {} },
    qel: { compilerPath: { workspaceValue: '/old/qelc' }, serverPath: { globalValue: '/old/lsp' },
      inlayHints: { globalValue: true } },
  };
  const section = (name) => ({ inspect: (key) => (store[name] ?? {})[key] ?? {} });
  assert.equal(readSetting(section, 'serverPath', ''), '/opt/qel-lsp');
  assert.equal(readSetting(section, 'compilerPath', ''), '/old/qelc');
  assert.equal(readSetting(section, 'inlayHints', false), true);
  assert.equal(readSetting(section, 'simulatorPath', ''), '');
  // The settings editor titles a setting by its section: "QEL", as the language is written.
  for (const key of Object.keys(manifest.contributes.configuration.properties)) {
    assert.match(key, /^QEL\.([a-z][A-Za-z]+\.)?[a-z][A-Za-z]+$/, key);
  }
  assert.equal(manifest.contributes.configuration.title, 'QEL');
});

test('the package has an icon of the size the marketplace shows', () => {
  const fs = require('node:fs');
  assert.ok(manifest.icon, 'the manifest names an icon');
  const png = fs.readFileSync(path.join(sourceDir, 'editors/vscode', manifest.icon));
  assert.equal(png.subarray(1, 4).toString('latin1'), 'PNG');
  assert.equal(png.readUInt32BE(16), 128);
  assert.equal(png.readUInt32BE(20), 128);
});

// extension.js itself with stand-ins for `vscode` and the language client: what it registers
// and how the pieces above are wired to the window.
function activateWithStandIns({ running }) {
  const Module = require('node:module');
  const registered = { providers: [], trackers: [], tasks: [], commands: [] };
  class Uri { constructor(p) { this.fsPath = p; this.scheme = 'file'; } static file(p) { return new Uri(p); } }
  const vscode = {
    EventEmitter: Emitter,
    Uri,
    TaskScope: { Workspace: 1 },
    TaskGroup: { Build: 'build' },
    DebugConfigurationProviderTriggerKind: { Initial: 1, Dynamic: 2 },
    CustomExecution: class { constructor(callback) { this.callback = callback; } },
    Task: class {
      constructor(definition, scope, name, source, execution, matchers) {
        Object.assign(this, { definition, scope, name, source, execution, matchers });
      }
    },
    DebugAdapterExecutable: class { constructor(command, args) { Object.assign(this, { command, args }); } },
    StatusBarAlignment: { Left: 1 },
    ConfigurationTarget: { Global: 1 },
    commands: {
      registerCommand: (name) => { registered.commands.push(name); return { dispose() {} }; },
    },
    workspace: {
      getConfiguration: () => ({ inspect: () => ({}), get: (key, fallback) => fallback }),
      onDidChangeConfiguration: () => ({ dispose() {} }),
      getWorkspaceFolder: () => undefined,
      textDocuments: [{ uri: new Uri('/w/b.QEL') }, { uri: { scheme: 'git', fsPath: '/w/c.QEL' } }],
    },
    window: {
      createOutputChannel: () => ({ appendLine() {}, append() {}, show() {}, dispose() {} }),
      createStatusBarItem: () => ({ show() {}, hide() {}, dispose() {} }),
      onDidCloseTerminal: () => ({ dispose() {} }),
      activeTextEditor: { document: { languageId: 'qel', uri: new Uri('/w/a.QEL') } },
      tabGroups: { all: [{ tabs: [{ input: { uri: new Uri('/w/a.QEL') } }, { input: { uri: new Uri('/w/a.HEX') } }, {}] }] },
    },
    debug: {
      registerDebugAdapterDescriptorFactory: () => ({}),
      registerDebugConfigurationProvider: (type, provider, trigger) => {
        registered.providers.push({ type, provider, trigger });
        return {};
      },
      registerDebugAdapterTrackerFactory: (type, factory) => { registered.trackers.push({ type, factory }); return {}; },
    },
    tasks: { registerTaskProvider: (type, provider) => { registered.tasks.push({ type, provider }); return {}; } },
  };
  const client = {
    LanguageClient: class { start() {} stop() {} isRunning() { return running; } },
    TransportKind: { stdio: 0 },
  };
  const resolve = Module._resolveFilename;
  Module._resolveFilename = function (request, ...rest) {
    if (request === 'vscode' || request === 'vscode-languageclient/node') return `stand-in:${request}`;
    return resolve.call(this, request, ...rest);
  };
  require.cache['stand-in:vscode'] = { id: 'vscode', loaded: true, exports: vscode };
  require.cache['stand-in:vscode-languageclient/node'] = { id: 'client', loaded: true, exports: client };
  const file = path.join(sourceDir, 'editors/vscode/extension.js');
  delete require.cache[file];
  try {
    const extension = require(file);
    extension.activate({ subscriptions: [], asAbsolutePath: (p) => path.join('/nowhere', p) });
  } finally {
    Module._resolveFilename = resolve;
  }
  return registered;
}

test('the extension registers the dynamic list, the compile-error tracker and the task', async () => {
  for (const running of [true, false]) {
    const registered = activateWithStandIns({ running });
    const dynamic = registered.providers.find((p) => p.trigger === 2);
    assert.ok(dynamic, 'a provider for the Run menu\'s list');
    assert.deepEqual(dynamic.provider.provideDebugConfigurations().map((c) => c.program),
      ['/w/a.QEL', '/w/a.HEX', '/w/b.QEL']);
    const f5 = registered.providers.find((p) => p.trigger === undefined);
    assert.equal(f5.provider.resolveDebugConfiguration(undefined, {}).program, '${file}');
    const [{ factory }] = registered.trackers;
    const tracker = factory.createDebugAdapterTracker({ configuration: { program: '/w/a.QEL' } });
    assert.equal(typeof tracker.onDidSendMessage, 'function');
    const [task] = registered.tasks[0].provider.provideTasks();
    assert.equal(task.definition.file, '/w/a.QEL');
    assert.deepEqual(task.matchers, problemMatchers(running));
    const terminal = await task.execution.callback();
    assert.equal(typeof terminal.open, 'function');
    assert.equal(typeof terminal.onDidClose, 'function');
    // Writing to the board is there beside them.
    assert.deepEqual(registered.commands.filter((c) => c.startsWith('qel.flash.')).sort(),
      ['qel.flash.download', 'qel.flash.monitor', 'qel.flash.selectPort']);
  }
});
