// qelsim --dap driven by VS Code's own test client for debug adapters. Run by ctest through
// run.sh: QELSIM names the adapter's binary, QEL_SOURCE_DIR the checkout.
'use strict';

const { test, beforeEach, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { DebugClient } = require('@vscode/debugadapter-testsupport');

const qelsim = process.env.QELSIM;
const sourceDir = process.env.QEL_SOURCE_DIR || path.resolve(__dirname, '../..');
const demo = path.join(sourceDir, 'examples', 'demo.QEL');
const serial = path.join(__dirname, 'programs', 'serial.QEL');

// Lines of examples/demo.QEL (1-based, as the client counts them).
const DEMO = {
  start: 14, // start:  SP=#$temp
  comment: 26, // a comment line just before the subroutine
  delay: 27, // delay:  outer=#200
  call: 21, // *delay
  afterCall: 22, // A=pattern, C=A.7, <A, pattern=A
  ret: 33, // / (return)
};

let dc;

beforeEach(async () => {
  assert.ok(qelsim, 'QELSIM must name the qelsim binary');
  dc = new DebugClient(qelsim, '--dap', 'qel');
  dc.defaultTimeout = 10000;
  await dc.start();
});

afterEach(async () => {
  await dc.stop();
});

// Events are awaited before the request goes out: an event that arrives in the same chunk
// as the response would be missed otherwise.
async function request(promise, event) {
  const [e] = await Promise.all([dc.waitForEvent(event), promise()]);
  return e;
}

async function topFrame() {
  const trace = await dc.stackTraceRequest({ threadId: 1 });
  return { frame: trace.body.stackFrames[0], frames: trace.body.stackFrames };
}

async function launchStopped(program, breakpoints = []) {
  await dc.launch({ program, stopOnEntry: true });
  if (breakpoints.length > 0) {
    await dc.setBreakpointsRequest({
      source: { path: program },
      breakpoints: breakpoints.map((line) => ({ line })),
    });
  }
  const stopped = await request(() => dc.configurationDoneRequest(), 'stopped');
  assert.equal(stopped.body.reason, 'entry');
}

async function step(kind) {
  const stopped = await request(() => dc[`${kind}Request`]({ threadId: 1 }), 'stopped');
  return { stopped, ...(await topFrame()) };
}

async function registers() {
  const scopes = await dc.scopesRequest({ frameId: 0 });
  const scope = scopes.body.scopes.find((s) => s.name === '寄存器');
  assert.ok(scope, 'a scope 寄存器');
  const vars = await dc.variablesRequest({ variablesReference: scope.variablesReference });
  return { reference: scope.variablesReference, vars: vars.body.variables };
}

test('initialize announces what the adapter does', async () => {
  const response = await dc.initializeRequest();
  for (const capability of [
    'supportsStepBack', 'supportsConfigurationDoneRequest', 'supportsSetVariable',
    'supportsEvaluateForHovers', 'supportsRestartRequest', 'supportsReadMemoryRequest',
    'supportsWriteMemoryRequest', 'supportsDisassembleRequest', 'supportsTerminateRequest',
  ]) {
    assert.equal(response.body[capability], true, capability);
  }
});

test('launch the demo and stop on entry at its first line', async () => {
  await launchStopped(demo);
  const { frame, frames } = await topFrame();
  assert.equal(frame.line, DEMO.start);
  assert.equal(frame.source.path, demo);
  assert.equal(frames.length, 1);
  const threads = await dc.threadsRequest();
  assert.equal(threads.body.threads.length, 1);
});

test('a breakpoint on a line without code moves to the next line with code and is hit there', async () => {
  await dc.launch({ program: demo, stopOnEntry: false });
  const set = await dc.setBreakpointsRequest({
    source: { path: demo },
    breakpoints: [{ line: DEMO.comment }],
  });
  assert.equal(set.body.breakpoints[0].verified, true);
  assert.equal(set.body.breakpoints[0].line, DEMO.delay);
  const stopped = await request(() => dc.configurationDoneRequest(), 'stopped');
  assert.equal(stopped.body.reason, 'breakpoint');
  const { frame, frames } = await topFrame();
  assert.equal(frame.line, DEMO.delay);
  assert.equal(frames.length, 2, 'delay and the main program');
  assert.equal(frames[1].line, DEMO.call);
});

test('step over, into and out of the subroutine call', async () => {
  await launchStopped(demo, [DEMO.call]);
  let at = await step('continue');
  assert.equal(at.stopped.body.reason, 'breakpoint');
  assert.equal(at.frame.line, DEMO.call);

  at = await step('stepIn');
  assert.equal(at.stopped.body.reason, 'step');
  assert.equal(at.frame.line, DEMO.delay);
  assert.equal(at.frame.name, 'delay');
  assert.equal(at.frames.length, 2);

  at = await step('stepOut');
  assert.equal(at.stopped.body.reason, 'step');
  assert.equal(at.frame.line, DEMO.afterCall);
  assert.equal(at.frames.length, 1);

  // At the outermost level there is nothing to return from: one line.
  at = await step('stepOut');
  assert.equal(at.frame.line, DEMO.afterCall + 1);

  // Round the loop to the call again, and over it at once.
  at = await step('continue');
  assert.equal(at.frame.line, DEMO.call);
  at = await step('next');
  assert.equal(at.stopped.body.reason, 'step');
  assert.equal(at.frame.line, DEMO.afterCall);
  assert.equal(at.frames.length, 1);
});

test('step back and reverse-continue', async () => {
  await launchStopped(demo, [DEMO.call]);
  await step('continue');
  let at = await step('next');
  assert.equal(at.frame.line, DEMO.afterCall);

  // The line that ran last is the subroutine's return.
  at = await step('stepBack');
  assert.equal(at.frame.line, DEMO.ret);
  assert.equal(at.frames.length, 2);

  at = await step('reverseContinue');
  assert.equal(at.stopped.body.reason, 'breakpoint');
  assert.equal(at.frame.line, DEMO.call);
  assert.equal(at.frames.length, 1);

  // Without a breakpoint behind, back to where the history starts: the reset.
  await dc.setBreakpointsRequest({ source: { path: demo }, breakpoints: [] });
  at = await step('reverseContinue');
  assert.equal(at.stopped.body.reason, 'entry');
  assert.equal(at.frame.line, DEMO.start);
});

test('read and set a register', async () => {
  await launchStopped(demo, [DEMO.call]);
  await step('continue');
  let { reference, vars } = await registers();
  const names = vars.map((v) => v.name);
  for (const name of ['A', 'B', 'PSW', 'SP', 'DPTR', 'R0', 'R7', 'PC']) {
    assert.ok(names.includes(name), name);
  }
  assert.equal(vars.find((v) => v.name === 'PC').value, '0014H');

  const set = await dc.setVariableRequest({ variablesReference: reference, name: 'R3', value: '10' });
  assert.equal(set.body.value, '0AH', '10 is decimal, as in QEL source');
  ({ vars } = await registers());
  assert.equal(vars.find((v) => v.name === 'R3').value, '0AH');

  await assert.rejects(
    dc.setVariableRequest({ variablesReference: reference, name: 'R3', value: '100H' }),
    /放不下/);
  ({ vars } = await registers());
  assert.equal(vars.find((v) => v.name === 'R3').value, '0AH', 'a refused edit changes nothing');

  // PSW's flags; the parity flag follows A and is read only, as in the IDE.
  const psw = vars.find((v) => v.name === 'PSW');
  assert.ok(psw.variablesReference > 0);
  await assert.rejects(
    dc.setVariableRequest({ variablesReference: psw.variablesReference, name: 'P', value: '1' }),
    /奇偶标志/);
});

test('read internal RAM through readMemory, and write it', async () => {
  await launchStopped(demo, [DEMO.call]);
  await step('continue');
  const read = await dc.customRequest('readMemory', { memoryReference: 'I:0x30', count: 2 });
  const bytes = Buffer.from(read.body.data, 'base64');
  assert.equal(bytes[0], 0xfe, 'pattern, at 30H, holds 0FEH');

  await dc.customRequest('writeMemory', {
    memoryReference: 'I:0x30', data: Buffer.from([0x5a]).toString('base64'),
  });
  const again = await dc.evaluateRequest({ expression: '30H', context: 'watch' });
  assert.equal(again.body.result, '5AH');

  await assert.rejects(
    dc.customRequest('writeMemory', { memoryReference: '0x0000', data: 'AA==' }), /代码存储器/);
});

test('evaluate a name, an address and a hover', async () => {
  await launchStopped(demo, [DEMO.call]);
  await step('continue');
  const name = await dc.evaluateRequest({ expression: 'pattern', context: 'hover' });
  assert.equal(name.body.result, '0FEH');
  assert.match(name.body.type, /30H/);
  // A label is its address: where a step into the call arrives.
  const label = await dc.evaluateRequest({ expression: 'delay', context: 'watch' });
  const { frame } = await step('stepIn');
  assert.equal(label.body.result, `${frame.instructionPointerReference.slice(2)}H`);
  const code = await dc.evaluateRequest({ expression: 'C:0000H', context: 'watch' });
  assert.equal(code.body.result, '75H');
  await assert.rejects(dc.evaluateRequest({ expression: 'nosuchname', context: 'watch' }));
});

test('disassembly carries the QEL line of each instruction', async () => {
  await launchStopped(demo);
  const response = await dc.disassembleRequest({
    memoryReference: '0x0000', instructionCount: 4, instructionOffset: 0,
  });
  const [first] = response.body.instructions;
  assert.equal(first.address, '0x0000');
  assert.equal(first.line, DEMO.start);
  assert.match(first.instruction, /^MOV SP,#/);
  assert.equal(first.symbol, 'start');
});

test('a serial program\'s output, then its halt', async () => {
  await dc.launch({ program: serial, stopOnEntry: false });
  const output = dc.assertOutput('stdout', 'OK\r\n');
  const [stopped] = await Promise.all([
    dc.waitForEvent('stopped'), dc.configurationDoneRequest(), output,
  ]);
  assert.equal(stopped.body.reason, 'halt');
  assert.equal(stopped.body.description, '程序已停机');
  const { frame } = await topFrame();
  assert.equal(frame.line, 15);
});

test('pause a program that runs for ever', async () => {
  await dc.launch({ program: demo, stopOnEntry: false });
  await dc.configurationDoneRequest();
  await new Promise((resolve) => setTimeout(resolve, 200));
  const stopped = await request(() => dc.pauseRequest({ threadId: 1 }), 'stopped');
  assert.equal(stopped.body.reason, 'pause');
  const { frame } = await topFrame();
  assert.ok(frame.line >= DEMO.start, `stopped on a line of the program (${frame.line})`);
});

test('restart goes back to the entry', async () => {
  await launchStopped(demo, [DEMO.call]);
  await step('continue');
  const stopped = await request(() => dc.restartRequest({}), 'stopped');
  assert.equal(stopped.body.reason, 'entry');
  const { frame } = await topFrame();
  assert.equal(frame.line, DEMO.start);
});

test('terminate ends the session', async () => {
  await launchStopped(demo);
  const terminated = await request(() => dc.terminateRequest(), 'terminated');
  assert.equal(terminated.event, 'terminated');
});

test('a malformed message gets an error response and the adapter carries on', async () => {
  await dc.initializeRequest();
  const responses = [];
  const done = new Promise((resolve) => {
    const original = dc.dispatch.bind(dc);
    dc.dispatch = (body) => {
      const message = JSON.parse(body);
      if (message.type === 'response' && message.request_seq === 0) {
        responses.push(message);
        if (responses.length === 2) resolve();
        return;
      }
      original(body);
    };
  });
  dc.outputStream.write('Content-Length: 7\r\n\r\n{"seq":');
  dc.outputStream.write('Content-Length: 4\r\n\r\n[1]]');
  await done;
  for (const r of responses) assert.equal(r.success, false);
  const threads = await dc.threadsRequest();
  assert.equal(threads.body.threads.length, 1);
});

test('the VS Code extension\'s default configuration and launch attributes are what the adapter takes', async () => {
  const fs = require('node:fs');
  const extension = path.join(sourceDir, 'editors', 'vscode');
  const manifest = JSON.parse(fs.readFileSync(path.join(extension, 'package.json'), 'utf8'));
  const debuggerEntry = manifest.contributes.debuggers.find((d) => d.type === 'qel');
  assert.ok(debuggerEntry, 'a debugger of type qel');
  assert.ok(debuggerEntry.languages.includes('qel'), 'F5 on a QEL file picks it');
  assert.match(fs.readFileSync(path.join(extension, 'extension.js'), 'utf8'), /'--dap'/);

  // F5's configuration with the open file in it.
  const initial = { ...debuggerEntry.initialConfigurations[0] };
  initial.program = initial.program.replace('${file}', demo);
  await dc.initializeRequest();
  await dc.launchRequest(initial);
  const stopped = await request(() => dc.configurationDoneRequest(), 'stopped');
  assert.equal(stopped.body.reason, 'entry');

  // Every attribute the manifest declares, at its default, is taken.
  const launch = {};
  for (const [name, attribute] of Object.entries(debuggerEntry.configurationAttributes.launch.properties)) {
    launch[name] = attribute.default;
  }
  launch.program = demo;
  await dc.launchRequest(launch);
});

test('a program that does not compile is refused with the compiler\'s words, marked for the extension', async () => {
  const fs = require('node:fs');
  const os = require('node:os');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qel-dap-'));
  const bad = path.join(dir, 'bad.QEL');
  fs.writeFileSync(bad, 'start:  A=nosuchname\r\n');
  await dc.initializeRequest();
  const refusal = new Promise((resolve) => {
    dc.on('output', (event) => resolve(event.body));
  });
  await assert.rejects(dc.launchRequest({ program: bad }), /程序有编译错误[^]*nosuchname/);
  const output = await refusal;
  assert.equal(output.category, 'stderr');
  assert.match(output.output, /nosuchname/);
  fs.rmSync(dir, { recursive: true });
});
