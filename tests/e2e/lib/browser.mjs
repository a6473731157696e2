// Debian's chromium under playwright-core, headless and kept off every outside host, with
// the page's alerts recorded and a screenshot and the HTML kept when a step fails.
import { chromium } from 'playwright-core';
import { mkdtempSync, mkdirSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

const kArgs = [
  '--no-sandbox',  // root in CI has no user namespace sandbox
  '--disable-gpu',
  '--disable-dev-shm-usage',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--disable-quic',
  '--no-proxy-server',
  // Every name but loopback fails to resolve, so nothing the browser does leaves the machine.
  '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1, EXCLUDE localhost',
];

// Starts the browser with a fresh profile; resolves with { page, dialogs, close }.
// Every alert and confirmation is accepted and its text pushed onto dialogs.
export async function openBrowser() {
  const profile = mkdtempSync(path.join(process.env.TV_E2E_WORK || tmpdir(), 'profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.TV_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: kArgs,
    viewport: { width: 1280, height: 900 },
    timeout: 120000,
  });
  context.setDefaultTimeout(60000);
  context.setDefaultNavigationTimeout(60000);
  const page = context.pages()[0] || (await context.newPage());
  const dialogs = [];
  page.on('dialog', (d) => {
    dialogs.push(d.message());
    d.accept().catch(() => {});
  });
  const close = async () => {
    await context.close().catch(() => {});
    rmSync(profile, { recursive: true, force: true });
  };
  return { page, dialogs, close };
}

// Runs one named step; when it fails, keeps a screenshot and the page's HTML under
// TV_E2E_OUTPUT, prints their paths and the alerts seen, and fails with the step's name.
export async function step(page, dialogs, name, fn) {
  try {
    return await fn();
  } catch (err) {
    const dir = process.env.TV_E2E_OUTPUT || path.join(process.cwd(), 'output');
    mkdirSync(dir, { recursive: true });
    const stem = path.join(dir, name.replace(/[^A-Za-z0-9_-]+/g, '-'));
    const kept = [];
    try {
      await page.screenshot({ path: `${stem}.png`, fullPage: true, timeout: 15000 });
      kept.push(`${stem}.png`);
    } catch (e) {
      kept.push(`(no screenshot: ${e.message.split('\n')[0]})`);
    }
    try {
      writeFileSync(`${stem}.html`, await page.content());
      kept.push(`${stem}.html`);
    } catch (e) {
      kept.push(`(no HTML: ${e.message.split('\n')[0]})`);
    }
    console.error(`e2e: step "${name}" failed at ${page.url()}`);
    console.error(`e2e: alerts seen so far: ${JSON.stringify(dialogs)}`);
    for (const k of kept) console.error(`e2e: kept ${k}`);
    err.message = `step "${name}": ${err.message}`;
    throw err;
  }
}
