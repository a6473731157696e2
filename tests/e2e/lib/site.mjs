// A throw-away tolvamer site for the browser tests: `tolvamer init` into a temporary folder,
// then `tolvamer serve` on a free loopback port, stopped again by stop() in every case.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';

// Loopback fetches must never go through a proxy set in the environment.
const env = { ...process.env, NO_PROXY: '127.0.0.1,localhost', no_proxy: '127.0.0.1,localhost' };

// A loopback port nothing listens on right now.
export function freePort() {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.on('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// Creates a site folder and reads the administrator's password and the demo item's number
// from init's output. With port, init is told to serve there (--listen) and the demo item
// collects from it; without, the configuration is changed to port 0 (the system picks one).
export function initSite(tolvamer, { port } = {}) {
  const root = mkdtempSync(path.join(process.env.TV_E2E_WORK || tmpdir(), 'site-'));
  const dir = path.join(root, 'site');
  const args = ['init', dir, ...(port ? ['--listen', `127.0.0.1:${port}`] : [])];
  const out = execFileSync(tolvamer, args, { env, encoding: 'utf8' });
  const m = /^Password:\s+(\S+)\s*$/m.exec(out);
  if (!m) throw new Error(`tolvamer init printed no password:\n${out}`);
  const configFile = path.join(dir, 'tolvamer.toml');
  const config = readFileSync(configFile, 'utf8');
  const listen = /^listen\s*=.*$/m;
  if (!listen.test(config)) throw new Error(`no listen line in ${configFile}`);
  if (!port) writeFileSync(configFile, config.replace(listen, 'listen = "127.0.0.1:0"'));
  const demo = /^Demo item:\s+(\d+)\s/m.exec(out);
  return {
    root,
    dir,
    password: m[1],
    demoItemId: demo ? Number(demo[1]) : 0,  // the ready demo item init adds, 0 when none
    siteDb: path.join(dir, 'data', 'site.db'),
    collectionDb: path.join(dir, 'data', 'collection.db'),
  };
}

// Starts `tolvamer serve` and resolves with { url, stop, log() } once it listens; log() is
// everything the server printed.
export function serveSite(tolvamer, dir, { pidFile, startTimeoutMs = 60000 } = {}) {
  const child = spawn(tolvamer, ['serve', dir], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  if (pidFile) writeFileSync(pidFile, String(child.pid));
  let output = '';
  child.stdout.setEncoding('utf8');
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (s) => { output += s; });

  let exited = false;
  const exit = new Promise((resolve) => child.on('exit', (code, signal) => { exited = true; resolve({ code, signal }); }));
  // Never leave the server behind, whatever ends this process.
  const killNow = () => { if (!exited) child.kill('SIGKILL'); };
  process.on('exit', killNow);

  // Stops the server with SIGTERM (SIGKILL after 10 s) and resolves with how it ended.
  const stop = async () => {
    process.off('exit', killNow);
    if (!exited) {
      child.kill('SIGTERM');
      const timer = setTimeout(killNow, 10000);  // a streaming page may hold the first stop
      await exit;
      clearTimeout(timer);
    }
    if (pidFile) rmSync(pidFile, { force: true });
    return exit;
  };

  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      stop().then(() => reject(new Error(`tolvamer serve did not start within ${startTimeoutMs} ms:\n${output}`)));
    }, startTimeoutMs);
    child.stdout.on('data', (s) => {
      output += s;
      const m = /Serving .* at (http:\/\/127\.0\.0\.1:\d+)\/admin\//.exec(output);
      if (m) {
        clearTimeout(timer);
        resolve({ url: m[1], stop, log: () => output });
      }
    });
    exit.then(({ code, signal }) => {
      clearTimeout(timer);
      reject(new Error(`tolvamer serve ended (code ${code}, signal ${signal}) before it listened:\n${output}`));
    });
  });
}
