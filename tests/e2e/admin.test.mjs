// The administrator's road through the article collection in a real browser: sign in, set up
// an item in the three wizard steps with the remote source shown, run its demo, collect it,
// check the rows in the site database, then clone and delete items.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { initSite } from './lib/site.mjs';
import { withServedSite } from './lib/session.mjs';
import { collectItem, savePause, signIn, summaryPattern } from './lib/admin_pages.mjs';
import { query } from './lib/sitedb.mjs';
import { demoArticles } from './lib/demo_pages.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const kPage = 'Admin_ArticleGather.asp';
const kItemName = 'e2e 测试项目';
// The demo news site the server carries; the item reads its first list page.
const kListPath = '/demo/news/list_1.shtml';
// A run streams one request per article with a pause between them; give it room.
const kRunTimeoutMs = 240000;
const kPageBreak = '[page_break]';

test('an administrator sets up, demonstrates, collects, clones and deletes an article item',
  { timeout: 600000 }, async () => {
    const tolvamer = process.env.TV_TOLVAMER;
    assert.ok(tolvamer, 'TV_TOLVAMER names the tolvamer binary (run.sh sets it)');

    const site = initSite(tolvamer);
    const articles = demoArticles(path.join(site.dir, 'site'), kListPath);
    assert.ok(articles.length >= 2, 'the demo list page links to some articles');
    assert.ok(articles[0].paragraphs.length >= 2, 'the first demo article runs over several pages');
    await withServedSite(tolvamer, site, async ({ server, page, dialogs, admin, run }) => {
      const listUrl = `${admin}${kPage}?ChannelID=1`;
      const remoteList = `${server.url}${kListPath}`;
      const first = articles[0];
      // The next alert (or confirmation) the page raises, accepted by the browser helper.
      const nextDialog = () => page.waitForEvent('dialog', { timeout: 60000 }).then((d) => d.message());
      const body = () => page.locator('body');

      await run('sign-in', async () => {
        await signIn(page, admin, 'admin', site.password);
      });

      // A short pause between capture requests keeps the run quick.
      await run('settings', () => savePause(page, admin, site.collectionDb, 100));

      await run('wizard-step1', async () => {
        await page.goto(`${admin}${kPage}?action=add&ChannelID=1`);
        await page.getByText('添加新的采集项目').waitFor();
        await page.fill('input[name=ItemName]', kItemName);
        await page.fill('input[name=SiteUrl]', `${server.url}/demo/news/`);
        await page.selectOption('select[name=ClassID]', '2');  // 时政要闻, a class without sub-classes
        await page.fill('input[name=Encoding]', 'GB2312');
        await page.fill('input[name=RemoteListUrl]', remoteList);
        await page.check('input[name=ShowCode]');
        await page.click('input[name=B22]');
        await page.getByText('采集项目第二步').waitFor();
        // The list page's source, decoded from GB2312.
        await page.getByText('采集目标网站源代码').waitFor();
        const source = await page.inputValue('textarea[name=content]');
        assert.ok(source.includes('<div class="newslist">'), source);
        assert.ok(source.includes(first.title), source);
      });

      let itemId = 0;
      await run('wizard-step2', async () => {
        await page.fill('textarea[name=FindListCode0]', '<div class="newslist">');
        await page.fill('textarea[name=FindListCode1]', '</ul>');
        await page.fill('textarea[name=FindListCode2]', '<a href="');
        await page.fill('textarea[name=FindListCode3]', '" target="_blank">');
        await page.check('input[name=ShowCode]');
        await page.click('input[name=B22]');
        await page.getByText('采集项目第三步').waitFor();
        // The source of the first article the list markers found.
        const source = await page.inputValue('textarea[name=content]');
        assert.ok(source.includes(`<h1 class="title">${first.title}</h1>`), source);
        // Its address heads the source (the marker test below lists it as well).
        await page.getByRole('link', { name: `${server.url}${first.path}`, exact: true }).waitFor();
        itemId = Number(await page.inputValue('input[name=ItemID]'));
        assert.ok(itemId > 0, `step 3 names the new item (ItemID ${itemId})`);
        const rows = query(site.collectionDb, `SELECT ItemName, ClassID, Encoding, RemoteListUrl, FindListCode FROM QX_NewsItem WHERE ItemID=${itemId}`);
        assert.equal(rows.length, 1);
        assert.equal(rows[0].ItemName, kItemName);
        assert.equal(rows[0].ClassID, 2);
        assert.equal(rows[0].RemoteListUrl, remoteList);
        assert.ok(rows[0].FindListCode.startsWith('<div class="newslist">$$$</ul>$$$<a href="$$$" target="_blank">$$$'),
          rows[0].FindListCode);
      });

      // The demo shows the first article cut, joined from its pages and cleaned, and writes
      // nothing.
      const checkDemo = async () => {
        await page.getByText('文章标题：').waitFor();
        await page.getByText(first.title).first().waitFor();
        const text = await body().innerText();
        assert.ok(text.includes(`文章作者：${first.author}`), text);
        for (const p of first.paragraphs) assert.ok(text.includes(p), `demo lacks "${p}"`);
        // Each joint of the article's pages is marked for the administrator.
        assert.equal(text.split(`此处是内容分页标签：${kPageBreak}`).length - 1, first.paragraphs.length - 1, text);
        // Scripts and inline frames are filtered by default; the advertisement blocks go
        // through the match filter.
        const html = await page.content();
        assert.doesNotMatch(html, /ads\.example\.com|ad_frame/);
        assert.ok(!text.includes('广告：'), text);
        assert.deepEqual(query(site.siteDb, 'SELECT COUNT(*) AS n FROM QX_Article'), [{ n: 0 }]);
      };

      await run('wizard-step3', async () => {
        await page.fill('textarea[name=FindInfoCode0]', '<h1 class="title">');
        await page.fill('textarea[name=FindInfoCode1]', '</h1>');
        await page.fill('textarea[name=FindInfoCode2]', '<!--正文开始-->');
        await page.fill('textarea[name=FindInfoCode3]', '<!--正文结束-->');
        await page.check('input[name=selfont8][value="1"]');  // opens the author rows
        await page.fill('textarea[name=FindInfoCode8]', '<span class="author">');
        await page.fill('textarea[name=FindInfoCode9]', '</span>');
        await page.check('input[name=IsNextPage][value="1"]');  // paging links inside the content
        await page.fill('textarea[name=FindInfoCode14]', '<div class="pages">');
        await page.fill('textarea[name=FindInfoCode15]', '</div>');
        await page.fill('textarea[name=FindInfoCode16]', '<a href="');
        await page.fill('textarea[name=FindInfoCode17]', '">');
        await page.check('input[name=selfont22][value="1"]');  // opens the match filter rows
        await page.fill('textarea[name=FindInfoCode22]', '<div class="ad">');
        await page.fill('textarea[name=FindInfoCode23]', '</div>');
        await page.check('input[name=ShowCode]');
        await page.click('input[name=B22]');
        await checkDemo();
        const rows = query(site.collectionDb, `SELECT FindInfoCode, IsNextPage FROM QX_NewsItem WHERE ItemID=${itemId}`);
        assert.ok(rows[0].FindInfoCode.startsWith('<h1 class="title">$$$</h1>$$$<!--正文开始-->$$$<!--正文结束-->$$$'),
          rows[0].FindInfoCode);
        assert.equal(rows[0].IsNextPage, 1);
      });

      await run('demo', async () => {
        await page.goto(listUrl);
        await page.click(`a[href*="action=demo&ItemID=${itemId}&"]`);
        await checkDemo();
      });

      await run('collect', async () => {
        const before = dialogs.length;
        const text = await collectItem(page, listUrl, itemId, kRunTimeoutMs);
        assert.match(text, summaryPattern(articles.length));
        assert.deepEqual(dialogs.slice(before), [], 'the run raised no alert');
      });

      await run('rows', async () => {
        const rows = query(site.siteDb,
          'SELECT ChannelID, ClassID, title, Author, content, username FROM QX_Article ORDER BY ArticleID');
        assert.deepEqual(rows.map((r) => r.title).sort(), articles.map((a) => a.title).sort());
        for (const a of articles) {
          const row = rows.find((r) => r.title === a.title);
          assert.equal(row.ChannelID, 1, a.title);
          assert.equal(row.ClassID, 2, a.title);
          assert.equal(row.Author, a.author, a.title);
          assert.equal(row.username, 'admin', a.title);
          for (const p of a.paragraphs) assert.ok(row.content.includes(p), `${a.title} lacks "${p}": ${row.content}`);
          // Stored pages are joined by the bare marker.
          assert.equal(row.content.split(kPageBreak).length, a.paragraphs.length, `${a.title}: ${row.content}`);
          assert.doesNotMatch(row.content, /<script|<iframe|广告：/i, a.title);
        }
      });

      let cloneId = 0;
      await run('clone', async () => {
        await page.goto(listUrl);
        const cloned = nextDialog();
        await page.click(`a[href*="action=copy&ItemID=${itemId}&"]`);
        assert.equal(await cloned, '恭喜您！采集项目克隆成功。');
        await page.waitForURL(listUrl);
        const items = query(site.collectionDb,
          `SELECT ItemID, ItemName, FindListCode, FindInfoCode FROM QX_NewsItem WHERE ItemName LIKE '${kItemName}%' ORDER BY ItemID`);
        assert.equal(items.length, 2);
        assert.equal(items[1].ItemName, `${kItemName}（副本）`, 'the clone says it is a copy');
        cloneId = items[1].ItemID;
        assert.notEqual(cloneId, itemId);
        assert.equal(items[1].FindListCode, items[0].FindListCode);
        assert.equal(items[1].FindInfoCode, items[0].FindInfoCode);
        await page.locator(`a[href*="action=begin&ItemID=${cloneId}&"]`).waitFor();
        // The list tells the two apart by name and number.
        await page.getByText(`${kItemName}（副本）`).waitFor();
        await page.getByText(`ID ${cloneId}`, { exact: true }).waitFor();
      });

      const deleteItem = async (id) => {
        await page.goto(listUrl);
        const asked = nextDialog();
        await page.click(`a[href*="action=del&ItemID=${id}&"]`);
        assert.equal(await asked, '您确定要删除此项目吗?');
        await page.locator(`a[href*="action=del&ItemID=${id}&"]`).waitFor({ state: 'detached' });
        assert.deepEqual(query(site.collectionDb, `SELECT COUNT(*) AS n FROM QX_NewsItem WHERE ItemID=${id}`), [{ n: 0 }]);
      };

      await run('delete', async () => {
        await deleteItem(cloneId);
        await deleteItem(itemId);
        assert.equal(await page.getByText(kItemName).count(), 0);
        // Deleting items leaves the collected articles alone.
        assert.deepEqual(query(site.siteDb, 'SELECT COUNT(*) AS n FROM QX_Article'), [{ n: articles.length }]);
      });
    });
  });
