# Python 3's re doing the benchmark's FindMatch, tag strip and default Html2Ubb on the same page.
# Prints "python-re<TAB>operation<TAB>MB/s" lines (MB of the page's UTF-8 bytes).
import re
import sys
import time

def best_seconds(fn):
    best, total, n = 1e30, 0.0, 0
    while n < 5 or total < 0.3:
        t0 = time.thread_time()  # CPU time: the machine is shared
        fn()
        s = time.thread_time() - t0
        best, total, n = min(best, s), total + s, n + 1
    return best

raw = open(sys.argv[1], "rb").read()
size = len(raw)
page = re.sub("[\b\t\n\r]", "", raw.decode("utf-8"))

link = re.compile(r'(<a href=")(.+?)(")', re.I)
tag = re.compile(r"<(.[^>]*)>", re.I)
script = re.compile(r"(<s+cript(.+?)<\/s+cript>)", re.I)
iframe = re.compile(r"(<iframe(.+?)<\/iframe>)", re.I)
controls = re.compile("[\b\t\n\r]")
comment = re.compile(r"(<!--(.+?)-->)", re.I)
tbody = re.compile(r"(<TBODY>)", re.I)
tbody_end = re.compile(r"(<\/TBODY>)", re.I)

def find_match():
    seen, parts = set(), [""]
    for m in link.finditer(page):
        key = m.group(0).upper()
        if key not in seen:
            seen.add(key)
            parts.append(m.group(0))
    joined = "|||".join(parts).replace('<a href="', "").replace('"', "")
    return joined.replace("|||", "", 1)

def html2ubb():
    s = script.sub("", page)
    s = iframe.sub("", s)
    s = controls.sub("", s)
    s = comment.sub("", s)
    s = tbody.sub("", s)
    s = tbody_end.sub("", s)
    return s.replace("<%", "&lt;%").replace("%>", "%&gt;")

for name, fn in (("FindMatch links (page)", find_match),
                 ("tag strip (page)", lambda: tag.sub("", page)),
                 ("Html2Ubb default (page)", html2ubb)):
    print("python-re\t%s\t%.0f" % (name, size / best_seconds(fn) / 1e6), flush=True)
