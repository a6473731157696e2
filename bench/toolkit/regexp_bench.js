// Node's RegExp doing the benchmark's FindMatch, tag strip and default Html2Ubb on the same page.
// Prints "node\toperation\tMB/s" lines (MB of the page's UTF-8 bytes).
const fs = require('fs');

function bestSeconds(fn) {
  let best = 1e30, total = 0, n = 0;
  while (n < 5 || total < 0.3) {
    const t0 = process.cpuUsage();  // CPU time: the machine is shared
    fn();
    const d = process.cpuUsage(t0);
    const s = (d.user + d.system) / 1e6;
    best = Math.min(best, s); total += s; n++;
  }
  return best;
}

const raw = fs.readFileSync(process.argv[2]);
const size = raw.length;
const page = raw.toString('utf8').replace(/[\b\t\n\r]/g, '');

function findMatch() {
  const seen = new Set(), parts = [''];
  for (const m of page.matchAll(/(<a href=")(.+?)(")/gi)) {
    const key = m[0].toUpperCase();
    if (!seen.has(key)) { seen.add(key); parts.push(m[0]); }
  }
  const joined = parts.join('|||').split('<a href="').join('').split('"').join('');
  return joined.replace('|||', '');
}

function html2ubb() {
  let s = page.replace(/(<s+cript(.+?)<\/s+cript>)/gi, '');
  s = s.replace(/(<iframe(.+?)<\/iframe>)/gi, '');
  s = s.replace(/[\b\t\n\r]/g, '');
  s = s.replace(/(<!--(.+?)-->)/gi, '');
  s = s.replace(/(<TBODY>)/gi, '').replace(/(<\/TBODY>)/gi, '');
  return s.split('<%').join('&lt;%').split('%>').join('%&gt;');
}

for (const [name, fn] of [['FindMatch links (page)', findMatch],
                          ['tag strip (page)', () => page.replace(/<(.[^>]*)>/gi, '')],
                          ['Html2Ubb default (page)', html2ubb]]) {
  console.log(`node\t${name}\t${(size / bestSeconds(fn) / 1e6).toFixed(0)}`);
}
