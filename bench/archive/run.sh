#!/usr/bin/env bash
# Re-pack of a zip of 2,000 files (about 50 MB) against unzip + zip -r, and a walk of 100,000
# files against find. Builds archive_bench in release mode; prints wall and CPU seconds and the
# largest resident size of each run. Usage: bench/archive/run.sh [work folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
work=${1:-$(mktemp -d /tmp/tvarchive.XXXXXX)}
build="$repo/build/release"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target archive_bench -j2 >/dev/null
bench="$build/bench/archive/archive_bench"

measure() {  # label command...
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" "${@:2}" >/dev/null
  read -r wall user sys rss <"$work/time"
  printf '%-34s wall %6.2f s  cpu %6.2f s  max RSS %7d KB\n' "$1" "$wall" "$(echo "$user + $sys" | bc)" "$rss"
}

make_tree() {  # folder files bytes-per-file
  python3 - "$@" <<'PY'
import os, random, sys
root, count, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rnd = random.Random(7)
words = [bytes(rnd.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rnd.randint(2, 9))) for _ in range(2000)]
for i in range(count):
    d = os.path.join(root, "pkg", "d%02d" % (i % 40), "s%d" % (i % 7))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%05d.dat" % i), "wb") as f:
        if i % 2:
            f.write(os.urandom(size))  # half the files do not compress
        else:
            out = bytearray()
            while len(out) < size:
                out += rnd.choice(words) + b" "
            f.write(bytes(out[:size]))
PY
}

site="$work/site"
mkdir -p "$site/down" "$site/out" "$site/work"
for n in 500 2000; do
  rm -rf "$work/src" && mkdir -p "$work/src"
  make_tree "$work/src" "$n" 25000
  (cd "$work/src" && zip -qr "$site/down/soft$n.zip" pkg)
  echo "== re-pack of $n files ($(du -m "$site/down/soft$n.zip" | cut -f1) MB zip)"
  measure "unzip + zip -r" bash -c "rm -rf '$work/u' && mkdir '$work/u' && cd '$work/u' && unzip -q '$site/down/soft$n.zip' && zip -qr '$work/u.zip' . && rm -f '$work/u.zip'"
  measure "RedoZipFile.RehandleFile" "$bench" repack "$site" "/down/soft$n.zip"
done

echo "== walk of 100,000 files"
tree="$site/tree"
python3 - "$tree" <<'PY'
import os, sys
root = sys.argv[1]
for i in range(100000):
    d = os.path.join(root, "a%02d" % (i % 50), "b%02d" % (i % 20))
    os.makedirs(d, exist_ok=True)
    open(os.path.join(d, "f%06d.txt" % i), "wb").write(b"x" * (i % 100))
PY
find "$tree" >/dev/null  # warm the cache for both
measure "find" find "$tree"
measure "find -printf size" find "$tree" -printf '%s\n'
measure "clsFindFile.BeginSearch" "$bench" find "$site" /tree
[ -z "${1:-}" ] && rm -rf "$work"
