// The answers about the demo program: hover, definition, references, highlights, outline,
// folding, completion, semantic tokens, rename and inlay hints.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { Client, killAll, readSource, sourceDir } from './client.mjs';

const demo = readSource(path.join(sourceDir, 'examples/demo.QEL'));
const lines = demo.split(/\r\n|\r|\n/);

// The 0-based line and column of the n-th (0-based) `word` of the demo at or after `line`
// containing `marker`.
function at(marker, word = marker, offset = 0) {
  const line = lines.findIndex((text) => text.includes(marker));
  assert.ok(line >= 0, `the demo has "${marker}"`);
  return { line, character: lines[line].indexOf(word, lines[line].indexOf(marker)) + offset };
}

let client;
let uri;
const document = () => ({ textDocument: { uri } });

before(async () => {
  client = await Client.start({ initializationOptions: { inlayHints: true } });
  uri = await client.open(demo, 'file:///work/demo.QEL');
});
after(async () => {
  await client.stop();
  killAll();
});

test('hover shows the words of the IDE tooltip, over the name', async () => {
  const cases = [
    [at('LED=pattern', 'pattern', 3), '字节变量 30H'],
    [at('P3.0=blink', 'blink'), '位变量 00H'],
    [at('LED=pattern', 'LED'), '字节变量 90H'],      // an alias of P1
    [at('*delay', 'delay'), '标号 0021H'],            // the address of the checked code
    [at('P3.0=blink', 'P3.0', 1), '位变量 0B0H'],     // a bit of a built-in byte
    [at('SP=#$temp', 'SP'), '字节变量 81H'],
  ];
  for (const [position, words] of cases) {
    const hover = await client.request('textDocument/hover', { ...document(), position });
    assert.equal(hover?.contents.value, words, JSON.stringify(position));
    assert.ok(hover.range.start.character <= position.character);
    assert.ok(hover.range.end.character >= position.character);
  }
  // In a comment, or on a number: nothing.
  for (const position of [at('; 位取反', '位取反'), at('outer=#200', '200')]) {
    assert.equal(await client.request('textDocument/hover', { ...document(), position }), null);
  }
});

test('definition goes to where the declaring line spells the name', async () => {
  const cases = [
    [at('*delay', 'delay'), at('delay:  outer', 'delay')],
    [at('LED=pattern', 'pattern'), at('$30H:pattern', 'pattern')],
    [at('??outer<', 'outer'), at('$30H:pattern', 'outer')],
    [at('/blink', 'blink'), at('.0:blink', 'blink')],
  ];
  for (const [from, to] of cases) {
    const location = await client.request('textDocument/definition', { ...document(), position: from });
    assert.equal(location.uri, uri);
    assert.deepEqual(location.range.start, to);
  }
  // A built-in has no declaration in the text.
  assert.equal(await client.request('textDocument/definition',
    { ...document(), position: at('SP=#$temp', 'SP') }), null);
});

test('references and highlights: every occurrence, the declaration marked', async () => {
  const position = at('LED=pattern', 'pattern');
  const all = await client.request('textDocument/references',
    { ...document(), position, context: { includeDeclaration: true } });
  const usesOnly = await client.request('textDocument/references',
    { ...document(), position, context: { includeDeclaration: false } });
  const declaration = at('$30H:pattern', 'pattern');
  const expected = [declaration, at('pattern=#0FEH', 'pattern'), at('LED=pattern', 'pattern'),
    at('A=pattern, C', 'pattern'), at('pattern=A', 'pattern')];
  assert.deepEqual(all.map((l) => l.range.start), expected);
  assert.deepEqual(usesOnly.map((l) => l.range.start), expected.slice(1));
  assert.ok(all.every((l) => l.range.end.character - l.range.start.character === 7));

  const highlights = await client.request('textDocument/documentHighlight',
    { ...document(), position: at('/blink', 'blink') });
  assert.deepEqual(highlights.map((h) => [h.range.start.line, h.kind]), [
    [at('.0:blink').line, 3], [at('blink=0').line, 2], [at('P3.0=blink').line, 2],
    [at('/blink').line, 2]]);
});

