// The extension's download and serial monitor commands, run through a stand-in VS Code API
// against the real qelflash and the pretend chip on a pseudo-terminal.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawn } = require('child_process');
const { stubVscode } = require('./stub_vscode');

const QELFLASH = process.env.QEL_QELFLASH;
const PRETEND_CHIP = process.env.QEL_PRETEND_CHIP;
if (!QELFLASH || !PRETEND_CHIP) {
  throw new Error('QEL_QELFLASH and QEL_PRETEND_CHIP must name the built qelflash and pretend chip');
}
const SOURCE = process.env.QEL_SOURCE_DIR || path.join(__dirname, '..', '..');
const { activateFlash, downloadArguments, flashSettings } =
  require(path.join(SOURCE, 'editors', 'vscode', 'flash.js'));

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'qel-vscode-flash-'));
test.after(() => fs.rmSync(work, { recursive: true, force: true }));

// An Intel HEX file of `size` bytes that never look erased.
function hexProgram(name, size) {
  let text = '';
  for (let at = 0; at < size; at += 16) {
    const bytes = [];
    for (let i = at; i < Math.min(size, at + 16); ++i) bytes.push((i * 37 + 11) % 0xFE);
    const record = [bytes.length, at >> 8, at & 0xFF, 0, ...bytes];
    const sum = (0x100 - (record.reduce((a, b) => a + b, 0) & 0xFF)) & 0xFF;
    text += `:${[...record, sum].map((b) => b.toString(16).padStart(2, '0')).join('')}\n`;
  }
  const file = path.join(work, name);
  fs.writeFileSync(file, `${text.toUpperCase()}:00000001FF\n`);
  return file;
}

// The pretend chip; its pseudo-terminal's path is the first line it prints.
function startChip(args) {
  const child = spawn(PRETEND_CHIP, ['--idle-timeout-s', '20', ...args],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  let err = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => { err += chunk; });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  const port = new Promise((resolve, reject) => {
    let out = '';
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      out += chunk;
      if (out.includes('\n')) resolve(out.split('\n')[0]);
    });
    child.on('exit', () => reject(new Error(`pretend chip ended: ${err}`)));
  });
  return {
    port,
    // Stops the chip and gives what it says of its flash ("erased N written M ...").
    async stop() {
      if (child.exitCode === null) child.kill('SIGTERM');
      await exited;
      return err;
    },
  };
}

// The extension's commands over the stand-in API, with qelflash where the build put it and
// the pseudo-terminal's settings (it drops parity, so qelflash is told not to check it).
function extension(port, onReport, settings = {}, program = QELFLASH) {
  const s = stubVscode({ port, timeout: 5, extraArguments: ['--no-parity'], ...settings },
    onReport);
  const context = { subscriptions: [] };
  activateFlash(s.vscode, context, (setting, name) => {
    assert.equal(name, 'qelflash');
    return program;
  });
  s.download = (file) => s.commands.get('qel.flash.download')({ fsPath: file });
  return s;
}

const claimsSuccess = (s) =>
  s.messages.some((m) => m.kind === 'info') ||
  s.notifications.some((n) => n.reports.some((r) => r.message === '完成'));

test('a download goes through its steps in order and ends in success', async () => {
  const chip = startChip(['--generation', 'stc89a']);
  const file = hexProgram('steps.hex', 3000);
  const s = extension(await chip.port);
  const outcome = await s.download(file);
  const said = await chip.stop();

  assert.equal(outcome.ok, true, JSON.stringify(outcome) + s.outputs[0].lines.join('\n'));
  assert.match(said, /written 3072 .*reset/);
  assert.equal(s.notifications.length, 1);
  const reports = s.notifications[0].reports;
  const steps = reports.map((r) => r.message.split(/[: ]/)[0]);
  const order = ['等待上电', '已连接', '擦除', '写入', '完成'];
  assert.deepEqual(steps.filter((step, i) => step !== steps[i - 1]), order);
  assert.ok(steps.filter((step) => step === '写入').length > 3, 'the bar moves block by block');
  const increments = reports.map((r) => r.increment || 0);
  assert.ok(increments.every((step) => step >= 0));
  assert.ok(Math.abs(increments.reduce((a, b) => a + b, 0) - 100) < 1e-9);
  assert.ok(reports.some((r) => r.message === '写入 3000/3000 字节 (100%)'));
  for (const r of reports.filter((report) => report.message.startsWith('写入'))) {
    const [, bytes, total, percent] = r.message.match(/(\d+)\/(\d+) 字节 \((\d+)%\)/);
    assert.equal(Number(percent), Math.floor((bytes * 100) / total));
  }
  assert.deepEqual(s.messages.map((m) => m.kind), ['info']);
  assert.match(s.messages[0].text, /3000 字节/);
  const output = s.outputs[0];
  assert.equal(output.name, 'QEL 下载');
  assert.ok(output.lines.some((line) => line.startsWith('已连接: STC89C52')), output.lines);
  assert.equal(s.statusItems[0].text.includes(await chip.port), true);
});

