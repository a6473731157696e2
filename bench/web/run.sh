#!/usr/bin/env bash
# Load run of the web host: wrk at 200 connections against the sign-in page, a static file
# and the item list, while 200 slow clients (one per loopback address) hold connections.
# Prints wrk's requests per second and latency percentiles for each target.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="${BUILD:-$ROOT/build/bench-release}"
PORT="${PORT:-18480}"
SECONDS_PER_RUN="${SECONDS_PER_RUN:-15}"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-Wno-error=restrict >/dev/null
cmake --build "$BUILD" --target tolvamer -j2 >/dev/null
BIN="$BUILD/src/app/tolvamer"
TMP="$(mktemp -d)"
SERVER=""
SLOW=""
cleanup() {
  [ -n "$SLOW" ] && kill "$SLOW" 2>/dev/null || true
  [ -n "$SERVER" ] && kill "$SERVER" 2>/dev/null && wait "$SERVER" 2>/dev/null || true
  rm -rf "$TMP"
}
trap cleanup EXIT

"$BIN" init "$TMP/site" >/dev/null
echo "bench-password" | "$BIN" passwd "$TMP/site" admin >/dev/null
# wrk stands for many browsers behind a proxy on 127.0.0.1 (no per-address limit for it);
# every slow client has an address of its own, so each may hold a worker until its deadline.
sed -i "s/^listen = .*/listen = \"127.0.0.1:$PORT\"/; s/^threads = .*/threads = 512/" "$TMP/site/tolvamer.toml"
printf '\n[connections]\ntrusted_proxies = ["127.0.0.1"]\n' >> "$TMP/site/tolvamer.toml"
"$BIN" serve "$TMP/site" >/dev/null 2>"$TMP/serve.log" &
SERVER=$!
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$PORT/admin/login" && break; sleep 0.2; done
COOKIE=$(curl -s -o /dev/null -D - -d 'name=admin&password=bench-password' "http://127.0.0.1:$PORT/admin/login" |
  sed -n 's/^Set-Cookie: \(tolvamer_sid=[0-9a-f]*\).*/\1/p')

python3 "$ROOT/bench/web/slow_clients.py" "$PORT" 200 $((3 * (SECONDS_PER_RUN + 2) + 5)) &
SLOW=$!
sleep 3
for target in /admin/login /admin/style.css "/admin/Admin_ArticleGather.asp"; do
  echo "== $target"
  wrk -t2 -c200 -d"${SECONDS_PER_RUN}s" --latency -H "Cookie: $COOKIE" "http://127.0.0.1:$PORT$target" |
    grep -E 'Requests/sec|^ +50%|^ +99%|Non-2xx|Socket errors|requests in'
done
wait "$SLOW" || true
SLOW=""
