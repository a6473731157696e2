// A new user sets up the ready demo software item: the settings page with its archive table,
// the three wizard steps (addresses moved to the port the site is served on), then the item's
// demonstration of the first program of the demo software site, with its download links and
// nothing stored.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { initSite } from './lib/site.mjs';
import { withServedSite } from './lib/session.mjs';
import { signIn } from './lib/admin_pages.mjs';
import { query } from './lib/sitedb.mjs';

test('the demo software item is set up through the wizard and shows its demo', { timeout: 600000 }, async () => {
  const tolvamer = process.env.TV_TOLVAMER;
  assert.ok(tolvamer, 'TV_TOLVAMER names the tolvamer binary (run.sh sets it)');

  const site = initSite(tolvamer);
  const [item] = query(site.collectionDb, 'SELECT * FROM QX_SoftItem ORDER BY ItemID LIMIT 1');
  assert.ok(item, 'tolvamer init stores the demo software item');
  const id = item.ItemID;

  await withServedSite(tolvamer, site, async ({ server, page, dialogs, admin, run }) => {
    const listUrl = `${admin}admin_SoftGather.asp?ChannelID=2`;
    await run('soft-sign-in', () => signIn(page, admin, 'admin', site.password));

    await run('soft-settings', async () => {
      await page.goto(admin);
      await page.click('a[href="admin_SoftGather.asp?action=config&ChannelID=2"]');
      await page.getByText('压缩包处理设置').waitFor();
      assert.ok(await page.locator('input[name=ZipMode][value="1"]').isChecked(), 'init chose zip packing');
      assert.equal(await page.locator('#rarMissing').count(), 0, 'zip packing needs no RAR program');
    });

    await run('soft-edit', async () => {
      await page.goto(listUrl);
      await page.getByText(item.ItemName).waitFor();
      await page.click(`a[href*="action=edit&ItemID=${id}&"]`);
      await page.getByText('编辑采集项目 第一步').waitFor();
      assert.equal(await page.locator('select[name=downid] option').first().innerText(), '↓请选择下载服务器↓');
      assert.equal(await page.locator('select[name=downid] option').last().innerText(), '不使用下载服务器');
      assert.ok(await page.locator('a[href^="admin_Servered.asp?action=add"]').isVisible(), 'step 1 links the server page');
      for (const name of ['SiteUrl', 'RemoteListUrl']) {
        const field = page.locator(`input[name=${name}]`);
        await field.fill((await field.inputValue()).replace(/^http:\/\/[^/]+/, server.url));
      }
      await page.click('input[name=B22]');
      await page.getByText('采集项目第二步').waitFor();
      await page.click('input[name=B22]');
      await page.getByText('采集项目第三步').waitFor();
      // The item's separate download page is pre-selected and its rows are open.
      assert.ok(await page.locator('input[name=downpage][value="1"]').isChecked());
      assert.ok(await page.locator('#InfoCode30').isVisible());
      await page.click('input[name=B22]');
      await page.getByText('恭喜您！采集项目设置全部完成。').waitFor();
      const [saved] = query(site.collectionDb, `SELECT * FROM QX_SoftItem WHERE ItemID=${id}`);
      assert.equal(saved.RemoteListUrl, `${server.url}${new URL(item.RemoteListUrl).pathname}`);
      assert.equal(saved.FindInfoCode, item.FindInfoCode, 'the three steps keep every marker');
      assert.equal(saved.RemoveFile, item.RemoveFile);
      assert.equal(saved.downpage, 1);
    });

    await run('soft-demo', async () => {
      await page.click('a:has-text("项目演示")');
      await page.getByText('软件名称：').waitFor();
      const text = await page.locator('body').innerText();
      assert.match(text, /软件名称：青石压缩 3\.2/);
      assert.match(text, /软件类别：.* \/ 系统工具 \/ 压缩工具/);
      assert.match(text, /1、http:\/\/127\.0\.0\.1:\d+\/demo\/soft\/files\/qszip-3\.2_qsdown\.zip/);
      assert.match(text, /2、http:\/\/127\.0\.0\.1:\d+\/demo\/soft\/files\/qszip-3\.2_qsdown\.zip/);
      assert.ok(text.includes('软件简介：'), text);
      assert.deepEqual(dialogs, [], 'the pages raised no alert');
      assert.deepEqual(query(site.siteDb, 'SELECT COUNT(*) AS n FROM QX_SoftList'), [{ n: 0 }]);
    });
  });
});
