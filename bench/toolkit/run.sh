#!/usr/bin/env bash
# Builds the toolkit benchmark in release mode, writes the synthetic pages (100 KB and 1 MB)
# to a temp folder and prints one table per page: our pipelines, memmem, Python re and Node.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="${BUILD:-$ROOT/build/bench-release}"
# GCC 12 at -O3 reports false -Wrestrict overlaps in std::string concatenation (GCC bug 105329).
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-Wno-error=restrict >/dev/null
cmake --build "$BUILD" --target toolkit_bench -j2 >/dev/null
BIN="$BUILD/bench/toolkit/toolkit_bench"
# Freed memory stays in each process, as in a long-running server: this machine's page faults
# are expensive enough to hide the text work on a 100 KB page otherwise.
export MALLOC_TRIM_THRESHOLD_=268435456 MALLOC_MMAP_THRESHOLD_=268435456
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT

for spec in "100KB 102400 400" "1MB 1048576 2000"; do
  set -- $spec
  page="$TMP/page_$1.html"
  "$BIN" generate "$2" "$3" "$page"
  {
    "$BIN" run "$page"
    python3 "$ROOT/bench/toolkit/re_bench.py" "$page"
    node "$ROOT/bench/toolkit/regexp_bench.js" "$page"
  } > "$TMP/results_$1.tsv"
  echo
  echo "== page $1 ($(stat -c %s "$page") bytes, $3 links); MB/s of the page's bytes"
  python3 - "$TMP/results_$1.tsv" <<'PY'
import sys
rows = [l.rstrip("\n").split("\t") for l in open(sys.argv[1]) if l.count("\t") == 2]
engines = ["tolvamer", "python-re", "node"]
ops = []
for e, op, v in rows:
    if op not in ops:
        ops.append(op)
table = {(e, op): v for e, op, v in rows}
print("%-30s %10s %10s %10s" % ("operation", *engines))
for op in ops:
    print("%-30s %10s %10s %10s" % (op, *(table.get((e, op), "-") for e in engines)))
PY
done
