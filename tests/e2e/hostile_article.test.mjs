// A remote article that carries script in its author, its source and its text: the demo page
// of an item shows it in the admin's browser, and none of that script may run there.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { initSite } from './lib/site.mjs';
import { withServedSite } from './lib/session.mjs';
import { signIn } from './lib/admin_pages.mjs';
import { execute, query } from './lib/sitedb.mjs';

// Each payload sets the page's title if it runs.
const kAuthor = '<img src=x onerror=document.title=1337//';  // no closing ">"
const kSource = '<svg/onload=document.title=1338//';
const kBody = '<img src=x onerror=document.title=1339><svg onload=document.title=1340>s</svg>' +
  '<details open ontoggle=document.title=1341>d</details><a id=jslink href="javascript:document.title=1342">link</a>';

test('script in a remote article does not run on the demo page', { timeout: 300000 }, async () => {
  const tolvamer = process.env.TV_TOLVAMER;
  assert.ok(tolvamer, 'TV_TOLVAMER names the tolvamer binary (run.sh sets it)');
  const site = initSite(tolvamer);
  assert.ok(site.demoItemId > 0, 'tolvamer init reports the demo item it added');

  // The demo site's first article with the payloads in place; the page is GB2312, so the
  // bytes are changed as Latin-1 text and only ASCII is put in.
  const articles = path.join(site.dir, 'site', 'demo', 'news', 'articles');
  let page = readFileSync(path.join(articles, '1001.shtml'), 'latin1');
  page = page.replace(/<span class="author">[^<]*<\/span>/, `<span class="author">${kAuthor}</span>`)
    .replace(/<span class="source">[^<]*<\/span>/, `<span class="source">${kSource}</span>`)
    .replace(/<p>/, `<p>${kBody}`);
  assert.ok(page.includes(kAuthor) && page.includes(kSource) && page.includes(kBody), 'the payloads are in place');
  writeFileSync(path.join(articles, 'hostile.shtml'), page, 'latin1');

  await withServedSite(tolvamer, site, async ({ server, page: tab, admin, run }) => {
    const demoUrl = `${server.url}/demo/news/articles/hostile.shtml`;
    execute(site.collectionDb, `UPDATE QX_NewsItem SET NamedDemourl='${demoUrl}' WHERE ItemID=${site.demoItemId}`);
    await run('hostile-sign-in', () => signIn(tab, admin, 'admin', site.password));

    await run('hostile-demo', async () => {
      const response = await tab.goto(`${admin}Admin_ArticleGather.asp?action=demo&ChannelID=1&ItemID=${site.demoItemId}`);
      assert.match(response.headers()['content-security-policy'] ?? '', /frame-ancestors 'none'/);
      await tab.getByText('文章作者：').waitFor();
      // The page has loaded (every picture tried); nothing of the article ran.
      const text = await tab.locator('body').innerText();
      assert.ok(text.includes('文章来源：'), text);
      assert.doesNotMatch(await tab.title(), /^13\d\d$/, 'a payload of the article ran');
      assert.equal(await tab.locator('[onerror], [onload], [ontoggle], svg, a[href^="javascript:" i]').count(), 0,
        await tab.content());
      // The captured fields are shown as text, whatever is left of them.
      const html = await tab.content();
      assert.ok(!html.includes(kAuthor) && !html.includes(kSource), html);
      assert.deepEqual(query(site.siteDb, 'SELECT COUNT(*) AS n FROM QX_Article'), [{ n: 0 }]);
    });
  });
});