test('outline: names and structures, nested by their braces', async () => {
  const symbols = await client.request('textDocument/documentSymbol', document());
  const shape = (list) => list.map((s) => [s.name, s.kind, ...(s.children?.length ? [shape(s.children)] : [])]);
  assert.deepEqual(shape(symbols), [
    ['pattern', 13], ['outer', 13], ['inner', 13], ['blink', 17], ['LED', 13], ['start', 12],
    ['{ LED=pattern …', 23, [['{ ?P3.2=0< }', 23]]],
    ['delay', 12],
    ['{ inner=#250 …', 23, [['{ ??inner< }', 23]]],
  ]);
  const main = symbols[6];
  assert.equal(main.range.start.line, at('{                   ; 结构').line);
  assert.equal(main.range.end.line, at('        }').line);
  assert.equal(symbols[0].detail, '字节变量 30H');
  // A structure holds the names declared inside it.
  const nested = await client.request('textDocument/documentSymbol', {
    textDocument: { uri: await client.open('{\n  loop: A=#1\n  {\n  }\n}\n') } });
  assert.deepEqual(shape(nested), [['{ loop: A=#1 …', 23, [['loop', 12], ['{ }', 23]]]]);
  // Each structure by its own first line of code: one opened on an outer one's line does not
  // take the outer brace into its name; a label before the brace does go in.
  const names = async (text) => {
    const list = await client.request('textDocument/documentSymbol', {
      textDocument: { uri: await client.open(text) } });
    const all = [];
    const walk = (l) => l.forEach((s) => { if (s.kind === 23) all.push(s.name); walk(s.children ?? []); });
    walk(list);
    return all;
  };
  assert.deepEqual(await names('{ {\n  A=#1 ; 注释\n}\n}\n'), ['{ A=#1 …', '{ A=#1 }']);
  assert.deepEqual(await names('loop: {   ; 主循环\n  <\n}\n'), ['loop: { < }']);
  assert.deepEqual(await names(`{ A=#1, ${'B=#2, '.repeat(10)}\n}\n`),
    [`{ A=#1, ${'B=#2, '.repeat(10)}`.slice(0, 40) + '…']);
});

test('folding: each structure over more than one line, its closing brace left in sight', async () => {
  const ranges = await client.request('textDocument/foldingRange', document());
  assert.deepEqual(ranges.map((r) => [r.startLine, r.endLine]), [
    [at('{                   ; 结构').line, at('        }').line - 1],
    [at('{                   ; 外层').line, at('??outer<').line],
  ]);
});

test('completion: the IDE candidates, in its order', async () => {
  const position = at('*delay', 'delay', 2);  // after "*de"
  const list = await client.request('textDocument/completion', { ...document(), position });
  assert.deepEqual(list.items.map((i) => i.label), ['delay']);
  assert.equal(list.items[0].detail, '标号 0021H');
  assert.deepEqual(list.items[0].textEdit.range.start, at('*delay', 'delay'));
  // "p": the user's names first, then the built-ins, each alphabetical ignoring case.
  const typed = await client.request('textDocument/completion',
    { ...document(), position: at('LED=pattern', 'pattern', 1) });
  const labels = typed.items.sort((a, b) => a.sortText.localeCompare(b.sortText)).map((i) => i.label);
  assert.deepEqual(labels.slice(0, 2), ['pattern', 'P']);
  assert.ok(labels.includes('P1') && labels.includes('PSW') && !labels.includes('P1.0'));
  const builtIns = labels.slice(1);
  assert.deepEqual(builtIns, [...builtIns].sort((a, b) => a.toUpperCase() < b.toUpperCase() ? -1 : 1));
  // In a comment nothing can be typed.
  assert.equal(await client.request('textDocument/completion',
    { ...document(), position: at('; 位取反', '位取反') }), null);
});

test('semantic tokens: the IDE token classes, with a legend', async () => {
  const legend = client.initializeResult.capabilities.semanticTokensProvider.legend.tokenTypes;
  const decode = (data) => {
    const tokens = [];
    let line = 0;
    let start = 0;
    for (let i = 0; i < data.length; i += 5) {
      start = data[i] === 0 ? start + data[i + 1] : data[i + 1];
      line += data[i];
      tokens.push([line, start, data[i + 2], legend[data[i + 3]]]);
    }
    return tokens;
  };
  const start = at('start:  SP').line;
  const range = await client.request('textDocument/semanticTokens/range',
    { ...document(), range: { start: { line: start, character: 0 }, end: { line: start + 1, character: 0 } } });
  const comment = lines[start].indexOf(';');
  assert.deepEqual(decode(range.data), [
    [start, 0, 6, 'function'],              // "start:" a label
    [start, 8, 2, 'macro'],                 // SP, a built-in
    [start, 11, 6, 'macro'],                // #$temp, the compiler's own
    [start, comment, lines[start].length - comment, 'comment'],
    [start + 1, 8, 7, 'variable'],          // pattern
    [start + 1, 16, 5, 'number'],           // #0FEH
    [start + 1, 23, 5, 'variable'],         // blink
    [start + 1, 29, 1, 'number'],
  ]);
  const full = decode((await client.request('textDocument/semanticTokens/full', document())).data);
  assert.deepEqual(full.filter(([line]) => line === start || line === start + 1), decode(range.data));
  assert.ok(full.some(([line, , , type]) => line === at('{ ?P3.2').line && type === 'keyword'));
  assert.ok(full.some(([line, , , type]) => line === at('LED==P1').line && type === 'decorator'));
});

