// The compile task: qelc on one file in a terminal of the extension's own, so that its end
// reads as a compile that found errors, not as a program that failed to start. While the
// language server runs it owns the file's problems (at their columns, gone once fixed), and
// the task adds none of its own; without the server, qelc's lines go to the problem matchers.
// No `vscode` here: the extension hands in the emitter class and a way to start a process.
'use strict';

const kMatchers = ['$qelc', '$qelc-file'];

function problemMatchers(serverRunning) {
  return serverRunning ? [] : kMatchers.slice();
}

// The terminal's closing line for qelc's exit status: null when it could not start,
// 'stopped' when it was ended before it finished.
function closingLine(code, serverRunning) {
  if (code === 0) return '编译完成, 没有错误.';
  if (code === null) return '无法启动编译器.';
  if (code === 'stopped') return '编译被中止.';
  return serverRunning ? '编译发现错误, 已列在"问题"视图中.' : '编译发现错误.';
}

// A pseudoterminal (vscode.Pseudoterminal's shape) that runs command with args in cwd.
// Emitter is vscode.EventEmitter; spawn is child_process.spawn.
function compileTerminal({ Emitter, spawn, command, args, cwd, serverRunning }) {
  const written = new Emitter();
  const closed = new Emitter();
  let child = null;
  let finished = false;
  const write = (text) => written.fire(text.replace(/\r?\n/g, '\r\n'));
  const finish = (code) => {
    if (finished) return;
    finished = true;
    write(`${closingLine(code, serverRunning)}\n`);
    closed.fire(code === 0 ? 0 : 1);
  };
  return {
    onDidWrite: written.event,
    onDidClose: closed.event,
    open() {
      write(`${command} ${args.join(' ')}\n`);
      try {
        child = spawn(command, args, { cwd });
      } catch (error) {
        write(`${error.message}\n`);
        finish(null);
        return;
      }
      child.stdout.on('data', (bytes) => write(bytes.toString('utf8')));
      child.stderr.on('data', (bytes) => write(bytes.toString('utf8')));
      child.on('error', (error) => {
        write(`${error.message}\n`);
        finish(null);
      });
      child.on('close', (code) => finish(code === null ? 'stopped' : code));
    },
    close() {
      if (child && !finished) child.kill();
    },
  };
}

module.exports = { problemMatchers, closingLine, compileTerminal };
