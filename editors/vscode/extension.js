// The QEL extension: starts qel-lsp for QEL files, offers a task that compiles the open
// file with qelc, its messages read by a problem matcher, and debugs QEL and HEX programs in
// the simulator through `qelsim --dap`.
'use strict';

const fs = require('fs');
const path = require('path');
const vscode = require('vscode');
const { LanguageClient, TransportKind } = require('vscode-languageclient/node');
const { activateFlash } = require('./flash');

let client;

// A program named in the settings, else the one inside the extension, else PATH's.
function programPath(context, setting, name) {
  const configured = vscode.workspace.getConfiguration('qel').get(setting, '');
  if (configured) return configured;
  const file = process.platform === 'win32' ? `${name}.exe` : name;
  const bundled = context.asAbsolutePath(path.join('bin', file));
  return fs.existsSync(bundled) ? bundled : name;
}

function compileTask(context, definition, scope) {
  const qelc = programPath(context, 'compilerPath', 'qelc');
  const execution = new vscode.ProcessExecution(qelc, ['--gnu', definition.file], {
    cwd: path.dirname(definition.file),
  });
  const task = new vscode.Task(definition, scope || vscode.TaskScope.Workspace,
    `编译 ${path.basename(definition.file)}`, 'qelc', execution, ['$qelc', '$qelc-file']);
  task.group = vscode.TaskGroup.Build;
  return task;
}

// The debugger: qelsim's debug adapter on standard input and output.
function debugAdapterFactory(context) {
  return {
    createDebugAdapterDescriptor() {
      return new vscode.DebugAdapterExecutable(programPath(context, 'simulatorPath', 'qelsim'),
        ['--dap']);
    },
  };
}

// F5 with no launch.json on a QEL file debugs that file.
const debugConfigurations = {
  resolveDebugConfiguration(folder, config) {
    if (!config.type && !config.request && !config.name) {
      const editor = vscode.window.activeTextEditor;
      if (editor && editor.document.languageId === 'qel') {
        config.type = 'qel';
        config.name = '调试当前 QEL 文件';
        config.request = 'launch';
        config.program = '${file}';
        config.stopOnEntry = true;
      }
    }
    if (!config.program) {
      return vscode.window.showInformationMessage('没有要调试的程序 (launch.json 的 "program")')
        .then(() => undefined);
    }
    return config;
  },
};

function activate(context) {
  // Writing to the board and the serial monitor, with qelflash found as the others are.
  activateFlash(vscode, context, (setting, name) => programPath(context, setting, name));
  context.subscriptions.push(
    vscode.debug.registerDebugAdapterDescriptorFactory('qel', debugAdapterFactory(context)),
    vscode.debug.registerDebugConfigurationProvider('qel', debugConfigurations));

  const server = programPath(context, 'serverPath', 'qel-lsp');
  const serverOptions = { command: server, transport: TransportKind.stdio };
  const clientOptions = {
    documentSelector: [{ language: 'qel' }],
    synchronize: { configurationSection: 'qel' },
    initializationOptions: {
      inlayHints: vscode.workspace.getConfiguration('qel').get('inlayHints', false),
    },
  };
  client = new LanguageClient('qel', 'QEL', serverOptions, clientOptions);
  client.start();

  context.subscriptions.push(vscode.tasks.registerTaskProvider('qelc', {
    provideTasks() {
      const editor = vscode.window.activeTextEditor;
      if (!editor || editor.document.languageId !== 'qel') return [];
      const file = editor.document.uri.fsPath;
      return [compileTask(context, { type: 'qelc', file },
        vscode.workspace.getWorkspaceFolder(editor.document.uri))];
    },
    resolveTask(task) {
      if (!task.definition.file) return undefined;
      return compileTask(context, task.definition, task.scope);
    },
  }));
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
