// What a new administrator meets first: a site made for another port (init --listen), the
// start page that shows kinds this build lacks as not available, the favicon, the item
// numbers, the marker test after the saves of wizard steps 2 and 3 with markers that match
// and markers that do not, a failing demo that leads back to its step without posting the
// form again, and the cache page with its way back.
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
    });

    await run('demo-error', async () => {
      // The same wrong marker with 显示源码: the demo fails, and its alert leads to step 3
      // afresh, a page the browser can reload without posting the form again.
      await page.goto(stepUrl('step3'));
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
