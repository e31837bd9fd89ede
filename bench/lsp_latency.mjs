// What a client of qel-lsp waits for on the 65,535-line generated program, over the pipe
// with a real client library (vscode-languageserver-protocol): the diagnostics after a
// change (the pause plus the check), and hover, definition and completion as round trips.
//   node bench/lsp_latency.mjs [BUILD_DIR]      (after npm ci in editors/vscode)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const root = path.resolve(import.meta.dirname, '..');
const build = path.resolve(process.argv[2] ?? path.join(root, 'build'));
process.env.QEL_LSP ??= path.join(build, 'bin/qel-lsp');
const { Client } = await import('../tests/lsp/client.mjs');

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qel-latency-'));
execFileSync(path.join(build, 'bin/gen_program'), ['--set', dir + '/']);
const file = path.join(dir, 'largest.QEL');
const text = fs.readFileSync(file, 'latin1');
const lines = text.split(/\r\n/);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${value.toFixed(1)} ms`;

// qelc's own time on the file, the best of five (the check is the same compile).
const qelc = [];
for (let i = 0; i < 5; ++i) {
  const started = performance.now();
  try { execFileSync(path.join(build, 'bin/qelc'), [file]); } catch { /* problems: still timed */ }
  qelc.push(performance.now() - started);
}

const pause = 300;
const client = await Client.start({ args: ['--pause-ms', String(pause)] });
let started = performance.now();
const uri = await client.open(text, 'file:///largest.QEL');
const opened = performance.now() - started;

// A use of a name in the middle of the program: the first line there with "*" (a call).
const line = lines.findIndex((l, k) => k > lines.length / 2 && /^\s*\*\w/.test(l.split(';')[0]));
const character = lines[line].indexOf('*') + 2;
const position = { line, character };

const roundTrips = {};
for (const [name, method, extra] of [
  ['hover', 'textDocument/hover', {}],
  ['definition', 'textDocument/definition', {}],
  ['completion', 'textDocument/completion', {}],
]) {
  roundTrips[name] = [];
  for (let i = 0; i < 30; ++i) {
    started = performance.now();
    await client.request(method, { textDocument: { uri }, position, ...extra });
    roundTrips[name].push(performance.now() - started);
  }
}

// Typing: one change, then the diagnostics of that version.
const latency = [];
const firstAfterChange = [];
for (let version = 2; version < 12; ++version) {
  const published = client.nextDiagnostics(uri, version);
  started = performance.now();
  client.connection.sendNotification('textDocument/didChange', {
    textDocument: { uri, version },
    contentChanges: [{ range: { start: { line, character: 0 }, end: { line, character: version % 2 } },
      text: version % 2 ? '' : ' ' }],
  });
  const hoverStarted = performance.now();
  await client.request('textDocument/hover', { textDocument: { uri }, position: { line, character: character + (version % 2 ? 0 : 1) } });
  firstAfterChange.push(performance.now() - hoverStarted);
  await published;
  latency.push(performance.now() - started);
}
await client.stop();
fs.rmSync(dir, { recursive: true, force: true });

console.log(`load: ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
console.log(`qelc on the file (best of 5):            ${ms(Math.min(...qelc))}`);
console.log(`open to first diagnostics:               ${ms(opened)}`);
console.log(`change to diagnostics (median of 10):    ${ms(median(latency))} (pause ${pause} ms + check)`);
console.log(`hover right after a change (median):     ${ms(median(firstAfterChange))}`);
for (const [name, values] of Object.entries(roundTrips)) {
  console.log(`${(name + ' round trip (median of 30):').padEnd(40)} ${ms(median(values))}`);
}
