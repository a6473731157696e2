// The administrator's road through the article collection in a real browser: sign in, set up
// an item in the three wizard steps with the remote source shown, run its demo, collect it,
// check the rows in the site database, then clone and delete items.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { initSite, serveSite } from './lib/site.mjs';
import { serveRemote } from './lib/remote.mjs';
import { openBrowser, step } from './lib/browser.mjs';
import { query } from './lib/sitedb.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const kPage = 'Admin_ArticleGather.asp';
const kItemName = 'e2e 测试项目';
// A run streams one request per article with a pause between them; give it room.
const kRunTimeoutMs = 240000;

// The two articles of fixtures/remote, as the run must store them.
const kArticles = [
  { title: '春天的第一场雨', author: '李明', text: '田野里一片新绿。' },
  { title: '城市里的新公园', author: '王芳', text: '市民们在湖边散步。' },
];

test('an administrator sets up, demonstrates, collects, clones and deletes an article item',
  { timeout: 600000 }, async () => {
    const tolvamer = process.env.TV_TOLVAMER;
    assert.ok(tolvamer, 'TV_TOLVAMER names the tolvamer binary (run.sh sets it)');

    const site = initSite(tolvamer);
    const remote = await serveRemote(path.join(here, 'fixtures', 'remote'));
    let server;
    let browser;
    let ok = false;
    try {
      server = await serveSite(tolvamer, site.dir, { pidFile: path.join(process.env.TV_E2E_WORK || here, 'serve.pid') });
      browser = await openBrowser();
      const { page, dialogs } = browser;
      const admin = `${server.url}/admin/`;
      const listUrl = `${admin}${kPage}?ChannelID=1`;
      const run = (name, fn) => step(page, dialogs, name, fn);
      // The next alert (or confirmation) the page raises, accepted by the browser helper.
      const nextDialog = () => page.waitForEvent('dialog', { timeout: 60000 }).then((d) => d.message());
      const body = () => page.locator('body');

      await run('sign-in', async () => {
        await page.goto(admin);
        await page.waitForURL(/\/admin\/login/);
        await page.fill('#name', 'admin');
        await page.fill('#password', site.password);
        await Promise.all([page.waitForURL(admin), page.click('button[type=submit]')]);
        await page.getByRole('heading', { name: '采集管理' }).waitFor();
      });

      // A short pause between capture requests keeps the run quick.
      await run('settings', async () => {
        await page.goto(`${admin}${kPage}?action=config&ChannelID=1`);
        await page.fill('#setInterval', '100');
        const saved = nextDialog();
        await page.click('input[name=B22]');
        assert.equal(await saved, '保存采集基本设置成功!');
        await page.waitForLoadState('load');
        const rows = query(site.collectionDb, 'SELECT stopGather, setInterval FROM QX_NewsConfig WHERE id=1');
        assert.deepEqual(rows, [{ stopGather: 0, setInterval: 100 }]);
      });

      await run('wizard-step1', async () => {
        await page.goto(`${admin}${kPage}?action=add&ChannelID=1`);
        await page.getByText('添加新的采集项目').waitFor();
        await page.fill('input[name=ItemName]', kItemName);
        await page.fill('input[name=SiteUrl]', remote.base);
        await page.selectOption('select[name=ClassID]', '2');  // 时政要闻, a class without sub-classes
        await page.fill('input[name=Encoding]', 'GB2312');
        await page.fill('input[name=RemoteListUrl]', `${remote.base}list.html`);
        await page.check('input[name=ShowCode]');
        await page.click('input[name=B22]');
        await page.getByText('采集项目第二步').waitFor();
        // The list page's source, decoded from GB2312.
        await page.getByText('采集目标网站源代码').waitFor();
        const source = await page.inputValue('textarea[name=content]');
        assert.match(source, /<!--列表开始-->/);
        assert.match(source, /春天的第一场雨/);
      });

      let itemId = 0;
      await run('wizard-step2', async () => {
        await page.fill('textarea[name=FindListCode0]', '<!--列表开始-->');
        await page.fill('textarea[name=FindListCode1]', '<!--列表结束-->');
        await page.fill('textarea[name=FindListCode2]', '<a href="');
        await page.fill('textarea[name=FindListCode3]', '">');
        await page.check('input[name=ShowCode]');
        await page.click('input[name=B22]');
        await page.getByText('采集项目第三步').waitFor();
        // The source of the first article the list markers found.
        const source = await page.inputValue('textarea[name=content]');
        assert.match(source, /<h1 class="title">春天的第一场雨<\/h1>/);
        await page.getByText(`${remote.base}a1.html`, { exact: true }).waitFor();
        itemId = Number(await page.inputValue('input[name=ItemID]'));
        assert.ok(itemId > 0, `step 3 names the new item (ItemID ${itemId})`);
        const rows = query(site.collectionDb, `SELECT ItemName, ClassID, Encoding, RemoteListUrl, FindListCode FROM QX_NewsItem WHERE ItemID=${itemId}`);
        assert.equal(rows.length, 1);
        assert.equal(rows[0].ItemName, kItemName);
        assert.equal(rows[0].ClassID, 2);
        assert.equal(rows[0].RemoteListUrl, `${remote.base}list.html`);
        assert.ok(rows[0].FindListCode.startsWith('<!--列表开始-->$$$<!--列表结束-->$$$<a href="$$$">$$$'),
          rows[0].FindListCode);
      });

      // The demo shows the first article cut and cleaned, and writes nothing.
      const checkDemo = async () => {
        await page.getByText('文章标题：').waitFor();
        await page.getByText(kArticles[0].title).first().waitFor();
        const text = await body().innerText();
        assert.match(text, /文章作者：\s*李明/);
        assert.match(text, /清晨，春天的第一场雨悄悄落下。/);
        assert.match(text, /田野里一片新绿。/);
        // The SCRIPT filter is on by default: the advertisement script is gone.
        assert.doesNotMatch(await page.content(), /document\.write\("广告"\)/);
        assert.deepEqual(query(site.siteDb, 'SELECT COUNT(*) AS n FROM QX_Article'), [{ n: 0 }]);
      };

      await run('wizard-step3', async () => {
        await page.fill('textarea[name=FindInfoCode0]', '<h1 class="title">');
        await page.fill('textarea[name=FindInfoCode1]', '</h1>');
        await page.fill('textarea[name=FindInfoCode2]', '<div id="content">');
        await page.fill('textarea[name=FindInfoCode3]', '</div>');
        await page.check('input[name=selfont8][value="1"]');  // opens the author rows
        await page.fill('textarea[name=FindInfoCode8]', '<span class="author">');
        await page.fill('textarea[name=FindInfoCode9]', '</span>');
        await page.check('input[name=ShowCode]');
        await page.click('input[name=B22]');
        await checkDemo();
        const rows = query(site.collectionDb, `SELECT FindInfoCode FROM QX_NewsItem WHERE ItemID=${itemId}`);
        assert.ok(rows[0].FindInfoCode.startsWith('<h1 class="title">$$$</h1>$$$<div id="content">$$$</div>$$$'),
          rows[0].FindInfoCode);
      });

      await run('demo', async () => {
        await page.goto(listUrl);
        await page.click(`a[href*="action=demo&ItemID=${itemId}&"]`);
        await checkDemo();
      });

      await run('collect', async () => {
        await page.goto(listUrl);
        const before = dialogs.length;
        await page.click(`a[href*="action=begin&ItemID=${itemId}&"]`);
        await page.waitForURL(/action=yes/i, { timeout: kRunTimeoutMs });
        await page.getByText('全部完成').waitFor({ timeout: kRunTimeoutMs });
        const text = await body().innerText();
        assert.match(text, /恭喜您！采集文章全部完成\.\.\.成功采集文章\s*2\s*个，总费时\s*\d+\.\d\d\s*秒/);
        assert.deepEqual(dialogs.slice(before), [], 'the run raised no alert');
      });

      await run('rows', async () => {
        const rows = query(site.siteDb,
          'SELECT ChannelID, ClassID, title, Author, content, username FROM QX_Article ORDER BY ArticleID');
        assert.deepEqual(rows.map((r) => r.title).sort(), kArticles.map((a) => a.title).sort());
        for (const a of kArticles) {
          const row = rows.find((r) => r.title === a.title);
          assert.equal(row.ChannelID, 1, a.title);
          assert.equal(row.ClassID, 2, a.title);
          assert.equal(row.Author, a.author, a.title);
          assert.equal(row.username, 'admin', a.title);
          assert.ok(row.content.includes(a.text), `${a.title}: ${row.content}`);
          assert.ok(!/<script/i.test(row.content), `${a.title}: ${row.content}`);
        }
        const classes = query(site.siteDb, 'SELECT ClassID FROM QX_Classify WHERE ClassID=2');
        assert.equal(classes.length, 1);
      });

      let cloneId = 0;
      await run('clone', async () => {
        await page.goto(listUrl);
        const cloned = nextDialog();
        await page.click(`a[href*="action=copy&ItemID=${itemId}&"]`);
        assert.equal(await cloned, '恭喜您！采集项目克隆成功。');
        await page.waitForURL(listUrl);
        const items = query(site.collectionDb,
          `SELECT ItemID, FindListCode, FindInfoCode FROM QX_NewsItem WHERE ItemName='${kItemName}' ORDER BY ItemID`);
        assert.equal(items.length, 2);
        cloneId = items[1].ItemID;
        assert.notEqual(cloneId, itemId);
        assert.equal(items[1].FindListCode, items[0].FindListCode);
        assert.equal(items[1].FindInfoCode, items[0].FindInfoCode);
        await page.locator(`a[href*="action=begin&ItemID=${cloneId}&"]`).waitFor();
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
        assert.deepEqual(query(site.siteDb, 'SELECT COUNT(*) AS n FROM QX_Article'), [{ n: 2 }]);
      });
      // A clean stop: no sanitizer report, no page left hanging.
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
      await remote.close();
      if (ok) rmSync(site.root, { recursive: true, force: true });
    }
  });
