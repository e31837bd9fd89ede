// The QEL extension: starts qel-lsp for QEL files, offers a task that compiles the open
// file with qelc, and debugs QEL and HEX programs in the simulator through `qelsim --dap`.
// What it decides lives in lib/ (without `vscode`, so that Node tests run it); this file
// only connects those decisions to the window.
'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const path = require('path');
const vscode = require('vscode');
const { LanguageClient, TransportKind } = require('vscode-languageclient/node');
const { compileErrorTracker } = require('./lib/compile_errors');
const { compileTerminal, problemMatchers } = require('./lib/compile_task');
const { dynamicConfigurations, resolveConfiguration } = require('./lib/debug_configurations');
const { kSection, readSetting } = require('./lib/settings');
const { activateFlash } = require('./flash');

let client;

function setting(key, fallback) {
  return readSetting((name) => vscode.workspace.getConfiguration(name), key, fallback);
}

// A program named in the settings, else the one inside the extension, else PATH's.
function programPath(context, key, name) {
  const configured = setting(key, '');
  if (configured) return configured;
  const file = process.platform === 'win32' ? `${name}.exe` : name;
  const bundled = context.asAbsolutePath(path.join('bin', file));
  return fs.existsSync(bundled) ? bundled : name;
}

function serverRunning() {
  return Boolean(client) && client.isRunning();
}

function compileTask(context, definition, scope) {
  const running = serverRunning();
  const execution = new vscode.CustomExecution(async () => compileTerminal({
    Emitter: vscode.EventEmitter,
    spawn: childProcess.spawn,
    command: programPath(context, 'compilerPath', 'qelc'),
    args: ['--gnu', definition.file],
    cwd: path.dirname(definition.file),
    serverRunning: running,
  }));
  const task = new vscode.Task(definition, scope || vscode.TaskScope.Workspace,
    `编译 ${path.basename(definition.file)}`, 'qelc', execution, problemMatchers(running));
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

// The files open in the editors' tabs (a HEX file included), then the loaded documents.
function openFiles() {
  const files = [];
  for (const group of vscode.window.tabGroups.all) {
    for (const tab of group.tabs) {
      const uri = tab.input && tab.input.uri;
      if (uri && uri.scheme === 'file') files.push(uri.fsPath);
    }
  }
  for (const document of vscode.workspace.textDocuments) {
    if (document.uri.scheme === 'file') files.push(document.uri.fsPath);
  }
  return files;
}

const debugConfigurations = {
  resolveDebugConfiguration(folder, config) {
    const editor = vscode.window.activeTextEditor;
    const active = editor && editor.document.languageId === 'qel' ? editor.document.uri.fsPath : '';
    const resolved = resolveConfiguration(config, active);
    if (resolved) return resolved;
    return vscode.window.showInformationMessage('没有要调试的程序 (launch.json 的 "program")')
      .then(() => undefined);
  },
};

const dynamicDebugConfigurations = {
  provideDebugConfigurations() {
    return dynamicConfigurations(openFiles());
  },
};

// What the compile-error report does to the window.
const reportWindow = {
  async openDocument(file) {
    const document = await vscode.workspace.openTextDocument(vscode.Uri.file(file));
    await vscode.window.showTextDocument(document, { preview: false });
  },
  showProblems() {
    return vscode.commands.executeCommand('workbench.actions.view.problems');
  },
  // A dialog, as the debugger's own for a launch that fails, but without its launch.json
  // button: nothing in launch.json is wrong.
  showError(text) {
    return vscode.window.showErrorMessage(text, { modal: true });
  },
};

function activate(context) {
  // Writing to the board and the serial monitor, with qelflash found as the others are.
  activateFlash(vscode, context, (setting, name) => programPath(context, setting, name));
  context.subscriptions.push(
    vscode.debug.registerDebugAdapterDescriptorFactory('qel', debugAdapterFactory(context)),
    vscode.debug.registerDebugConfigurationProvider('qel', debugConfigurations),
    vscode.debug.registerDebugConfigurationProvider('qel', dynamicDebugConfigurations,
      vscode.DebugConfigurationProviderTriggerKind.Dynamic),
    vscode.debug.registerDebugAdapterTrackerFactory('qel', {
      createDebugAdapterTracker(session) {
        return compileErrorTracker(reportWindow, session.configuration.program);
      },
    }));

  const server = programPath(context, 'serverPath', 'qel-lsp');
  const serverOptions = { command: server, transport: TransportKind.stdio };
  const clientOptions = {
    documentSelector: [{ language: 'qel' }],
    synchronize: { configurationSection: kSection },
    initializationOptions: { inlayHints: setting('inlayHints', false) },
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
