// The ready demo software item, run from the browser with downloads on: every capture page
// streams its progress, the bar reaches its full 400 pixels in the page, and every
// software of the offline demo site is stored with its downloaded file.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';

import { createServer } from 'node:net';

import { initSite } from './lib/site.mjs';
import { withServedSite } from './lib/session.mjs';
import { signIn } from './lib/admin_pages.mjs';
import { execute, query } from './lib/sitedb.mjs';

const kRunTimeoutMs = 300000;

// A free loopback port below 32768: the file transfer takes a port as a 16-bit signed
// number, and the demo item downloads from the site itself.
async function freeLowPort() {
  for (let tries = 0; tries < 50; ++tries) {
    const port = 20000 + Math.floor(Math.random() * 12000);
    const free = await new Promise((resolve) => {
      const probe = createServer();
      probe.on('error', () => resolve(false));
      probe.listen(port, '127.0.0.1', () => probe.close(() => resolve(true)));
    });
    if (free) return port;
  }
  throw new Error('no free loopback port below 32768');
}

test('the demo software item downloads its files with a live progress bar', { timeout: 600000 }, async () => {
  const tolvamer = process.env.TV_TOLVAMER;
  assert.ok(tolvamer, 'TV_TOLVAMER names the tolvamer binary (run.sh sets it)');
  // The demo item collects from the port init is told, so the site is served there.
  const port = await freeLowPort();
  const site = initSite(tolvamer, { port });
  const [item] = query(site.collectionDb, 'SELECT ItemID, ItemName FROM QX_SoftItem');
  assert.ok(item, 'tolvamer init adds the demo software item');
  // Downloads with the bar and the speed line; a pause long enough to look at each page.
  execute(site.collectionDb, 'UPDATE QX_SoftConfig SET UseDownload=1, isProgress=3, setInterval=1500 WHERE id=1');
  const siteRoot = path.join(site.dir, 'site');

  await withServedSite(tolvamer, site, async ({ page, dialogs, admin, run }) => {
    const widths = [];
    const streamed = [];
    page.on('response', async (r) => {
      if (!/action=savenew/.test(r.url())) return;
      try { streamed.push(await r.text()); } catch { /* the page moved on */ }
    });
    page.on('load', async () => {
      if (!/action=savenew/.test(page.url())) return;
      try {
        widths.push(await page.evaluate(() => document.getElementById('tablePros')?.style.width ?? ''));
      } catch { /* the page moved on */ }
    });

    await run('soft-sign-in', () => signIn(page, admin, 'admin', site.password));
    await run('soft-collect', async () => {
      const before = dialogs.length;
      await page.goto(`${admin}admin_SoftGather.asp?action=begin&ChannelID=2&ItemID=${item.ItemID}`);
      await page.waitForURL(/action=yes/i, { timeout: kRunTimeoutMs });
      assert.deepEqual(dialogs.slice(before), [], 'the run raised no alert');
    });

    await run('soft-progress', async () => {
      const captures = streamed.filter((t) => t.includes('id=tablePros'));
      assert.ok(captures.length >= 1, 'the capture pages carry the bar');
      for (const t of captures) {
        assert.ok(t.includes('<script>tablePros.style.width=400;</script>'), t);
        assert.ok(t.includes("Proess1.innerHTML='进度："), t);
        assert.ok(t.includes("txt1.innerHTML='软件采集成功'"), t);
      }
      assert.ok(widths.includes('400px'), `the bar reached 400 pixels in the browser: ${widths}`);
    });

    await run('soft-rows', async () => {
      const rows = query(site.siteDb, 'SELECT SoftName, DownAddress, SoftSize FROM QX_SoftList ORDER BY softid');
      assert.ok(rows.length >= 1, 'the demo software is stored');
      for (const row of rows) {
        const [, address] = row.DownAddress.split('|||');
        assert.ok(address.startsWith('/soft/UploadFile/'), row.DownAddress);
        assert.ok(existsSync(path.join(siteRoot, address)), `${row.SoftName}: ${address} is on the site`);
        assert.ok(row.SoftSize >= 0, row.SoftName);
      }
    });
  });
});
