// Diagnostics: exactly the problems qelc reports for the same text, on the same lines, with
// the statement (or the line's code) as their range.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { Client, compiledLineCount, killAll, qelcProblems, readSource, sourceDir } from './client.mjs';

// Programs with problems of every shape: an item named, none named, no line at all.
const failing = {
  undeclared: 'start: foo=bar\n  A=#1\n',
  duplicate: '$30H:a,b,\n$31H:a,\nA=a\n',
  unclosed: '{\n  A=#1\n{\n',
  origin: 'A=#1, B=#2\n@0001H:\nA=#3\n',
  'out of range': 'A=#256\nDPTR=#10000H\n',
  'bad statement': '  +Q\n  ?? <\n',
  'extra brace': '}\nA=1\n',
  'crlf and blanks': 'A=#1   \r\n  x = 1 \t\r\n{\r\n',
  'ends without a line break': '$30H:x,\nx=y',
  'empty lines at the end': 'q=1\n\n\n',
};

// Diagnostics as [line, message] pairs, a problem without a line on the last line qelc reads.
function expected(text) {
  const last = compiledLineCount(text) - 1;
  return qelcProblems(text).map(([line, message]) => [line ?? last, message]);
}

function published(diagnostics) {
  return diagnostics.map((d) => [d.range.start.line, d.message]);
}

after(killAll);

const examples = fs.readdirSync(path.join(sourceDir, 'examples'))
  .filter((name) => name.toUpperCase().endsWith('.QEL'));

test('every example: the same problems as qelc (none)', async () => {
  assert.ok(examples.length >= 5, 'the examples are there');
  const client = await Client.start();
  for (const name of examples) {
    const text = readSource(path.join(sourceDir, 'examples', name));
    const uri = await client.open(text, `file:///examples/${name}`);
    assert.deepEqual(published(client.diagnostics.get(uri).diagnostics), expected(text), name);
  }
  assert.equal(await client.stop(), 0);
});

test('failing programs: the same problems as qelc, on the same lines', async () => {
  const client = await Client.start();
  for (const [name, text] of Object.entries(failing)) {
    const want = expected(text);
    assert.ok(want.length > 0, `${name}: qelc finds a problem`);
    const uri = await client.open(text);
    const diagnostics = client.diagnostics.get(uri).diagnostics;
    assert.deepEqual(published(diagnostics), want, name);
    for (const d of diagnostics) {
      assert.equal(d.severity, 1);
      assert.equal(d.source, 'qelc');
      assert.equal(d.range.start.line, d.range.end.line, `${name}: one line`);
      assert.ok(d.range.start.character <= d.range.end.character, name);
    }
  }
  // An example broken by an edit gives what qelc gives for the edited text.
  const demo = readSource(path.join(sourceDir, 'examples/demo.QEL'));
  const broken = demo.replace('*delay', '*delya').replace('outer=#200', 'outer=#2000');
  const uri = await client.open(broken);
  assert.deepEqual(published(client.diagnostics.get(uri).diagnostics), expected(broken));
  assert.equal(expected(broken).length, 2);
  await client.stop();
});

test('the range is the statement when the message names it, else the code of the line', async () => {
  const client = await Client.start();
  const text = '$30H:n,\n  n=1,  q = 5 , n=2 ; note\n@0010H: A=1\n@0001H:   ; back\n{\n';
  const uri = await client.open(text);
  const ranges = client.diagnostics.get(uri).diagnostics.map((d) => [
    d.range.start.line, d.range.start.character, d.range.end.character, d.message]);
  const line1 = text.split('\n')[1];
  const line3 = text.split('\n')[3];
  assert.deepEqual(ranges, [
    // "q=5 语句 q 未定义!": the statement as written, blanks inside it.
    [1, line1.indexOf('q = 5'), line1.indexOf('q = 5') + 5, expected(text)[0][1]],
    // "绝对地址太小!" names nothing: the code of the line, its comment left out.
    [3, 0, line3.indexOf('   ;'), '绝对地址太小!'],
    // No line: the last line, all of its code.
    [4, 0, 1, '缺少 1 个 匹配的 }'],
  ]);
  await client.stop();
});

test('a change is checked after the pause, and a fixed text clears the problems', async () => {
  const client = await Client.start({ args: ['--pause-ms', '200'] });
  const uri = await client.open('A=#1\n');
  assert.deepEqual(client.diagnostics.get(uri).diagnostics, []);
  const started = Date.now();
  const broken = client.nextDiagnostics(uri, 2);
  client.connection.sendNotification('textDocument/didChange', {
    textDocument: { uri, version: 2 },
    contentChanges: [{ text: 'A=#1\nx=1\n' }],
  });
  assert.deepEqual(published(await broken), expected('A=#1\nx=1\n'));
  assert.ok(Date.now() - started >= 200, 'not before the pause');
  // Changes in quick succession: only the last text is reported.
  const fixed = client.nextDiagnostics(uri, 4);
  client.connection.sendNotification('textDocument/didChange', {
    textDocument: { uri, version: 3 }, contentChanges: [{ text: '{\n' }],
  });
  client.connection.sendNotification('textDocument/didChange', {
    textDocument: { uri, version: 4 }, contentChanges: [{ text: 'A=#2\n' }],
  });
  assert.deepEqual(await fixed, []);
  // Closing a document takes its problems from the client's list.
  const cleared = new Promise((resolve) => client.waiting.push((p) => {
    if (p.uri !== uri || p.version !== undefined) return false;
    resolve(p.diagnostics);
    return true;
  }));
  client.connection.sendNotification('textDocument/didClose', { textDocument: { uri } });
  assert.deepEqual(await cleared, []);
  await client.stop();
});
