#!/usr/bin/python3
# The Python peer of the capture benchmark: the same fetch, cut, duplicate check and insert
# per article with requests, re and sqlite3. Usage: peer.py BASE_URL COUNT DB_PATH [session]
# ("session": fetch through one requests.Session, which keeps the connection open when the
# site allows it). Prints the articles per wall second and per CPU second of the loop.
import re
import sqlite3
import sys
import time

import requests

base, count, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
fetch = requests.Session().get if len(sys.argv) > 4 and sys.argv[4] == "session" else requests.get
db = sqlite3.connect(path)
db.execute("CREATE TABLE IF NOT EXISTS article (id INTEGER PRIMARY KEY, title TEXT COLLATE NOCASE, content TEXT,"
           " author TEXT, source TEXT, written TEXT)")
title_re = re.compile(r"<h1>(.+?)</h1>", re.S)
body_re = re.compile(r'<div id="body">(.+?)</div>', re.S)
script_re = re.compile(r"<script.*?</script>", re.S | re.I)
start = time.perf_counter()
cpu_start = time.process_time()
for i in range(count):
    r = fetch(f"{base}/a/{i}.html", headers={"Referer": base})
    r.encoding = "utf-8"
    page = r.text
    title = re.sub(r"<[^>]*>", "", title_re.search(page).group(1)).strip()
    content = script_re.sub("", body_re.search(page).group(1))
    stored = title.replace("'", "")
    if db.execute("SELECT id FROM article WHERE title=?", (stored,)).fetchone() is None:
        db.execute("INSERT INTO article (title,content,author,source,written) VALUES (?,?,?,?,datetime('now'))",
                   (stored, content, "佚名", "不详"))
        db.commit()
elapsed = time.perf_counter() - start
cpu = time.process_time() - cpu_start
# Articles per wall second and per CPU second of the loop (start-up and imports excluded, as
# the benchmark excludes its own set-up).
print(f"{count / elapsed:.1f} {count / cpu:.1f}")
