// The README's nginx configuration in front of `tolvamer serve`, as a site installed on a
// server runs: sign-in over TLS through the proxy, a run page whose first progress reaches
// the browser through the proxy while the run still waits on its remote site, and the
// client address taken from X-Forwarded-For only when the trusted proxy sent it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync, appendFileSync, mkdirSync } from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { initSite, serveSite, freePort } from './lib/site.mjs';
import { query, execute } from './lib/sitedb.mjs';

const kNginx = process.env.TV_NGINX || '/usr/sbin/nginx';
const here = path.dirname(fileURLToPath(import.meta.url));

// The nginx block of the README, found beside the tests' sources (run.sh copies the tests;
// TV_README names the file when they run elsewhere).
function readmeNginxBlock() {
  const candidates = [process.env.TV_README, path.join(here, '../../README.md'), path.join(here, 'README.md')];
  const readme = candidates.find((p) => p && existsSync(p));
  assert.ok(readme, 'the README is found');
  const m = /```nginx\n([\s\S]*?)```/.exec(readFileSync(readme, 'utf8'));
  assert.ok(m, 'the README has an nginx configuration');
  return m[1];
}

// One request; resolves with { status, headers, body } and calls onData with each piece.
function request(url, { method = 'GET', headers = {}, body, localAddress, onData } = {}) {
  const u = new URL(url);
  const lib = u.protocol === 'https:' ? https : http;
  return new Promise((resolve, reject) => {
    const req = lib.request(u, {
      method, headers, localAddress, rejectUnauthorized: false, servername: 'collector.example.org', agent: false,
    }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (piece) => { text += piece; if (onData) onData(text); });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: text }));
      res.on('error', reject);
    });
    req.on('error', reject);
    req.setTimeout(60000, () => req.destroy(new Error(`no answer from ${url}`)));
    if (body) req.write(body);
    req.end();
  });
}