test('rename: the user names everywhere, built-ins and clashes refused with a message', async () => {
  const position = at('LED=pattern', 'pattern');
  const prepared = await client.request('textDocument/prepareRename', { ...document(), position });
  assert.equal(prepared.placeholder, 'pattern');
  assert.deepEqual(prepared.range.start, position);
  const edit = await client.request('textDocument/rename', { ...document(), position, newName: '图案' });
  const edits = edit.changes[uri];
  assert.equal(edits.length, 5);
  assert.ok(edits.every((e) => e.newText === '图案' && e.range.end.character - e.range.start.character === 7));

  const refusals = [
    ['textDocument/prepareRename', at('SP=#$temp', 'SP'), undefined, /SP 是内置的名字/],
    ['textDocument/rename', position, 'outer', /已经有定义/],
    ['textDocument/rename', position, 'p1', /已经有定义/],
    ['textDocument/rename', position, 'R3', /寄存器/],
    ['textDocument/rename', position, '3abc', /不是合法的名字/],
    ['textDocument/rename', position, 'a.b', /不是合法的名字/],
  ];
  for (const [method, where, newName, message] of refusals) {
    await assert.rejects(client.request(method, { ...document(), position: where, newName }),
      (error) => error.code === -32803 && message.test(error.message), `${newName}`);
  }
});

test('inlay hints: each line\'s code and cycles as the IDE code column gives them', async () => {
  const hints = await client.request('textDocument/inlayHint',
    { ...document(), range: { start: { line: 0, character: 0 }, end: { line: lines.length, character: 0 } } });
  const byLine = new Map(hints.map((h) => [h.position.line, h]));
  const expected = [
    ['start:  SP', '0000 75 81 33  2'],
    ['pattern=#0FEH', '0003 75 30 FE C2 00  3'],      // MOV direct,#data 2 + CLR bit 1
    ['{ ?P3.2=0< }', '0011 30 B2 FD  2 {2}'],         // and one pass through the structure
    ['A=pattern, C', '0017 E5 30 A2 E7 ..  4'],      // more bytes than the column shows
    ['*delay', '0014 12 00 21  2'],
    ['        /      ', '002D 22  2'],
  ];
  for (const [marker, label] of expected) {
    const hint = byLine.get(at(marker).line);
    assert.equal(hint?.label, label, marker);
    assert.equal(hint.position.character, lines[at(marker).line].length);
  }
  // A closing brace shows one pass through its structure; comments and blank lines nothing.
  assert.equal(byLine.get(at('        }').line).label, '{16}');
  assert.equal(byLine.has(0), false);
  // Off unless the setting is on.
  const plain = await Client.start();
  const other = await plain.open(demo);
  assert.deepEqual(await plain.request('textDocument/inlayHint', { textDocument: { uri: other },
    range: { start: { line: 0, character: 0 }, end: { line: 40, character: 0 } } }), []);
  plain.connection.sendNotification('workspace/didChangeConfiguration', { settings: { qel: { inlayHints: true } } });
  const on = await plain.request('textDocument/inlayHint', { textDocument: { uri: other },
    range: { start: { line: 0, character: 0 }, end: { line: 40, character: 0 } } });
  assert.equal(on.length, hints.length);
  // VS Code's section is "QEL", as the extension's settings are named.
  plain.connection.sendNotification('workspace/didChangeConfiguration', { settings: { QEL: { inlayHints: false } } });
  assert.deepEqual(await plain.request('textDocument/inlayHint', { textDocument: { uri: other },
    range: { start: { line: 0, character: 0 }, end: { line: 40, character: 0 } } }), []);
  await plain.stop();
});
