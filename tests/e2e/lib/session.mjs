// One browser session against a served site: starts `tolvamer serve` on the site folder and
// the browser, runs the test's steps, then checks that the server stops cleanly (no sanitizer
// report, no page left hanging). On failure the server's log is printed and the site folder
// kept; on success it is removed.
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import path from 'node:path';

import { serveSite } from './site.mjs';
import { openBrowser, step } from './browser.mjs';

// fn receives { server, page, dialogs, admin, run }: admin is the admin folder's URL, and
// run(name, f) runs one named step (a screenshot and the HTML are kept when it fails).
export async function withServedSite(tolvamer, site, fn) {
  let server;
  let browser;
  let ok = false;
  try {
    server = await serveSite(tolvamer, site.dir, { pidFile: path.join(process.env.TV_E2E_WORK || '.', `serve-${process.pid}.pid`) });
    browser = await openBrowser();
    const { page, dialogs } = browser;
    await fn({ server, page, dialogs, admin: `${server.url}/admin/`, run: (name, f) => step(page, dialogs, name, f) });
    await browser.close();
    browser = null;
    const ended = await server.stop();
    assert.deepEqual(ended, { code: 0, signal: null }, `tolvamer serve did not stop cleanly:\n${server.log()}`);
    ok = true;
  } catch (err) {
    if (server) console.error(`e2e: server log:\n${server.log()}`);
    console.error(`e2e: the site folder is kept at ${site.dir}`);
    throw err;
  } finally {
    if (browser) await browser.close();
    if (server) await server.stop();
    if (ok) rmSync(site.root, { recursive: true, force: true });
  }
}
