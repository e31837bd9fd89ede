// The VS Code package as built by `make vsix`: its manifest names the language, the grammar
// and the settings, and it carries a qel-lsp that runs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Client, killAll } from './client.mjs';

const vsix = process.env.QEL_VSIX;
const version = process.env.QEL_VERSION;
const entries = () => execFileSync('unzip', ['-Z1', vsix], { encoding: 'utf-8' }).split('\n');
const read = (entry) => execFileSync('unzip', ['-p', vsix, entry], { encoding: 'utf-8' });

test('the package is named by the version and the platform', () => {
  assert.ok(vsix && fs.existsSync(vsix), `the package ${vsix} was built`);
  assert.equal(path.basename(vsix), `qel-${version}-linux-x64.vsix`);
  const manifest = read('extension.vsixmanifest');
  assert.match(manifest, /TargetPlatform="linux-x64"/);
  assert.match(manifest, new RegExp(`Version="${version.replaceAll('.', '\\.')}"`));
});

test('the manifest contributes the language, its grammar, settings and the compile task', () => {
  const files = new Set(entries());
  const pkg = JSON.parse(read('extension/package.json'));
  assert.equal(pkg.version, version);
  const [language] = pkg.contributes.languages;
  assert.equal(language.id, 'qel');
  assert.deepEqual(language.extensions, ['.QEL', '.qel']);
  assert.ok(files.has(path.posix.join('extension', language.configuration)));
  const configuration = JSON.parse(read(path.posix.join('extension', language.configuration)));
  assert.equal(configuration.comments.lineComment, ';');
  assert.deepEqual(configuration.brackets, [['{', '}']]);
  const [grammar] = pkg.contributes.grammars;
  assert.equal(grammar.language, 'qel');
  assert.equal(JSON.parse(read(path.posix.join('extension', grammar.path))).scopeName, grammar.scopeName);
  assert.deepEqual(pkg.contributes.configurationDefaults['[qel]'], {
    'files.encoding': 'gbk', 'files.autoGuessEncoding': true,
    'files.candidateGuessEncodings': ['utf8', 'gb2312'],
  });
  const settings = Object.keys(pkg.contributes.configuration.properties);
  assert.deepEqual(settings.filter((s) => !s.startsWith('QEL.flash.')).sort(),
    ['QEL.compilerPath', 'QEL.inlayHints', 'QEL.serverPath', 'QEL.simulatorPath']);
  // The icon and the modules the extension loads.
  assert.ok(files.has(`extension/${pkg.icon}`), pkg.icon);
  for (const module of ['compile_errors', 'compile_task', 'debug_configurations', 'settings']) {
    assert.ok(files.has(`extension/lib/${module}.js`), module);
  }
  // Writing to the board: its settings, commands and the module that runs them.
  assert.ok(settings.includes('QEL.flash.port') && settings.includes('QEL.flash.monitorBaud'));
  assert.deepEqual(pkg.contributes.commands.map((c) => c.command).filter((c) => c.startsWith('qel.flash.')),
    ['qel.flash.download', 'qel.flash.monitor', 'qel.flash.selectPort']);
  assert.ok(files.has('extension/flash.js'));
  // The debugger: qelsim --dap, for QEL files.
  assert.equal(pkg.contributes.debuggers[0].type, 'qel');
  assert.equal(pkg.contributes.taskDefinitions[0].type, 'qelc');
  assert.deepEqual(pkg.contributes.problemMatchers.map((m) => m.name), ['qelc', 'qelc-file']);
  // The client library and what it needs at run time are inside; the build tools are not.
  assert.ok(files.has(path.posix.join('extension', pkg.main.replace(/^\.\//, ''))));
  for (const module of ['vscode-languageclient', 'vscode-languageserver-protocol', 'vscode-jsonrpc']) {
    assert.ok([...files].some((f) => f.startsWith(`extension/node_modules/${module}/`)), module);
  }
  assert.ok(![...files].some((f) => f.includes('node_modules/@vscode/vsce/')));
});

test('the problem matcher reads qelc --gnu lines', () => {
  const pkg = JSON.parse(read('extension/package.json'));
  const [lined, fileOnly] = pkg.contributes.problemMatchers.map((m) => new RegExp(m.pattern.regexp));
  assert.deepEqual([...lined.exec('src/demo.QEL:12: abc 重复定义!')].slice(1), ['src/demo.QEL', '12', 'abc 重复定义!']);
  assert.deepEqual([...fileOnly.exec('demo.QEL: 缺少 1 个 匹配的 }')].slice(1), ['demo.QEL', '缺少 1 个 匹配的 }']);
  assert.equal(fileOnly.exec('demo.QEL:12: abc 重复定义!'), null);
});

test('it carries the Linux programs, and its qel-lsp serves', async () => {
  const listing = execFileSync('unzip', ['-Z', vsix], { encoding: 'utf-8' });
  for (const program of ['qel-lsp', 'qelc', 'qelsim', 'qelflash']) {
    assert.match(listing, new RegExp(`^-rwx.* extension/bin/${program}$`, 'm'), program);
  }
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qel-vsix-'));
  try {
    execFileSync('unzip', ['-q', vsix, 'extension/bin/*', '-d', dir]);
    const server = path.join(dir, 'extension/bin/qel-lsp');
    assert.equal(execFileSync(server, ['--version'], { encoding: 'utf-8' }).trim(), `qel-lsp (QEL编译器6) ${version}`);
    const client = await Client.start({ server });
    const uri = await client.open('x=1\n');
    assert.equal(client.diagnostics.get(uri).diagnostics.length, 1);
    assert.equal(await client.stop(), 0);
  } finally {
    killAll();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
