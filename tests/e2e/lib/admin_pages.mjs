// Steps through the admin pages that several browser tests take.
import assert from 'node:assert/strict';

import { query } from './sitedb.mjs';

// Signs in at admin ("http://host:port/admin/") and waits for the start page.
export async function signIn(page, admin, name, password) {
  await page.goto(admin);
  await page.waitForURL(/\/admin\/login/);
  await page.fill('#name', name);
  await page.fill('#password', password);
  await Promise.all([page.waitForURL(admin), page.click('button[type=submit]')]);
  await page.getByRole('heading', { name: '采集管理' }).waitFor();
}

// Saves the pause between capture requests on the article settings page and checks that it
// reached the collection database.
export async function savePause(page, admin, collectionDb, ms) {
  await page.goto(`${admin}Admin_ArticleGather.asp?action=config&ChannelID=1`);
  await page.fill('#setInterval', String(ms));
  const saved = page.waitForEvent('dialog').then((d) => d.message());
  await page.click('input[name=B22]');
  assert.equal(await saved, '保存采集基本设置成功!');
  await page.waitForLoadState('load');
  const rows = query(collectionDb, 'SELECT stopGather, setInterval FROM QX_NewsConfig WHERE id=1');
  assert.deepEqual(rows, [{ stopGather: 0, setInterval: ms }]);
}

// Starts a run of an item from the item list and waits for the summary; returns its text.
export async function collectItem(page, listUrl, itemId, timeoutMs) {
  await page.goto(listUrl);
  await page.click(`a[href*="action=begin&ItemID=${itemId}&"]`);
  await page.waitForURL(/action=yes/i, { timeout: timeoutMs });
  await page.getByText('全部完成').waitFor({ timeout: timeoutMs });
  return page.locator('body').innerText();
}

// The summary line of a run that collected count articles.
export function summaryPattern(count) {
  return new RegExp(`恭喜您！采集文章全部完成\\.\\.\\.成功采集文章\\s*${count}\\s*个，总费时\\s*\\d+\\.\\d\\d\\s*秒`);
}
