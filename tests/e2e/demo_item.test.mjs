// A new user's first run: the ready demo item that `tolvamer init` adds, pointed at the port
// the site is served on through the wizard's edit pages, collects every article of the
// offline demo news site (paged list, paged articles, class names, copied pictures, filters).
// It shares lib/ with admin.test.mjs but keeps a site and a server of its own, so either
// test fails alone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';

import { initSite } from './lib/site.mjs';
import { withServedSite } from './lib/session.mjs';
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
  const [item] = query(site.collectionDb, `SELECT * FROM QX_NewsItem WHERE ItemID=${site.demoItemId}`);
  assert.ok(item, 'the demo item is stored');
  // Every list page of the item's range, in order; the run keeps the list order.
  const listPaths = [];
  for (let k = Math.min(item.startid, item.lastid); k <= Math.max(item.startid, item.lastid); ++k)
    listPaths.push(new URL(item.PaginalList.replace(/\{\$pageid\}/i, String(k))).pathname);
  const articles = listPaths.flatMap((p) => demoArticles(siteRoot, p));
  assert.ok(articles.length >= 3, 'the demo list pages link to some articles');
  const [classFrom, classTo] = item.RetuneClass.split('|');
  const [textFrom, textTo] = item.strReplace.split('|');
  // The demo has something for each of the item's rules to do.
  assert.ok(articles.some((a) => a.paragraphs.length > 1), 'some demo article runs over several pages');
  assert.ok(articles.some((a) => a.pictures.length > 0), 'some demo article has pictures');
  assert.ok(articles.some((a) => a.parent === classFrom), `some demo article is filed under ${classFrom}`);
  assert.ok(articles.some((a) => a.child), 'some demo article names a child class');

  await withServedSite(tolvamer, site, async ({ server, page, dialogs, admin, run }) => {
    const listUrl = `${admin}Admin_ArticleGather.asp?ChannelID=1`;

    await run('demo-sign-in', () => signIn(page, admin, 'admin', site.password));
    await run('demo-settings', () => savePause(page, admin, site.collectionDb, 100));

    // init names the port of the configuration it wrote; this server got a free one, so
    // the addresses are moved in step 1, as an administrator moving a site would.
    await run('demo-edit', async () => {
      await page.goto(listUrl);
      await page.getByText(item.ItemName).waitFor();
      await page.click(`a[href*="action=edit&ItemID=${site.demoItemId}&"]`);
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
      // Only the addresses moved; the edit pages keep every rule, flag and filter they show.
      const [saved] = query(site.collectionDb, `SELECT * FROM QX_NewsItem WHERE ItemID=${site.demoItemId}`);
      const moved = (url) => url.replace(/^http:\/\/[^/]+/, server.url);
      assert.deepEqual(saved, {
        ...item,
        SiteUrl: moved(item.SiteUrl),
        RemoteListUrl: moved(item.RemoteListUrl),
        PaginalList: moved(item.PaginalList),
        NamedDemourl: item.NamedDemourl ?? '',  // step 1 stores the empty field it shows
      });
      assert.equal(saved.RemoteListUrl, `${server.url}${new URL(item.RemoteListUrl).pathname}`);
    });

    // The item's demonstration shows its first article cut and cleaned, and files nothing.
    await run('demo-show', async () => {
      const [first] = articles;
      await page.goto(listUrl);
      await page.click(`a[href*="action=demo&ItemID=${site.demoItemId}&"]`);
      await page.getByText('文章标题：').waitFor();
      const text = await page.locator('body').innerText();
      assert.ok(text.includes(first.title), text);
      assert.ok(text.includes(`文章作者：${first.author}`), text);
      for (const p of first.paragraphs) assert.ok(text.includes(p.split(textFrom).join(textTo)), `demo lacks "${p}"`);
      assert.equal(text.split(`此处是内容分页标签：${kPageBreak}`).length, first.paragraphs.length, text);
      assert.ok(!text.includes('广告'), text);
      assert.deepEqual(query(site.siteDb, 'SELECT COUNT(*) AS n FROM QX_Article'), [{ n: 0 }]);
    });

    await run('demo-collect', async () => {
      const before = dialogs.length;
      const text = await collectItem(page, listUrl, site.demoItemId, kRunTimeoutMs);
      assert.match(text, summaryPattern(articles.length));
      assert.deepEqual(dialogs.slice(before), [], 'the run raised no alert');
    });

    await run('demo-rows', async () => {
      const rows = query(site.siteDb,
        'SELECT a.ChannelID, a.title, a.Author, a.ComeFrom, a.WriteTime, a.content, c.ClassName ' +
        'FROM QX_Article a LEFT JOIN QX_Classify c ON c.ClassID=a.ClassID ORDER BY a.ArticleID');
      // One row per article, filed in the order of the list pages.
      assert.deepEqual(rows.map((r) => r.title), articles.map((a) => a.title));
      articles.forEach((a, i) => {
        const row = rows[i];
        assert.equal(row.ChannelID, 1, a.title);
        assert.equal(row.Author, a.author, a.title);
        assert.equal(row.ComeFrom, a.source ?? '不详', a.title);
        assert.equal(row.WriteTime, a.date, a.title);
        // The child class when the page names one, else the parent, through the item's map.
        const remoteClass = a.child || a.parent;
        assert.equal(row.ClassName, remoteClass === classFrom ? classTo : remoteClass, a.title);
        for (const p of a.paragraphs)
          assert.ok(row.content.includes(p.split(textFrom).join(textTo)), `${a.title} lacks "${p}": ${row.content}`);
        assert.equal(row.content.split(kPageBreak).length, a.paragraphs.length, `${a.title}: ${row.content}`);
        // Scripts, frames, the advertisements, the removed text and the editor's note are gone.
        for (const gone of [textFrom, '<script', '<iframe', '广告', 'ads.example.com', '转载请注明出处', '责任编辑', 'class="pages"'])
          assert.ok(!row.content.includes(gone), `${a.title} keeps "${gone}": ${row.content}`);
        // Each picture was copied into the site byte for byte and the body names the copy;
        // the advertisement's banner was not copied.
        const sources = [...row.content.matchAll(/<img[^>]*\ssrc="([^"]+)"/gi)].map((m) => m[1]);
        assert.equal(sources.length, a.pictures.length, `${a.title}: ${row.content}`);
        sources.forEach((src, k) => {
          const local = new URL(src, admin).pathname;
          assert.ok(!local.startsWith('/demo/news/'), `${a.title}: picture ${src} was not copied`);
          assert.ok(readFileSync(path.join(siteRoot, decodeURIComponent(local))).equals(readFileSync(path.join(siteRoot, a.pictures[k]))),
            `${a.title}: ${src} is not a copy of ${a.pictures[k]}`);
        });
      });
    });

    // The run left its record: the admin index leads to the history, the run opens there.
    await run('demo-history', async () => {
      await page.goto(admin);
      await page.click('a[href="Admin_CollectRuns.asp"]');
      const row = page.locator('#runs tr[data-outcome]').first();
      await row.waitFor();
      assert.equal(await row.getAttribute('data-outcome'), 'finished');
      const cells = await row.locator('td').allInnerTexts();
      assert.equal(cells[2], `${site.demoItemId} ${item.ItemName}`);
      assert.equal(cells[5], 'admin');
      assert.equal(cells[6], '浏览器');
      const [handled, lines] = cells[7].split('/');
      assert.equal(handled, lines, 'every line of the list was handled');
      assert.equal(cells[8], String(articles.length));
      await row.locator('td a').first().click();
      await page.locator('#run').waitFor();
      assert.match(await page.locator('#run').innerText(), /结果：\s*完成/);
    });

  });
});
