// A launch whose program does not compile: the adapter refuses it quietly with an error id
// of its own, and the extension shows the problems where the user fixes them (the language
// server's entries in the Problems view, with the file open) and says so in a dialog, rather
// than the debugger's generic dialog that offers launch.json. No `vscode` here: the
// extension hands in what it does to the window.
'use strict';

// Must match the adapter's id for a program that does not compile.
const kDoesNotCompileId = 2;

// The program of a failed launch or restart response that says it does not compile, else
// null. program is the one the session was launched with.
function compileFailure(message, program) {
  if (!message || message.type !== 'response' || message.success !== false) return null;
  if (message.command !== 'launch' && message.command !== 'restart') return null;
  const error = message.body && message.body.error;
  if (!error || error.id !== kDoesNotCompileId) return null;
  return program || '';
}

// window: { openDocument(file), showProblems(), showError(text, ...buttons) -> choice }.
async function reportCompileFailure(window, program) {
  if (program) await window.openDocument(program);
  await window.showProblems();
  const name = program ? program.split(/[\\/]/).pop() : '程序';
  const text = `${name} 有编译错误, 没有开始调试. 错误已列在"问题"视图中, 改正后再调试.`;
  return window.showError(text);
}

// A tracker for one debug session (vscode.DebugAdapterTracker's shape).
function compileErrorTracker(window, program) {
  return {
    onDidSendMessage(message) {
      if (compileFailure(message, program) === null) return undefined;
      return reportCompileFailure(window, program);
    },
  };
}

module.exports = { kDoesNotCompileId, compileFailure, reportCompileFailure, compileErrorTracker };
