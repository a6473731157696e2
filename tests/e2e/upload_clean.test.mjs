// The upload cleanup page in a real browser: reached from the admin index, a preview that lists
// the orphaned files and removes nothing, a form posted from another origin that removes
// nothing, and the confirmation that removes exactly the previewed files.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { initSite } from './lib/site.mjs';
import { withServedSite } from './lib/session.mjs';
import { signIn } from './lib/admin_pages.mjs';

test('an administrator previews and removes the orphaned uploads of a channel', { timeout: 300000 }, async () => {
  const tolvamer = process.env.TV_TOLVAMER;
  assert.ok(tolvamer, 'TV_TOLVAMER names the tolvamer binary (run.sh sets it)');
  const site = initSite(tolvamer);
  execFileSync('sqlite3', [site.siteDb,
    "INSERT INTO QX_Article (ChannelID,title,UploadImage) VALUES (1,'kept','UploadPic/2024-05/kept.jpg')"]);
  const upload = path.join(site.dir, 'site', 'article', 'UploadPic');
  mkdirSync(path.join(upload, '2024-05', 'deep'), { recursive: true });
  const files = {
    kept: path.join(upload, '2024-05', 'kept.jpg'),
    orphan: path.join(upload, 'orphan.gif'),
    orphan2: path.join(upload, '2024-05', 'orphan2.png'),
    deep: path.join(upload, '2024-05', 'deep', 'deep.jpg'),
  };
  for (const f of Object.values(files)) writeFileSync(f, 'x'.repeat(100));

  await withServedSite(tolvamer, site, async ({ server, page, admin, run }) => {
    await run('sign in and open the page from the index', async () => {
      await signIn(page, admin, 'admin', site.password);
      await page.getByRole('link', { name: '清理无用上传文件' }).click();
      await page.getByRole('heading', { name: '清理无用上传文件' }).waitFor();
    });
    await run('preview', async () => {
      await page.selectOption('select[name=ModuleID]', '1');
      await page.fill('input[name=ChannelID]', '1');
      await page.click('button[type=submit]');
      await page.locator('#clean-count').waitFor();
      assert.equal(await page.locator('#clean-count').textContent(), '2');
      const list = await page.locator('.tv-clean-list').textContent();
      assert.match(list, /\/article\/UploadPic\/orphan\.gif/);
      assert.match(list, /\/article\/UploadPic\/2024-05\/orphan2\.png/);
      assert.doesNotMatch(list, /kept\.jpg|deep\.jpg/);
      assert.ok(existsSync(files.orphan) && existsSync(files.orphan2), 'a preview removes nothing');
    });
    await run('a form posted from another origin removes nothing', async () => {
      const token = await page.locator('input[name=token]').getAttribute('value');
      const digest = await page.locator('input[name=digest]').getAttribute('value');
      const other = await page.context().newPage();
      // A page of another origin (a data: URL) that posts the complete form, token included.
      await other.goto(`data:text/html,<form method=post action="${admin}Admin_UploadClean.asp">` +
        '<input name=action value=delete><input name=ChannelID value=1><input name=ModuleID value=1>' +
        `<input name=ChannelPath value=/article/><input name=UploadDir value=UploadPic><input name=digest value=${digest}>` +
        `<input name=token value=${token}><button>go</button></form>`);
      await Promise.all([other.waitForLoadState('load'), other.click('button')]);
      await other.waitForLoadState('load');
      await other.close();
      assert.ok(existsSync(files.orphan) && existsSync(files.orphan2), 'a cross-site post removes nothing');
    });
    await run('confirm', async () => {
      await page.click('#clean-confirm');
      await page.locator('#clean-files-count').waitFor();
      assert.equal(await page.locator('#clean-files-count').textContent(), '2');
      assert.ok(!existsSync(files.orphan) && !existsSync(files.orphan2), 'the previewed files are gone');
      assert.ok(existsSync(files.kept) && existsSync(files.deep), 'the referenced and the deeper files stay');
    });
    assert.ok(server.url);
  });
});
