// A client that writes bytes as they are, for what a real client library never sends:
// broken headers, bodies that are not JSON, requests out of the life cycle's order.
import { spawn } from 'node:child_process';
import { running, serverPath } from './client.mjs';

export function frame(body) {
  const bytes = Buffer.from(typeof body === 'string' ? body : JSON.stringify(body), 'utf-8');
  return Buffer.concat([Buffer.from(`Content-Length: ${bytes.length}\r\n\r\n`), bytes]);
}

export class RawClient {
  constructor(args = ['--pause-ms', '50']) {
    this.process = spawn(serverPath, args, { stdio: ['pipe', 'pipe', 'inherit'] });
    running.add(this.process);
    this.exited = new Promise((resolve) => this.process.on('exit', (code) => {
      running.delete(this.process);
      resolve(code);
    }));
    this.buffer = Buffer.alloc(0);
    this.messages = [];
    this.waiters = [];
    this.process.stdout.on('data', (chunk) => {
      this.buffer = Buffer.concat([this.buffer, chunk]);
      this.parse();
    });
  }

  parse() {
    for (;;) {
      const end = this.buffer.indexOf('\r\n\r\n');
      if (end < 0) return;
      const header = this.buffer.subarray(0, end).toString('ascii');
      const length = Number(/Content-Length: (\d+)/i.exec(header)[1]);
      if (this.buffer.length < end + 4 + length) return;
      const body = this.buffer.subarray(end + 4, end + 4 + length).toString('utf-8');
      this.buffer = this.buffer.subarray(end + 4 + length);
      this.messages.push(JSON.parse(body));
      this.waiters = this.waiters.filter((w) => !w());
    }
  }

  write(bytes) {
    this.process.stdin.write(bytes);
  }

  send(message) {
    this.write(frame({ jsonrpc: '2.0', ...message }));
  }

  // The first message (not yet taken) that satisfies test, when it comes.
  take(test, what = 'message') {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no ${what}`)), 20000);
      const look = () => {
        const index = this.messages.findIndex(test);
        if (index < 0) return false;
        clearTimeout(timer);
        resolve(this.messages.splice(index, 1)[0]);
        return true;
      };
      if (!look()) this.waiters.push(look);
    });
  }

  response(id) {
    return this.take((m) => m.id === id && !('method' in m), `response ${JSON.stringify(id)}`);
  }

  async initialize() {
    this.send({ id: 'init', method: 'initialize', params: { capabilities: {} } });
    const answer = await this.response('init');
    this.send({ method: 'initialized', params: {} });
    return answer;
  }
}