// The command with no file given takes the active editor's: a QEL source is saved first and
// qelflash compiles it; an editor of another kind has nothing to write.
test('the open QEL file is saved, compiled and written', async () => {
  const source = path.join(work, 'demo.QEL');
  fs.copyFileSync(path.join(SOURCE, 'examples', 'demo.QEL'), source);
  const chip = startChip(['--generation', 'stc89a']);
  const s = extension(await chip.port);
  let saved = 0;
  const editor = (languageId, file) => ({
    document: {
      languageId,
      uri: { fsPath: file, scheme: 'file' },
      isDirty: true,
      save: async () => { saved += 1; return true; },
    },
  });
  s.activeTextEditor = editor('plaintext', path.join(work, 'notes.txt'));
  const nothing = await s.commands.get('qel.flash.download')();
  assert.equal(nothing.ok, false);
  assert.deepEqual(s.messages.map((m) => m.kind), ['error']);
  assert.equal(s.notifications.length, 0, 'nothing was started');

  s.activeTextEditor = editor('qel', source);
  const outcome = await s.commands.get('qel.flash.download')();
  const said = await chip.stop();
  assert.equal(saved, 1);
  assert.equal(outcome.ok, true, outcome.message + s.outputs[0].lines.join('\n'));
  assert.match(said, /written [1-9]\d* .*reset/);
  assert.equal(s.messages[1].kind, 'info');
});

// Cancelled while waiting for the power, once connected, and in the middle of the write: the
// last is after the erase, and the message says the chip must be written again.
test('cancel sends the cancel line and the notification ends as cancelled', async (t) => {
  const untouched = /erased 0 written 0 /;
  const erased = /芯片已擦除, 程序未完整写入, 请重新下载/;
  const cases = [
    { step: '等待上电', chip: ['--power-on-pulses', '100000'], chipSays: untouched },
    // The erase follows the connection at once, so the line may arrive after it has begun;
    // then the user must hear that the chip is erased.
    { step: '已连接', chip: ['--erase-delay-ms', '300'], chipSays: /erased \d+ /, mayBeErased: true },
    // Each block takes a while, so that the cancel line arrives while blocks are still going.
    { step: '写入', chip: ['--write-delay-ms', '20'], chipSays: /erased [1-9]\d* /, says: erased },
  ];
  for (const c of cases) {
    await t.test(c.step, async () => {
      const chip = startChip(['--generation', 'stc89a', ...(c.chip || [])]);
      const file = hexProgram('cancel.hex', 6000);
      const s = extension(await chip.port, (report, cancel) => {
        if (report.message.startsWith(c.step)) cancel();
      });
      const outcome = await s.download(file);
      const said = await chip.stop();

      assert.equal(outcome.ok, false);
      assert.equal(outcome.cancelled, true);
      assert.notEqual(outcome.exit, 0);
      const n = s.notifications[0];
      assert.equal(n.state, 'ended');
      assert.equal(n.cancelled, true);
      assert.equal(claimsSuccess(s), false, JSON.stringify(s.messages));
      assert.deepEqual(s.messages.map((m) => m.kind), ['warning']);
      assert.match(s.messages[0].text, /^下载已取消/);
      assert.match(s.messages[0].text, c.says || /./);
      assert.ok(s.outputs[0].lines.includes('取消下载...'));
      assert.match(said, c.chipSays);
      if (c.mayBeErased && !untouched.test(said)) assert.match(s.messages[0].text, erased);
    });
  }
});

test('a failure shows its message and never claims success', async (t) => {
  const cases = [
    { name: 'wrong block sum', chip: ['--generation', 'stc89', '--fault', 'bad-sum'], exit: 1,
      says: /芯片已擦除, 程序未完整写入, 请重新下载/ },
    { name: 'port missing', port: path.join(work, 'ttyNONE'), exit: 2, says: /ttyNONE/,
      settings: { timeout: 1 } },
    { name: 'no flasher', flasher: path.join(work, 'no-qelflash'), exit: 2,
      says: /无法启动 .*no-qelflash: 找不到这个程序/ },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const chip = c.chip ? startChip(c.chip) : undefined;
      const s = extension(chip ? await chip.port : c.port, undefined, c.settings, c.flasher);
      const outcome = await s.download(hexProgram('fault.hex', 1500));
      if (chip) await chip.stop();

      assert.equal(outcome.ok, false);
      assert.equal(outcome.cancelled, false);
      assert.equal(outcome.exit, c.exit, outcome.message);
      assert.equal(claimsSuccess(s), false, JSON.stringify(s.messages));
      assert.equal(s.messages.length, 1);
      assert.equal(s.messages[0].kind, 'error');
      assert.match(s.messages[0].text, /^下载失败: /);
      assert.match(s.messages[0].text, c.says);
      assert.ok(s.outputs[0].lines.includes(outcome.message));
    });
  }
});

