// How VS Code opens a QEL file with the extension's language defaults: the guess it makes
// with jschardet (the detector it ships, at its version) over the candidate encodings the
// extension names, and files.encoding when the guess finds nothing. Short GBK files with a
// single Chinese comment must open as GBK, UTF-8 files as UTF-8.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import path from 'node:path';
import { sourceDir } from './client.mjs';

const require = createRequire(path.join(sourceDir, 'editors/vscode/package.json'));
const jschardet = require('jschardet');
const manifest = require('./package.json');
const defaults = manifest.contributes.configurationDefaults['[qel]'];

// The names VS Code's candidate list takes for the detector, as its encoding table gives them;
// an encoding without one (gbk itself) cannot be a candidate.
const kGuessable = { utf8: 'UTF-8', gb2312: 'GB2312', big5: 'Big5', cp950: 'Big5', iso88592: 'ISO-8859-2' };
const kIgnored = ['ascii', 'utf-16', 'utf-32'];

// What VS Code opens bytes as: a BOM first, then (files.autoGuessEncoding) the detector over
// the candidates, then files.encoding.
function openedAs(bytes, settings) {
  if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) return 'utf8bom';
  if (settings['files.autoGuessEncoding']) {
    const candidates = (settings['files.candidateGuessEncodings'] ?? [])
      .map((e) => kGuessable[e.replace(/[^a-zA-Z0-9]/g, '').toLowerCase()])
      .filter(Boolean);
    const guessed = jschardet.detect(bytes.toString('latin1'),
      candidates.length > 0 ? { detectEncodings: candidates } : undefined);
    if (guessed?.encoding && !kIgnored.includes(guessed.encoding.toLowerCase())) {
      return guessed.encoding.replace(/[^a-zA-Z0-9]/g, '').toLowerCase();
    }
  }
  return settings['files.encoding'];
}

// GB 2312 is read through the same GBK table (both are code page 936 in VS Code's decoder).
const kGbkFamily = ['gbk', 'gb2312'];

const gbk = (text) => Buffer.from(new Uint8Array(
  require('node:child_process').execFileSync('iconv', ['-f', 'UTF-8', '-t', 'GBK'], { input: text })));

const kShortSources = [
  // 65 bytes: one Chinese comment over a few lines of code.
  '; 让 P1 的灯闪烁\r\nstart:  P1=#0FEH\r\nloop:   <P1\r\n         ^loop\r\n',
  'start:  A=#0    ; 计数\r\n        ^start\r\n',
  'x==30H ; 温度\r\ny==31H ; 湿度\r\n',
  '; 中文\r\n',
  '$30H:count,   ; 按键次数\r\nstart:  count=#0\r\n',
  '; 数码管显示程序\r\n',
];

test('short GBK sources open as GBK', () => {
  assert.equal(gbk(kShortSources[0]).length, 65);
  for (const text of kShortSources) {
    const bytes = gbk(text);
    const encoding = openedAs(bytes, defaults);
    assert.ok(kGbkFamily.includes(encoding), `${JSON.stringify(text)} opened as ${encoding}`);
    assert.equal(new TextDecoder('gbk').decode(bytes), text);
  }
});

test('UTF-8 sources open as UTF-8, and ASCII ones as files.encoding', () => {
  for (const text of kShortSources) {
    assert.equal(openedAs(Buffer.from(text, 'utf8'), defaults), 'utf8', JSON.stringify(text));
  }
  assert.equal(openedAs(Buffer.from('start:  ^start\r\n', 'utf8'), defaults), 'gbk');
});

test('without the candidates the detector guesses other encodings for the same files', () => {
  // What the extension's defaults prevent: a guess over every encoding the detector knows.
  const open = { ...defaults, 'files.candidateGuessEncodings': [] };
  const wrong = kShortSources.map((t) => openedAs(gbk(t), open)).filter((e) => !kGbkFamily.includes(e));
  assert.ok(wrong.length >= 3, `wrong guesses: ${wrong}`);
  // The setting needs a VS Code that has it.
  const [major, minor] = manifest.engines.vscode.replace(/^\^/, '').split('.').map(Number);
  assert.ok(major > 1 || minor >= 91, manifest.engines.vscode);
});
