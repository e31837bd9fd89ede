// The debug configurations the extension offers without launch.json: one for each QEL source
// or HEX file the user has open (the Run menu's "QEL (8051 模拟器)..." list), and the one F5
// makes for the QEL file in the active editor. No `vscode` here: the extension hands in the
// paths and the active file, so that Node alone can run this.
'use strict';

const path = require('path');

const kProgram = /\.(qel|hex)$/i;

function isProgram(file) {
  return typeof file === 'string' && kProgram.test(file);
}

function isSource(file) {
  return /\.qel$/i.test(file);
}

// One configuration per program among files, in their order, each file once.
function dynamicConfigurations(files) {
  const seen = new Set();
  const out = [];
  for (const file of files) {
    if (!isProgram(file)) continue;
    const key = process.platform === 'win32' ? file.toLowerCase() : file;
    if (seen.has(key)) continue;
    seen.add(key);
    out.push({
      type: 'qel',
      request: 'launch',
      name: `${isSource(file) ? '调试' : '调试 HEX'} ${path.basename(file)}`,
      program: file,
      stopOnEntry: true,
    });
  }
  return out;
}

// F5 without launch.json: the QEL file in the active editor; the configuration as given when
// it names its program; nothing (and the caller says why) otherwise.
function resolveConfiguration(config, activeFile) {
  const empty = !config.type && !config.request && !config.name;
  if (empty && isSource(activeFile || '')) {
    return {
      ...config,
      type: 'qel',
      name: '调试当前 QEL 文件',
      request: 'launch',
      program: '${file}',
      stopOnEntry: true,
    };
  }
  return config.program ? config : undefined;
}

module.exports = { dynamicConfigurations, resolveConfiguration, isProgram };
