// The ready demo media item that `tolvamer init` adds: run from the media item list in a
// browser, it collects the offline demo media site (a list with thumbnails, detail pages and
// .swf files), downloads each movie with the progress display, copies each thumbnail, and the
// rows it files show in the site database with their files served by the site.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:net';
import path from 'node:path';

import { initSite } from './lib/site.mjs';
import { withServedSite } from './lib/session.mjs';
import { signIn } from './lib/admin_pages.mjs';
import { query } from './lib/sitedb.mjs';

const kRunTimeoutMs = 300000;

// A free loopback port below 32768: media downloads keep the port in a 16-bit number.
async function lowFreePort() {
  for (let attempt = 0; attempt < 50; ++attempt) {
    const port = 20000 + Math.floor(Math.random() * 12000);
    const free = await new Promise((resolve) => {
      const probe = createServer();
      probe.once('error', () => resolve(false));
      probe.listen(port, '127.0.0.1', () => probe.close(() => resolve(true)));
    });
    if (free) return port;
  }
  throw new Error('no free loopback port below 32768');
}

test('the ready demo media item collects the offline demo media site', { timeout: 600000 }, async () => {
  const tolvamer = process.env.TV_TOLVAMER;
  assert.ok(tolvamer, 'TV_TOLVAMER names the tolvamer binary (run.sh sets it)');

  const site = initSite(tolvamer, { port: await lowFreePort() });
  const siteRoot = path.join(site.dir, 'site');
  const [item] = query(site.collectionDb, 'SELECT ItemID, ItemName FROM QX_FlashItem');
  assert.ok(item, 'tolvamer init stores the demo media item');
  const titles = ['小猫钓鱼', '龟兔赛跑', '青石山歌'];

  await withServedSite(tolvamer, site, async ({ page, dialogs, admin, run }) => {
    const listUrl = `${admin}Admin_FlashGather.asp?ChannelID=5`;
    await run('flash-sign-in', () => signIn(page, admin, 'admin', site.password));

    await run('flash-demo', async () => {
      await page.goto(`${admin}Admin_FlashGather.asp?action=demo&ChannelID=5&ItemID=${item.ItemID}`);
      await page.getByText('标题名称：').waitFor();
      const text = await page.locator('body').innerText();
      assert.ok(text.includes(titles[0]), text);
      assert.ok(text.includes('作品来源：青石动画站'), text);
      assert.deepEqual(query(site.siteDb, 'SELECT COUNT(*) AS n FROM QX_FlashList'), [{ n: 0 }]);
    });

    await run('flash-collect', async () => {
      const before = dialogs.length;
      await page.goto(listUrl);
      await page.getByText(item.ItemName).waitFor();
      await page.click(`a[href*="action=begin&ItemID=${item.ItemID}&"]`);
      await page.waitForURL(/action=yes/i, { timeout: kRunTimeoutMs });
      await page.getByText('全部完成').waitFor({ timeout: kRunTimeoutMs });
      const text = await page.locator('body').innerText();
      assert.match(text, /恭喜您！采集动画全部完成\.\.\.成功采集动画\s*3\s*个/);
      assert.deepEqual(dialogs.slice(before), [], 'the run raised no alert');
    });

    await run('flash-rows', async () => {
      const rows = query(site.siteDb,
        'SELECT f.title, f.showurl, f.miniature, f.showmode, c.ClassName FROM QX_FlashList f ' +
        'LEFT JOIN QX_Classify c ON c.ClassID=f.ClassID ORDER BY f.FlashID');
      assert.deepEqual(rows.map((r) => r.title), titles);
      assert.deepEqual(rows.map((r) => r.ClassName), ['搞笑动画', '搞笑动画', 'MTV']);
      for (const [i, row] of rows.entries()) {
        assert.equal(row.showmode, 1, row.title);
        assert.match(row.showurl, /^UploadFile\/\d{4}-\d{1,2}\/300\d\.swf$/, row.title);
        assert.match(row.miniature, /^UploadPic\/\d{4}-\d{1,2}\/\d+\.png$/, row.title);
        const movie = path.join(siteRoot, 'flash', row.showurl);
        assert.ok(readFileSync(movie).equals(readFileSync(path.join(siteRoot, 'demo/flash/swf', `${3003 - i}.swf`))),
          `${row.title}: ${row.showurl} is not a copy of the remote movie`);
        assert.ok(existsSync(path.join(siteRoot, 'flash', row.miniature)), row.miniature);
        // The site serves what the row names.
        const served = await page.request.get(`${admin}../flash/${row.showurl}`);
        assert.equal(served.status(), 200, row.showurl);
      }
    });
  });
});
