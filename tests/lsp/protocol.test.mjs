// The protocol itself: incremental sync, UTF-8 and UTF-16 positions, broken messages,
// unknown methods, cancellation and the life cycle to shutdown and exit.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { Client, killAll, qelcProblems } from './client.mjs';
import { RawClient, frame } from './raw.mjs';

after(killAll);

const change = (client, uri, version, contentChanges) =>
  client.connection.sendNotification('textDocument/didChange',
    { textDocument: { uri, version }, contentChanges });
const range = (l1, c1, l2, c2) => ({ start: { line: l1, character: c1 }, end: { line: l2, character: c2 } });
const messages = (diagnostics) => diagnostics.map((d) => [d.range.start.line, d.message]);
const expectedMessages = (text) => qelcProblems(text).map(([line, m]) => [line ?? text.split('\n').length - 2, m]);

test('incremental edits: the server holds the text the client holds', async () => {
  const client = await Client.start();
  let text = '$30H:x,y,\nx=#1\ny=#2\n';
  const uri = await client.open(text);
  // Each edit as the client sends it, and the text it leaves.
  const edits = [
    [range(1, 2, 1, 4), '#3, z=1', '$30H:x,y,\nx=#3, z=1\ny=#2\n'],          // inside a line
    [range(0, 9, 2, 0), '\nq=1\n', '$30H:x,y,\nq=1\ny=#2\n'],                 // across lines
    [range(3, 0, 3, 0), '{\n  计数=#1\r\n', '$30H:x,y,\nq=1\ny=#2\n{\n  计数=#1\n'],  // at the end, CR LF
    [range(1, 0, 2, 0), '', '$30H:x,y,\ny=#2\n{\n  计数=#1\n'],               // a whole line
    [range(0, 0, 0, 0), 'start: ', 'start: $30H:x,y,\ny=#2\n{\n  计数=#1\n'],
  ];
  let version = 1;
  for (const [where, inserted, after] of edits) {
    version += 1;
    const published = client.nextDiagnostics(uri, version);
    change(client, uri, version, [{ range: where, text: inserted }]);
    assert.deepEqual(messages(await published), expectedMessages(after), JSON.stringify(where));
    text = after;
  }
  // Several changes in one notification apply in order; then a full replacement.
  version += 1;
  let published = client.nextDiagnostics(uri, version);
  change(client, uri, version, [
    { range: range(0, 0, 0, 7), text: '' },
    { range: range(2, 0, 3, 8), text: '}' },
    { range: range(0, 0, 0, 0), text: ';\n' },
  ]);
  assert.deepEqual(messages(await published), expectedMessages(';\n$30H:x,y,\ny=#2\n}\n'));
  const hover = await client.request('textDocument/hover',
    { textDocument: { uri }, position: { line: 2, character: 0 } });
  assert.equal(hover.contents.value, '字节变量 31H');
  version += 1;
  published = client.nextDiagnostics(uri, version);
  change(client, uri, version, [{ text: 'A=#1\n' }]);
  assert.deepEqual(await published, []);
  await client.stop();
});

// A line with Chinese and an emoji before the names: the columns differ in each encoding.
const wide = '$30H:计数😀,值,\n计数😀=#5, 值=计数😀, 未知=1 ; 注释 😀\n';
const useLine = wide.split('\n')[1];
// UTF-16 units and UTF-8 bytes of the text before a unit index.
const units = (index) => index;
const bytes = (index) => Buffer.byteLength(useLine.slice(0, index), 'utf-8');

for (const [name, encodings, measure, announced] of [
  ['UTF-16 (the default)', undefined, units, 'utf-16'],
  ['UTF-8 when the client offers it', ['utf-8', 'utf-16'], bytes, 'utf-8'],
]) {
  test(`positions in ${name}`, async () => {
    const client = await Client.start({ encodings });
    assert.equal(client.initializeResult.capabilities.positionEncoding, announced);
    const uri = await client.open(wide);
    const value = useLine.indexOf('值');
    const unknown = useLine.indexOf('未知=1');
    // The diagnostic's range is the statement after the emoji.
    const [diagnostic] = client.diagnostics.get(uri).diagnostics;
    assert.deepEqual(diagnostic.range, range(1, measure(unknown), 1, measure(unknown + 4)));
    // Hover at the client's column of "值", after the emoji.
    const hover = await client.request('textDocument/hover',
      { textDocument: { uri }, position: { line: 1, character: measure(value) } });
    assert.equal(hover.contents.value, '字节变量 31H');
    assert.deepEqual(hover.range, range(1, measure(value), 1, measure(value + 1)));
    // The second use of 计数😀: its end is after the emoji's two units / four bytes.
    const second = useLine.indexOf('计数😀', value);
    const refs = await client.request('textDocument/references', { textDocument: { uri },
      position: { line: 1, character: measure(second) }, context: { includeDeclaration: false } });
    assert.deepEqual(refs.map((r) => r.range), [
      range(1, 0, 1, measure(4)), range(1, measure(second), 1, measure(second + 4))]);
    // An edit after the emoji lands where the client means it.
    const published = client.nextDiagnostics(uri, 2);
    change(client, uri, 2, [{ range: range(1, measure(unknown), 1, measure(unknown + 4)), text: '值=0' }]);
    assert.deepEqual(await published, []);
    await client.stop();
  });
}

