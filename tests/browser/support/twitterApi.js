'use strict';
// The fake Twitter API of the black-box tests (tests/e2e/fake_twitter_api.py)
// for a browser test: it checks every signature with Debian's
// python3-oauthlib, so it runs under /usr/bin/python3, on 127.0.0.1. It
// serves until its standard input closes; it is ended by its pid otherwise.
const { spawn } = require('node:child_process');
const path = require('node:path');
const readline = require('node:readline');

const SCRIPT = path.resolve(__dirname, '../../e2e/fake_twitter_api.py');

// Runs body(api) with api = {url, pin, consumerKey, consumerSecret}.
async function withTwitterApi(body) {
  const child = spawn('/usr/bin/python3', [SCRIPT], { stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  try {
    const lines = readline.createInterface({ input: child.stdout });
    const [first] = await Promise.race([
      new Promise((resolve) => lines.once('line', (line) => resolve([line]))),
      exited.then(() => [null]),
    ]);
    if (first === null) throw new Error('the fake Twitter API did not start');
    await body(JSON.parse(first));
  } finally {
    child.stdin.end();
    const ended = await Promise.race([exited.then(() => true),
      new Promise((resolve) => setTimeout(() => resolve(false), 10000))]);
    if (!ended) process.kill(child.pid, 'SIGKILL');
  }
}

module.exports = { withTwitterApi };
