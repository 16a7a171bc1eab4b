'use strict';
// The real service for a browser test: its own temporary data folder, a free
// loopback port, always --power=dry-run; stopped by its pid.
const { execFileSync, spawn } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const NODRIX = process.env.NODRIX_BIN || 'build/service/nodrix';
const NODRIXCTL = process.env.NODRIXCTL_BIN || 'build/tools/nodrixctl/nodrixctl';

const LOG_PROPERTIES =
  'log.logger.server=DEBUG, serverfile\n' +
  'log.appender.serverfile=file\n' +
  'log.appender.serverfile.file=server.log\n';

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls predicate until it is true or timeoutMs has passed; returns its last value.
async function waitFor(predicate, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await predicate();
    if (value || Date.now() >= deadline) return value;
    await sleep(100);
  }
}

class NodrixService {
  static async create() {
    const service = new NodrixService(fs.mkdtempSync(path.join(os.tmpdir(), 'nodrix-browser-')));
    fs.writeFileSync(service.file('log.properties'), LOG_PROPERTIES);
    service.configSet('server.port', await freePort());
    return service;
  }

  constructor(dataDir) {
    this.dataDir = dataDir;
    this.child = null;
    this.starts = 0;
    this.port = null;
    this.httpsPort = 0; // while HTTPS is served
  }

  file(name) {
    return path.join(this.dataDir, name);
  }

  read(name) {
    try {
      return fs.readFileSync(this.file(name), 'utf8');
    } catch (error) {
      if (error.code === 'ENOENT') return '';
      throw error;
    }
  }

  ctl(args, input = '') {
    return execFileSync(NODRIXCTL, ['--data-dir', this.dataDir, ...args],
      { input, encoding: 'utf8', stdio: ['pipe', 'pipe', 'pipe'], timeout: 30000 });
  }

  configSet(key, value) {
    this.ctl(['config', 'set', key, JSON.stringify(value)]);
  }

  configGet(key) {
    return JSON.parse(this.ctl(['config', 'get', key]));
  }

  // nodrixctl set-password: the password on the first line of its input.
  setPassword(user, password) {
    this.ctl(['set-password', user], `${password}\n`);
  }

  // The administrator as the settings page stores it, with a salt of the
  // test's choice (written as JSON text: a salt above 2^53 stays exact).
  storeAccount(user, password, salt) {
    const hash = crypto.createHash('sha256').update(`${password}${salt}`, 'utf8')
      .digest('hex').toUpperCase();
    this.ctl(['config', 'set', 'nodrix.settings',
      `{"user.name": ${JSON.stringify(user)}, "user.passw": "${hash}", ` +
      `"user.salt": ${salt}, "login.required": true}`]);
  }

  // The dry-run power log: one JSON object per power operation.
  powerActions() {
    return this.read('power-actions.log').split('\n').filter(Boolean).map((l) => JSON.parse(l));
  }

  eventIds() {
    return this.read('event.log').split('\n').filter(Boolean).map((l) => JSON.parse(l).id);
  }

  // Writes event.log before the start: events [{id, severity (0 normal,
  // 1 warning, 2 error), params, secondsAgo}], one JSON line each, with the
  // time as the log stores it (days since 1899-12-30, local time).
  writeEvents(events) {
    const lines = events.map(({ id, severity, params, secondsAgo }) => {
      const now = new Date(Date.now() - secondsAgo * 1000);
      const days = (now.getTime() - now.getTimezoneOffset() * 60000) / 86400000 + 25569;
      return JSON.stringify({ id, ts: `\t${days.toFixed(8)}`, ct: 0, sv: severity, pa: params });
    });
    fs.writeFileSync(this.file('event.log'), lines.map((l) => `${l}\r\n`).join(''));
  }

  url(page) {
    return `http://127.0.0.1:${this.port}/nodrix/${page}`;
  }

  httpsUrl(page) {
    return `https://127.0.0.1:${this.httpsPort}/nodrix/${page}`;
  }

  // HTTPS from the next start, on a free loopback port.
  async serveHttps() {
    this.configSet('server.https', true);
    this.configSet('server.https.port', await freePort());
  }

  async start() {
    // Never the machine's logind, and dry-run power even without the option.
    const env = {
      ...process.env,
      DBUS_SYSTEM_BUS_ADDRESS: 'unix:path=/nonexistent/nodrix-browser-bus',
      NODRIX_POWER: 'dry-run',
    };
    const child = spawn(NODRIX, ['/PATH', this.dataDir, '--power=dry-run'],
      { env, stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (chunk) => { stderr += chunk; });
    child.ended = false;
    child.exited = new Promise((resolve) => child.once('exit', (code, signal) => {
      child.ended = true;
      resolve(code ?? signal);
    }));
    this.child = child;
    this.starts += 1;
    const started = await waitFor(() => child.ended ||
      this.read('server.log').split('Service started.').length > this.starts, 30000);
    if (!started || child.ended) {
      await this.kill();
      const log = this.read('server.log').slice(-3000);
      throw new Error(`the service did not start:\n${stderr}\n${log}`);
    }
    this.port = this.configGet('web.server.start.port');
    this.httpsPort = this.configGet('web.server.https.port');
  }

  // SIGTERM by pid; the service must end by itself and cleanly.
  async stop() {
    const child = this.child;
    if (!child || child.ended) return;
    process.kill(child.pid, 'SIGTERM');
    // A timer that does not keep node running once the service has ended.
    const timeout = new Promise((resolve) => setTimeout(resolve, 30000, 'timeout').unref());
    const code = await Promise.race([child.exited, timeout]);
    if (code !== 0) {
      await this.kill();
      const log = this.read('server.log').slice(-3000);
      throw new Error(`the service did not stop cleanly (${code}):\n${log}`);
    }
  }

  async restart() {
    await this.stop();
    await this.start();
  }

  async kill() {
    const child = this.child;
    if (child && !child.ended) {
      process.kill(child.pid, 'SIGKILL');
      await child.exited;
    }
  }

  // Stops the service if it still runs and removes the data folder.
  async dispose() {
    try {
      await this.stop();
    } finally {
      await this.kill();
      fs.rmSync(this.dataDir, { recursive: true, force: true });
    }
  }
}

// Runs body with a service of its own, started after prepare(service) has
// set up its data folder; the service is stopped and its folder removed after.
async function withService(body, prepare = () => {}) {
  const service = await NodrixService.create();
  try {
    await prepare(service);
    await service.start();
    await body(service);
  } finally {
    await service.dispose();
  }
}

module.exports = { NodrixService, waitFor, withService };
