// What the browser tests and the benchmark share: Chromium found and started
// headless with a profile of its own, and kvx view started on a free loopback port.
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

// Chromium from KVX_CHROMIUM, else the first chromium on PATH; null when there is none.
function findChromium() {
  if (process.env.KVX_CHROMIUM) return process.env.KVX_CHROMIUM;
  for (const folder of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(folder, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch (error) { /* not here */ }
    }
  }
  return null;
}

async function startBrowser(executablePath, profile) {
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--user-data-dir=' + profile];
  // Chromium will not start as root with its sandbox; nobody else needs it off.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return puppeteer.launch({ executablePath, headless: true, args, ignoreDefaultArgs: ['--user-data-dir'] });
}

// kvx [options] view [arguments]; resolves to {url, process, errors()} once it has printed its address.
function startView(kvx, options, viewArguments, folder) {
  return new Promise((resolve, reject) => {
    const errors = [];
    const child = spawn(kvx, [...options, 'view', ...viewArguments], {
      stdio: ['ignore', 'pipe', 'pipe'],
      env: { ...process.env, TMPDIR: folder, XDG_STATE_HOME: path.join(folder, 'state') },
    });
    let printed = '';
    child.stderr.on('data', (chunk) => errors.push(chunk.toString()));
    child.stdout.on('data', (chunk) => {
      printed += chunk.toString();
      const line = printed.split('\n');
      if (line.length > 1) resolve({ url: line[0], process: child, errors: () => errors.join('') });
    });
    child.on('exit', (code) => reject(new Error('kvx view ended (' + code + '): ' + errors.join(''))));
    setTimeout(() => reject(new Error('kvx view printed no address')), 10000);
  });
}

function stopView(view) {
  return new Promise((resolve) => {
    if (view.process.exitCode !== null) return resolve(view.process.exitCode);
    view.process.removeAllListeners('exit');
    view.process.on('exit', (code) => resolve(code));
    view.process.kill('SIGTERM');
  });
}

function freshFolder(name) {
  return fs.mkdtempSync(path.join(os.tmpdir(), name + '-'));
}

module.exports = { findChromium, startBrowser, startView, stopView, freshFolder };