test('serve behind the README\'s nginx: sign-in, streamed run page, forwarded client address', { timeout: 300000 }, async (t) => {
  if (!existsSync(kNginx)) {
    if (process.env.CI === 'true') assert.fail(`${kNginx} is missing; install the Debian package nginx (scripts/deps does)`);
    t.skip(`${kNginx} is missing (install the Debian package nginx)`);
    return;
  }
  const tolvamer = process.env.TV_TOLVAMER;
  assert.ok(tolvamer, 'TV_TOLVAMER names the tolvamer binary (run.sh sets it)');
  const site = initSite(tolvamer);
  // The proxy on loopback is the trusted one, and the site is served over TLS.
  appendFileSync(path.join(site.dir, 'tolvamer.toml'),
    '\n[web]\nsecure_cookie = true\n\n[connections]\ntrusted_proxies = ["127.0.0.1"]\n');

  // The remote list page of the demo item is held until the run page's first bytes have come
  // through the proxy (or a generous while has passed, which fails the test below).
  let releaseList;
  let firstBytesBeforeList = false;
  let listAnsweredFirst = false;
  const listReleased = new Promise((resolve) => { releaseList = resolve; });
  const remote = http.createServer(async (req, res) => {
    await Promise.race([listReleased, new Promise((r) => setTimeout(r, 30000))]);
    if (!firstBytesBeforeList) listAnsweredFirst = true;
    res.writeHead(200, { 'Content-Type': 'text/html; charset=gb2312' });
    res.end('<html><body>nothing to collect</body></html>');
  });
  await new Promise((r) => remote.listen(0, '127.0.0.1', r));
  const [item] = query(site.collectionDb, `SELECT ItemID, ChannelID FROM QX_NewsItem WHERE ItemID=${site.demoItemId}`);
  assert.ok(item, 'init adds the demo item');
  execute(site.collectionDb,
    `UPDATE QX_NewsItem SET RemoteListUrl='http://127.0.0.1:${remote.address().port}/list.html', IsPagination=0 WHERE ItemID=${item.ItemID}`);

  const served = await serveSite(tolvamer, site.dir);
  const backend = new URL(served.url);
  const work = path.join(site.root, 'nginx');
  mkdirSync(work, { recursive: true });
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-subj', '/CN=collector.example.org',
    '-keyout', path.join(work, 'key.pem'), '-out', path.join(work, 'cert.pem')], { stdio: 'ignore' });
  const port = await freePort();
  // The README's server block as it stands, with only the address, certificate and back end
  // of this machine put in.
  const server = readmeNginxBlock()
    .replace(/listen 443 ssl;/, `listen 127.0.0.1:${port} ssl;`)
    .replace(/ssl_certificate\s+\S+;/, `ssl_certificate ${path.join(work, 'cert.pem')};`)
    .replace(/ssl_certificate_key\s+\S+;/, `ssl_certificate_key ${path.join(work, 'key.pem')};`)
    .replace(/proxy_pass http:\/\/127\.0\.0\.1:8080;/, `proxy_pass http://127.0.0.1:${backend.port};`);
  assert.match(server, new RegExp(`proxy_pass http://127.0.0.1:${backend.port};`));
  const temp = (name) => `${name} ${path.join(work, name)};`;
  writeFileSync(path.join(work, 'nginx.conf'), `
${process.getuid && process.getuid() === 0 ? 'user root;' : ''}
daemon off;
worker_processes 1;
pid ${path.join(work, 'nginx.pid')};
error_log ${path.join(work, 'error.log')} warn;
events { worker_connections 256; }
http {
  access_log off;
  ${temp('client_body_temp_path')} ${temp('proxy_temp_path')} ${temp('fastcgi_temp_path')}
  ${temp('uwsgi_temp_path')} ${temp('scgi_temp_path')}
${server}
}
`);
  const nginx = spawn(kNginx, ['-p', work, '-e', path.join(work, 'error.log'), '-c', path.join(work, 'nginx.conf')], { stdio: ['ignore', 'ignore', 'pipe'] });
  let nginxOut = '';
  nginx.stderr.on('data', (s) => { nginxOut += s; });
  try {
    const front = `https://127.0.0.1:${port}`;
    for (let i = 0; i < 100; ++i) {
      try { await request(`${front}/admin/login`); break; } catch { await new Promise((r) => setTimeout(r, 100)); }
    }

    // Sign-in through the proxy: the cookie is Secure, and it opens the admin pages.
    const signIn = await request(`${front}/admin/login`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: `name=admin&password=${encodeURIComponent(site.password)}`,
      localAddress: '127.0.0.3',
    });
    assert.equal(signIn.status, 303, nginxOut);
    const setCookie = String(signIn.headers['set-cookie'] || '');
    assert.match(setCookie, /; Secure/);
    const cookie = /tolvamer_sid=[^;]+/.exec(setCookie)[0];
    const index = await request(`${front}/admin/`, { headers: { Cookie: cookie } });
    assert.equal(index.status, 200);
    assert.equal(index.headers['x-frame-options'], 'DENY');

    // The run page: its first progress arrives through the proxy while the run still waits
    // for the remote list page, which is answered only after that.
    const run = await request(`${front}/admin/Admin_ArticleGather.asp?ChannelID=${item.ChannelID}&action=begin&ItemID=${item.ItemID}`, {
      headers: { Cookie: cookie },
      onData: (sofar) => {
        if (!firstBytesBeforeList && sofar.length > 0) {
          firstBytesBeforeList = true;
          releaseList();
        }
      },
    });
    assert.equal(run.status, 200);
    assert.ok(firstBytesBeforeList && !listAnsweredFirst,
      'the first progress bytes came through the proxy while the run still waited for its list page');
    assert.match(run.headers['transfer-encoding'] || '', /chunked/);

    // Wrong passwords, one through the proxy and one straight to serve, each claiming another
    // address: the log names the proxy's client and the direct connection, never the claims.
    const wrong = (url, name, from) => request(`${url}/admin/login`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded', 'X-Forwarded-For': from === '127.0.0.3' ? '198.51.100.7' : '203.0.113.5' },
      body: `name=${name}&password=wrong`,
      localAddress: from,
    });
    assert.equal((await wrong(front, 'proxied', '127.0.0.3')).status, 401);
    assert.equal((await wrong(served.url, 'direct', '127.0.0.2')).status, 401);
    const log = served.log();
    assert.match(log, /sign-in failed for 'proxied' from 127\.0\.0\.3\b/);
    assert.match(log, /sign-in failed for 'direct' from 127\.0\.0\.2\b/);
    assert.doesNotMatch(log, /198\.51\.100\.7|203\.0\.113\.5/);
  } finally {
    releaseList();
    nginx.kill('SIGTERM');
    remote.close();
    await served.stop();
  }
});
