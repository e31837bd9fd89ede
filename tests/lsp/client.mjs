// A real language client for the tests: vscode-languageserver-protocol over vscode-jsonrpc
// (the libraries VS Code's own client is built on), talking to qel-lsp over a pipe.
import { spawn, spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export const sourceDir = path.resolve(process.env.QEL_SOURCE_DIR ?? path.join(import.meta.dirname, '../..'));
export const serverPath = process.env.QEL_LSP ?? path.join(sourceDir, 'build/bin/qel-lsp');
export const qelcPath = process.env.QEL_QELC ?? path.join(sourceDir, 'build/bin/qelc');

// The packages come from the extension's committed lock (npm ci in editors/vscode).
const require = createRequire(path.join(sourceDir, 'editors/vscode/package.json'));
export const protocol = require('vscode-languageserver-protocol/node');

// A QEL source file's text: GBK unless it is UTF-8.
export function readSource(file) {
  const bytes = fs.readFileSync(file);
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return new TextDecoder('gbk').decode(bytes);
  }
}

// The problems qelc reports for a text, as [line (0-based, or null), message] pairs.
export function qelcProblems(text) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qel-lsp-test-'));
  const file = path.join(dir, 'test.QEL');
  fs.writeFileSync(file, text, 'utf-8');
  const run = spawnSync(qelcPath, [file], { encoding: 'utf-8' });
  fs.rmSync(dir, { recursive: true, force: true });
  if (run.status !== 0 && run.status !== 1) throw new Error(`qelc failed: ${run.stderr}`);
  if (run.status === 0) return [];
  // "编译发现 N 处错误:", an empty line, then the problems.
  const lines = run.stdout.split('\n').filter((line) => line !== '');
  return lines.slice(1).map((line) => {
    const numbered = /^(\d+): (.*)$/.exec(line);
    return numbered ? [Number(numbered[1]) - 1, numbered[2]] : [null, line];
  });
}

// The lines qelc reads from a text: a final line break starts no further line.
export function compiledLineCount(text) {
  const lines = text.split(/\r\n|\r|\n/);
  if (lines.length > 1 && lines[lines.length - 1] === '') lines.pop();
  return lines.length;
}

let nextDocument = 0;
export const running = new Set();

// Ends every server a test left running (a failed assertion skips its stop), so that the
// test process can end.
export function killAll() {
  for (const child of running) child.kill('SIGKILL');
  running.clear();
}

export class Client {
  // Starts the server and initializes it with the capabilities given.
  static async start({ encodings, initializationOptions, args = ['--pause-ms', '50'], server = serverPath } = {}) {
    const client = new Client(args, server);
    const capabilities = {
      general: encodings ? { positionEncodings: encodings } : {},
      workspace: { inlayHint: { refreshSupport: false } },
      textDocument: { publishDiagnostics: { versionSupport: true } },
    };
    client.initializeResult = await client.connection.sendRequest('initialize', {
      processId: process.pid,
      rootUri: null,
      capabilities,
      initializationOptions,
    });
    client.connection.sendNotification('initialized', {});
    return client;
  }

  constructor(args, server = serverPath) {
    this.process = spawn(server, args, { stdio: ['pipe', 'pipe', 'inherit'] });
    running.add(this.process);
    this.exited = new Promise((resolve) => this.process.on('exit', (code) => {
      running.delete(this.process);
      resolve(code);
    }));
    this.connection = protocol.createProtocolConnection(
      new protocol.StreamMessageReader(this.process.stdout),
      new protocol.StreamMessageWriter(this.process.stdin));
    this.diagnostics = new Map();  // uri -> the latest publishDiagnostics params
    this.waiting = [];
    this.connection.onNotification('textDocument/publishDiagnostics', (params) => {
      this.diagnostics.set(params.uri, params);
      this.waiting = this.waiting.filter((w) => !w(params));
    });
    this.connection.listen();
  }

  // Opens a text; resolves to its uri once its first diagnostics arrive.
  async open(text, uri = `file:///tmp/qel-test-${process.pid}-${nextDocument++}.QEL`) {
    const published = this.nextDiagnostics(uri, 1);
    this.connection.sendNotification('textDocument/didOpen', {
      textDocument: { uri, languageId: 'qel', version: 1, text },
    });
    await published;
    return uri;
  }

  // The diagnostics of a document's version, when they come.
  nextDiagnostics(uri, version) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no diagnostics for ${uri} v${version}`)), 20000);
      this.waiting.push((params) => {
        if (params.uri !== uri || params.version !== version) return false;
        clearTimeout(timer);
        resolve(params.diagnostics);
        return true;
      });
    });
  }

  request(method, params) {
    return this.connection.sendRequest(method, params);
  }

  async stop() {
    await this.connection.sendRequest('shutdown');
    this.connection.sendNotification('exit');
    const code = await this.exited;
    this.connection.dispose();
    return code;
  }
}