test('a malformed message and an unknown method get the protocol errors, not a crash', async () => {
  const raw = new RawClient();
  // Before initialize a request is refused.
  raw.send({ id: 1, method: 'textDocument/hover', params: {} });
  assert.equal((await raw.response(1)).error.code, -32002);
  await raw.initialize();
  const broken = [
    [frame('{"jsonrpc": "2.0", "id": 2, "method": '), -32700],     // not JSON
    [frame('[1, 2, 3]'), -32600],                                 // not an object
    [frame({ jsonrpc: '2.0', id: 3 }), -32600],                   // no method
    [frame({ jsonrpc: '2.0', id: 4, method: 7 }), -32600],        // a method that is no string
    [Buffer.from('Content-Type: x\r\n\r\n'), -32700],             // a header without a length
    [Buffer.from('Content-Length: many\r\n\r\n'), -32700],
    [Buffer.from('no colon here\r\n\r\n'), -32700],
  ];
  for (const [bytes, code] of broken) {
    raw.write(bytes);
    const answer = await raw.take((m) => 'error' in m, `error ${code}`);
    assert.equal(answer.error.code, code, bytes.toString());
  }
  raw.send({ id: 5, method: 'qel/unknown', params: {} });
  assert.equal((await raw.response(5)).error.code, -32601);
  // Wrong parameters, an unopened document: errors, and the server goes on.
  raw.send({ id: 6, method: 'textDocument/hover', params: { textDocument: { uri: 7 } } });
  assert.equal((await raw.response(6)).error.code, -32602);
  raw.send({ id: 7, method: 'textDocument/hover',
    params: { textDocument: { uri: 'file:///none.QEL' }, position: { line: 0, character: 0 } } });
  assert.equal((await raw.response(7)).error.code, -32803);
  raw.send({ method: 'textDocument/didChange', params: { textDocument: { uri: 'file:///none.QEL' } } });
  // An unknown notification is ignored; a request cancelled in the same write is answered as
  // cancelled.
  raw.send({ method: 'qel/whatever', params: {} });
  raw.write(Buffer.concat([
    frame({ jsonrpc: '2.0', id: 8, method: 'textDocument/documentSymbol',
      params: { textDocument: { uri: 'file:///none.QEL' } } }),
    frame({ jsonrpc: '2.0', method: '$/cancelRequest', params: { id: 8 } })]));
  assert.equal((await raw.response(8)).error.code, -32800);
  // A body split over several writes still makes one message.
  const whole = frame({ jsonrpc: '2.0', id: 9, method: 'shutdown' });
  for (let i = 0; i < whole.length; i += 7) raw.write(whole.subarray(i, i + 7));
  assert.equal((await raw.response(9)).result, null);
  // After shutdown requests are refused, and exit ends the process with 0.
  raw.send({ id: 10, method: 'textDocument/hover', params: {} });
  assert.equal((await raw.response(10)).error.code, -32600);
  raw.send({ method: 'exit' });
  assert.equal(await raw.exited, 0);
});

test('shutdown then exit ends with 0; exit without shutdown, or a closed input, with 1', async () => {
  const client = await Client.start();
  await client.open('A=#1\n');
  assert.equal(await client.stop(), 0);

  const abrupt = new RawClient();
  await abrupt.initialize();
  abrupt.send({ method: 'exit' });
  assert.equal(await abrupt.exited, 1);

  const closed = new RawClient();
  await closed.initialize();
  closed.process.stdin.end();
  assert.equal(await closed.exited, 1);
});
