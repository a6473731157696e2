// What the demo news site's pages say, read straight from its GB2312 files: the values the
// browser tests expect to find in the demo, the run's summary and the collected rows.
import { readFileSync } from 'node:fs';
import path from 'node:path';

const gbk = new TextDecoder('gbk');

function between(text, start, end) {
  const i = text.indexOf(start);
  if (i < 0) return null;
  const j = text.indexOf(end, i + start.length);
  return j < 0 ? null : text.slice(i + start.length, j);
}

function links(region) {
  return [...region.matchAll(/<a href="([^"]+)"/g)].map((m) => m[1]);
}

// The articles a list page links to, in list order: { path, title, author, source, date,
// parent, child, paragraphs, pictures }, where paragraphs holds the first paragraph of each of
// the article's pages, pictures the URL paths of the article's own pictures in body order
// (not the advertisement's banner), and source, parent and child are null when the page names
// none. siteRoot is the served folder; listPath the list page's URL path
// ("/demo/news/list_1.shtml").
export function demoArticles(siteRoot, listPath) {
  const read = (urlPath) => gbk.decode(readFileSync(path.join(siteRoot, urlPath)));
  const list = read(listPath);
  const region = between(list, '<div class="newslist">', '</ul>');
  if (!region) throw new Error(`${listPath} has no article list`);
  return links(region).map((href) => {
    const first = new URL(href, `http://demo${listPath}`).pathname;
    const page = read(first);
    const pageLinks = links(between(page, '<div class="pages">', '</div>') || '');
    const pages = pageLinks.length ? pageLinks.map((h) => new URL(h, `http://demo${first}`).pathname) : [first];
    const bodies = pages.map((p) => between(read(p), '<!--正文开始-->', '<!--正文结束-->'));
    return {
      path: first,
      title: between(page, '<h1 class="title">', '</h1>'),
      author: between(page, '<span class="author">', '</span>'),
      source: between(page, '<span class="source">', '</span>'),
      date: between(page, '<span class="date">', '</span>'),
      parent: between(page, '<span class="parent">', '</span>'),
      child: between(page, '<span class="child">', '</span>'),
      paragraphs: bodies.map((b) => between(b, '<p>', '</p>')),
      // The demo site centres each of an article's pictures in a paragraph of its own.
      pictures: bodies.flatMap((b, i) => [...b.matchAll(/<p align="center"><img src="([^"]+)"/g)]
        .map((m) => new URL(m[1], `http://demo${pages[i]}`).pathname)),
    };
  });
}
