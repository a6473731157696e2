// A new user's first run: the ready demo item that `tolvamer init` adds, pointed at the port
// the site is served on through the wizard's edit pages, collects every article of the
// offline demo news site (paged list, paged articles, class names, copied pictures, filters).
// Kept out of the run (run.sh takes tests/e2e/*.test.mjs only) until `tolvamer init` adds
// the demo item; then it moves up beside admin.test.mjs, whose lib/ imports it shares.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, rmSync } from 'node:fs';
import path from 'node:path';

import { initSite, serveSite } from './lib/site.mjs';
import { openBrowser, step } from './lib/browser.mjs';
import { collectItem, savePause, signIn, summaryPattern } from './lib/admin_pages.mjs';
import { query } from './lib/sitedb.mjs';
import { demoArticles } from './lib/demo_pages.mjs';

const kRunTimeoutMs = 300000;
const kPageBreak = '[page_break]';

test('the ready demo item collects the offline demo news site', { timeout: 600000 }, async () => {
  const tolvamer = process.env.TV_TOLVAMER;
  assert.ok(tolvamer, 'TV_TOLVAMER names the tolvamer binary (run.sh sets it)');

  const site = initSite(tolvamer);
  assert.ok(site.demoItemId > 0, 'tolvamer init reports the demo item it added');
  const siteRoot = path.join(site.dir, 'site');
  const [item] = query(site.collectionDb,
    `SELECT ItemName, RemoteListUrl, PaginalList, startid, lastid, RetuneClass, strReplace, FindInfoCode FROM QX_NewsItem WHERE ItemID=${site.demoItemId}`);
  assert.ok(item, 'the demo item is stored');
  // Every list page of the item's range, in order; the run keeps the list order.
  const listPaths = [];
  for (let k = Math.min(item.startid, item.lastid); k <= Math.max(item.startid, item.lastid); ++k)
    listPaths.push(new URL(item.PaginalList.replace(/\{\$pageid\}/i, String(k))).pathname);
  const articles = listPaths.flatMap((p) => demoArticles(siteRoot, p));
  assert.ok(articles.length >= 3, 'the demo list pages link to some articles');
  const [classFrom, classTo] = item.RetuneClass.split('|');
  const [textFrom, textTo] = item.strReplace.split('|');

  let server;
  let browser;
  let ok = false;
  try {
    server = await serveSite(tolvamer, site.dir, { pidFile: path.join(process.env.TV_E2E_WORK || '.', `serve-${process.pid}.pid`) });
    browser = await openBrowser();
    const { page, dialogs } = browser;
    const admin = `${server.url}/admin/`;
    const listUrl = `${admin}Admin_ArticleGather.asp?ChannelID=1`;
    const run = (name, fn) => step(page, dialogs, name, fn);

    await run('demo-sign-in', () => signIn(page, admin, 'admin', site.password));
    await run('demo-settings', () => savePause(page, admin, site.collectionDb, 100));

    // init names the port of the configuration it wrote; this server got a free one, so
    // the addresses are moved in step 1, as an administrator moving a site would.
    await run('demo-edit', async () => {
      await page.goto(`${admin}Admin_ArticleGather.asp?action=edit&ChannelID=1&ItemID=${site.demoItemId}`);
      await page.getByText('编辑采集项目 第一步').waitFor();
      for (const name of ['SiteUrl', 'RemoteListUrl', 'PaginalList']) {
        const field = page.locator(`input[name=${name}]`);
        await field.fill((await field.inputValue()).replace(/^http:\/\/[^/]+/, server.url));
      }
      await page.click('input[name=B22]');
      await page.getByText('采集项目第二步').waitFor();
      await page.click('input[name=B22]');
      await page.getByText('采集项目第三步').waitFor();
      await page.click('input[name=B22]');
      await page.getByText('恭喜您！采集项目设置全部完成。').waitFor();
      const [saved] = query(site.collectionDb,
        `SELECT RemoteListUrl, RetuneClass, strReplace, FindInfoCode FROM QX_NewsItem WHERE ItemID=${site.demoItemId}`);
      assert.equal(saved.RemoteListUrl, `${server.url}${new URL(item.RemoteListUrl).pathname}`);
      // The edit pages keep what they only show.
      assert.equal(saved.RetuneClass, item.RetuneClass);
      assert.equal(saved.strReplace, item.strReplace);
      assert.equal(saved.FindInfoCode, item.FindInfoCode);
    });

    await run('demo-collect', async () => {
      const before = dialogs.length;
      const text = await collectItem(page, listUrl, site.demoItemId, kRunTimeoutMs);
      assert.match(text, summaryPattern(articles.length));
      assert.deepEqual(dialogs.slice(before), [], 'the run raised no alert');
    });

    await run('demo-rows', async () => {
      const rows = query(site.siteDb,
        'SELECT a.title, a.Author, a.content, c.ClassName FROM QX_Article a LEFT JOIN QX_Classify c ON c.ClassID=a.ClassID ORDER BY a.ArticleID');
      assert.deepEqual(rows.map((r) => r.title).sort(), articles.map((a) => a.title).sort());
      for (const a of articles) {
        const row = rows.find((r) => r.title === a.title);
        assert.equal(row.Author, a.author, a.title);
        // The child class when the page names one, else the parent, through the item's map.
        const remoteClass = a.child || a.parent;
        assert.equal(row.ClassName, remoteClass === classFrom ? classTo : remoteClass, a.title);
        for (const p of a.paragraphs)
          assert.ok(row.content.includes(p.split(textFrom).join(textTo)), `${a.title} lacks "${p}": ${row.content}`);
        assert.equal(row.content.split(kPageBreak).length, a.paragraphs.length, `${a.title}: ${row.content}`);
        assert.doesNotMatch(row.content, /<script|<iframe|广告：|ads\.example\.com/i, a.title);
        // Pictures are copied into the site: no picture is left on the remote site, and
        // every one named exists under the site root.
        for (const [, src] of row.content.matchAll(/<img[^>]*\ssrc="([^"]+)"/gi)) {
          assert.ok(!src.includes('/demo/news/'), `${a.title}: picture ${src} was not copied`);
          const local = new URL(src, `${server.url}/admin/`).pathname;
          assert.ok(existsSync(path.join(siteRoot, decodeURIComponent(local))), `${a.title}: ${src} is not under the site`);
        }
      }
    });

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
});