test('a download closes the serial monitor first and opens it again after', async () => {
  const chip = startChip(['--generation', 'stc89a', '--greeting', 'Hello from the board',
    '--greeting-baud', '9600', '--greeting-interval-ms', '50', '--greeting-count', '100']);
  const port = await chip.port;
  const s = extension(port);
  s.commands.get('qel.flash.monitor')();
  const before = s.terminals[0];
  assert.equal(before.name, 'QEL 串口监视');
  assert.deepEqual(before.options.shellArgs.slice(0, 4), ['-p', port, '--monitor', '9600']);
  await until(() => before.text.includes('串口终端'), 5000, () => before.text);

  const outcome = await s.download(hexProgram('monitor.hex', 1000));
  assert.equal(outcome.ok, true, outcome.message + s.outputs[0].lines.join('\n'));
  assert.equal(before.disposed, true);
  assert.ok(before.exitedAt !== undefined, 'the monitor let go of the port');
  const firstProgress = s.log.find((entry) => entry.what === 'progress');
  assert.ok(before.exitedAt <= firstProgress.at);
  assert.equal(s.terminals.length, 2, 'opened again after the download');
  const after = s.terminals[1];
  const reopened = s.log.filter((entry) => entry.what === 'terminal opened')[1];
  assert.ok(reopened.at >= s.log.filter((entry) => entry.what === 'progress').pop().at);
  await until(() => after.text.includes('Hello from the board'), 5000, () => after.text);
  after.dispose();
  await after.exited;
  await chip.stop();
});

async function until(condition, ms, describe) {
  for (const stop = Date.now() + ms; Date.now() < stop;) {
    if (condition()) return;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  assert.fail(`timed out waiting; saw: ${describe()}`);
}

test('the settings become qelflash options, and odd values are left out', () => {
  const settings = flashSettings({
    get: (name, fallback) => ({
      port: ' COM3 ', protocol: 'stc15', baud: 57600, power: 'rts', powerInvert: true,
      trim: 22118.4, eraseEeprom: true, timeout: 'soon', monitorEncoding: 'utf-8',
    })[name] ?? fallback,
  });
  assert.deepEqual(downloadArguments(settings, '-odd name.hex'), ['--json', '-p', 'COM3',
    '-P', 'stc15', '-b', '57600', '--power', 'rts', '--power-invert', '--trim', '22118',
    '--erase-eeprom', '--', '-odd name.hex']);
  const odd = flashSettings({
    get: (name, fallback) => ({ protocol: 'stc99', power: 'gpio', baud: -1 })[name] ?? fallback,
  });
  assert.deepEqual(downloadArguments(odd, 'a.hex'), ['--json', '--timeout', '30', '--', 'a.hex']);
});

// The extension itself, started with the stand-in API and a stand-in language client: the
// commands are there, the status bar shows the port, and choosing one lists the ports through
// the qelflash the settings name.
test('the extension starts with the commands, and the port is chosen from the status bar',
  async () => {
    const Module = require('module');
    const s = stubVscode({ flasherPath: QELFLASH });
    s.vscode.DebugConfigurationProviderTriggerKind = { Initial: 1, Dynamic: 2 };
    s.vscode.debug = {
      registerDebugAdapterDescriptorFactory: () => ({ dispose() {} }),
      registerDebugConfigurationProvider: () => ({ dispose() {} }),
      registerDebugAdapterTrackerFactory: () => ({ dispose() {} }),
    };
    s.vscode.tasks = { registerTaskProvider: () => ({ dispose() {} }) };
    const client = { LanguageClient: class { start() {} stop() {} }, TransportKind: { stdio: 0 } };
    const load = Module._load;
    Module._load = function (request, ...rest) {
      if (request === 'vscode') return s.vscode;
      if (request === 'vscode-languageclient/node') return client;
      return load.call(this, request, ...rest);
    };
    const context = { subscriptions: [], asAbsolutePath: (p) => path.join(work, 'ext', p) };
    try {
      require(path.join(SOURCE, 'editors', 'vscode', 'extension.js')).activate(context);
    } finally {
      Module._load = load;
    }
    for (const command of ['qel.flash.download', 'qel.flash.monitor', 'qel.flash.selectPort']) {
      assert.ok(s.commands.has(command), command);
    }
    const [status] = s.statusItems;
    assert.equal(status.shown, true);
    assert.equal(status.command, 'qel.flash.selectPort');
    assert.match(status.text, /自动/);

    let offered;
    s.pick = (items) => {
      offered = items;
      return items[items.length - 1];
    };
    s.typed = path.join(work, 'ttyTYPED');
    assert.equal(await s.commands.get('qel.flash.selectPort')(), s.typed);
    assert.equal(offered[0].label, '自动');
    assert.equal(offered[offered.length - 1].label, '输入路径...');
    assert.equal(s.settings.port, s.typed);
    assert.match(status.text, /ttyTYPED/);
    assert.deepEqual(s.messages, [], 'listing the ports went without a complaint');
  });
