// What a new administrator meets first: a site made for another port (init --listen), the
// start page that shows kinds this build lacks as not available, the favicon, the item
// numbers and a last run time that says the item never ran, the class list without choices
// that would be refused, step 3 showing the groups the item uses, the marker test after the
// saves of wizard steps 2 and 3 with markers that match and markers that do not, with and
// without 显示源码, a failing demo that leads back to its step without posting the form
// again, and the cache page with its way back.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { freePort, initSite } from './lib/site.mjs';
import { withServedSite } from './lib/session.mjs';
import { signIn } from './lib/admin_pages.mjs';

const kPage = 'Admin_ArticleGather.asp';

test('a first use: port, start page, item numbers, marker hints and ways back', { timeout: 300000 }, async () => {
  const tolvamer = process.env.TV_TOLVAMER;
  assert.ok(tolvamer, 'TV_TOLVAMER names the tolvamer binary (run.sh sets it)');

  const port = await freePort();
  const site = initSite(tolvamer, { port });
  assert.ok(site.demoItemId > 0, 'tolvamer init reports the demo item it added');
  const id = site.demoItemId;

  await withServedSite(tolvamer, site, async ({ server, page, dialogs, admin, run }) => {
    const listUrl = `${admin}${kPage}?ChannelID=1`;
    const stepUrl = (step) => `${admin}${kPage}?action=${step}&ChannelID=1&ItemID=${id}`;
    const hint = page.locator('#markerhint');
    const nextDialog = () => page.waitForEvent('dialog', { timeout: 60000 }).then((d) => d.message());

    await run('port', async () => {
      assert.equal(server.url, `http://127.0.0.1:${port}`, 'serve uses the address init wrote');
    });

    await run('start-page', async () => {
      await signIn(page, admin, 'admin', site.password);
      const list = await (await page.request.get(`${admin}pages.json`)).json();
      const available = Object.fromEntries(list.pages.map((p) => [p.path.toLowerCase(), p.available]));
      assert.equal(available[`/admin/${kPage}`.toLowerCase()], true);
      for (const section of await page.locator('section.tv-kind[data-page]').all()) {
        const path = (await section.getAttribute('data-page')).toLowerCase();
        if (available[path]) {
          assert.ok(await section.locator('a').count() > 0, `${path} keeps its links`);
        } else {
          await section.getByText('暂不可用').waitFor();
          assert.equal(await section.locator('a').count(), 0, `${path} offers no link that would fail`);
        }
      }
      const icon = await page.request.get(`${server.url}/favicon.ico`);
      assert.equal(icon.status(), 200);
      assert.equal(icon.headers()['content-type'], 'image/x-icon');
    });

    await run('item-number', async () => {
      await page.goto(listUrl);
      await page.getByText(`ID ${id}`, { exact: true }).waitFor();
      // Nothing has run yet: the time the item was added is not shown as a run.
      await page.getByRole('cell', { name: '从未采集' }).waitFor();
    });

    await run('class-list', async () => {
      // The demo item takes its classes automatically and is kept without one, so its own
      // form leaves every option open (saving it unchanged keeps it so); a new item's form is
      // where a class must be chosen.
      await page.goto(`${admin}${kPage}?action=edit&ChannelID=1&ItemID=${id}`);
      const demoSelect = page.locator('select[name=ClassID]');
      assert.ok(!(await demoSelect.innerHTML()).includes('{ClassID='), await demoSelect.innerHTML());
      assert.equal(await demoSelect.locator('option', { hasText: '国内新闻' }).isDisabled(), false);
      await page.goto(`${admin}${kPage}?action=add&ChannelID=1`);
      const select = page.locator('select[name=ClassID]');
      assert.ok(!(await select.innerHTML()).includes('{ClassID='), await select.innerHTML());
      // A top class with subclasses cannot be chosen; its subclasses can.
      assert.equal(await select.locator('option', { hasText: '国内新闻' }).isDisabled(), true);
      assert.equal(await select.locator('option', { hasText: '时政要闻' }).isDisabled(), false);
    });

    await run('step3-groups', async () => {
      // The demo item uses every optional group of step 3 (class names, author, source, date,
      // a removed text, removed regions): each is open with its markers in view.
      await page.goto(stepUrl('step3'));
      for (const [radio, field] of [['selClass', 4], ['selfont8', 8], ['selfont10', 10], ['selfont12', 12],
                                    ['selfont18', 18], ['selfont22', 22]]) {
        assert.equal(await page.isChecked(`input[name=${radio}][value="1"]`), true, radio);
        assert.equal(await page.locator(`textarea[name=FindInfoCode${field}]`).isVisible(), true, radio);
      }
      // Closing one still works as before.
      await page.check('input[name=selfont22][value="0"]');
      assert.equal(await page.locator('textarea[name=FindInfoCode22]').isVisible(), false);
    });

    await run('step2-hint', async () => {
      // The demo item's list markers find the articles of its first list page.
      await page.goto(stepUrl('step2'));
      await page.click('input[name=B22]');
      await page.getByText('采集项目第三步').waitFor();
      await hint.waitFor();
      assert.match(await hint.innerText(), /在远程列表页中找到 \d+ 个连接/);
      assert.ok((await hint.innerText()).includes(`${server.url}/demo/news/`), await hint.innerText());
      // A list marker that is not on the page: saved all the same, and said so.
      await page.goto(stepUrl('step2'));
      await page.fill('textarea[name=FindListCode0]', '<div class="no-such-list">');
      await page.click('input[name=B22]');
      await page.getByText('采集项目第三步').waitFor();
      await hint.getByText('列表开始代码或列表结束代码在远程列表页中没有找到。').waitFor();
      await page.goto(stepUrl('step2'));
      assert.equal(await page.inputValue('textarea[name=FindListCode0]'), '<div class="no-such-list">');
      await page.fill('textarea[name=FindListCode0]', '<div class="newslist">');
      await page.click('input[name=B22]');
      await hint.waitFor();
      // With 显示源码 the first article's source comes first, and the test all the same.
      await page.goto(stepUrl('step2'));
      await page.check('input[name=ShowCode]');
      await page.click('input[name=B22]');
      await page.getByText('采集目标网站源代码').waitFor();
      await hint.waitFor();
      assert.match(await hint.innerText(), /在远程列表页中找到 \d+ 个连接/);
    });

    await run('step3-hint', async () => {
      await page.goto(stepUrl('step3'));
      await page.click('input[name=B22]');
      await page.getByText('恭喜您！采集项目设置全部完成。').waitFor();
      await hint.getByText('各项开始代码和结束代码在第一篇').waitFor();
      // A title end marker the article lacks is named.
      await page.goto(stepUrl('step3'));
      await page.fill('textarea[name=FindInfoCode1]', '</h9>');
      await page.click('input[name=B22]');
      await page.getByText('恭喜您！采集项目设置全部完成。').waitFor();
      await hint.getByText('文章标题结束代码').waitFor();
      assert.ok(!(await hint.innerText()).includes('文章内容'), await hint.innerText());
      // The same with 显示源码: the demo of the item, then the test.
      await page.goto(stepUrl('step3'));
      await page.check('input[name=ShowCode]');
      await page.fill('textarea[name=FindInfoCode1]', '</h1>');
      await page.fill('textarea[name=FindInfoCode9]', '</h8>');
      await page.click('input[name=B22]');
      await hint.getByText('文章作者结束代码').waitFor();
      await page.goto(stepUrl('step3'));
      await page.fill('textarea[name=FindInfoCode9]', '</span>');
      await page.click('input[name=B22]');
      await hint.getByText('各项开始代码和结束代码在第一篇').waitFor();
      // List markers that find nothing: no first article to test, and why.
      await page.goto(stepUrl('step2'));
      const listStart = await page.inputValue('textarea[name=FindListCode0]');
      await page.fill('textarea[name=FindListCode0]', '<div class="no-such-list">');
      await page.click('input[name=B22]');
      await hint.waitFor();
      await page.click('input[name=B22]');
      await page.getByText('恭喜您！采集项目设置全部完成。').waitFor();
      await hint.getByText('没有找到可以测试的第一篇：获取远程列表出错！').waitFor();
      await page.goto(stepUrl('step2'));
      await page.fill('textarea[name=FindListCode0]', listStart);
      await page.click('input[name=B22]');
      await hint.waitFor();
    });

    await run('demo-error', async () => {
      // The same wrong marker with 显示源码: the demo fails, and its alert leads to step 3
      // afresh, a page the browser can reload without posting the form again.
      await page.goto(stepUrl('step3'));
      await page.fill('textarea[name=FindInfoCode1]', '</h9>');
      const alerted = nextDialog();
      await page.check('input[name=ShowCode]');
      await page.click('input[name=B22]');
      assert.equal(await alerted, '获取标题代码出错！请确定你的代码输入正确。');
      await page.waitForURL(/action=step3&/);
      await page.getByText('采集项目第三步').waitFor();
      const before = dialogs.length;
      await page.reload();
      await page.getByText('采集项目第三步').waitFor();
      assert.deepEqual(dialogs.slice(before), [], 'reloading asked for nothing');
    });

    await run('cache-page', async () => {
      await page.goto(`${admin}${kPage}?action=remove&ChannelID=1`);
      await page.getByRole('columnheader', { name: '清理全部缓存' }).waitFor();
      await page.getByText('当前站点全部缓存清理完成。').waitFor();
      await page.click('text=返回采集项目列表');
      await page.waitForURL(listUrl);
    });
  });
});
