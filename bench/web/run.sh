#!/usr/bin/env bash
# Load runs of the web host (see bench/README.md):
#  1. 1,000 clients trickling request heads (40 loopback addresses, 25 each) and 200 stalling
#     their sign-in bodies, while one normal client asks for the sign-in page: its p50/p99 and
#     the requests that failed;
#  2. wrk at 200 connections against the sign-in page, a static file and the item list, while
#     200 slow clients hold connections;
#  3. 10,000 idle keep-alive connections: the server's memory and threads while it holds them.
# BIN=path/to/tolvamer uses that build instead of building one (to measure another version).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="${BUILD:-$ROOT/build/bench-release}"
PORT="${PORT:-18480}"
SECONDS_PER_RUN="${SECONDS_PER_RUN:-15}"
if [ -z "${BIN:-}" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-Wno-error=restrict >/dev/null
  cmake --build "$BUILD" --target tolvamer -j2 >/dev/null
  BIN="$BUILD/src/app/tolvamer"
fi
CLIENTS="$ROOT/bench/web/clients.py"
TMP="$(mktemp -d)"
SERVER=""
SLOW=""
cleanup() {
  [ -n "$SLOW" ] && kill "$SLOW" 2>/dev/null || true
  [ -n "$SERVER" ] && kill "$SERVER" 2>/dev/null && wait "$SERVER" 2>/dev/null || true
  rm -rf "$TMP"
}
trap cleanup EXIT
ulimit -n "$(ulimit -Hn)"

"$BIN" init "$TMP/site" >/dev/null
echo "bench-password" | "$BIN" passwd "$TMP/site" admin >/dev/null
# wrk stands for many browsers behind a proxy on 127.0.0.1 (no per-address limit for it);
# the other clients come from addresses of their own. Idle connections are kept a minute, so
# the 10,000 can all be opened before the first is let go.
sed -i "s/^listen = .*/listen = \"127.0.0.1:$PORT\"/" "$TMP/site/tolvamer.toml"
printf '\n[connections]\ntrusted_proxies = ["127.0.0.1"]\nidle_seconds = 60\n' >> "$TMP/site/tolvamer.toml"
"$BIN" serve "$TMP/site" >/dev/null 2>"$TMP/serve.log" &
SERVER=$!
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$PORT/admin/login" && break; sleep 0.2; done
COOKIE=$(curl -s -o /dev/null -D - -d 'name=admin&password=bench-password' "http://127.0.0.1:$PORT/admin/login" |
  sed -n 's/^Set-Cookie: \(tolvamer_sid=[0-9a-f]*\).*/\1/p')

echo "== 1,000 trickling heads + 200 stalled bodies; a normal client asks for /admin/login"
python3 "$CLIENTS" slow "$PORT" 1000 200 $((SECONDS_PER_RUN + 10)) &
SLOW=$!
sleep 5
python3 "$CLIENTS" latency "$PORT" "$SECONDS_PER_RUN" /admin/login
wait "$SLOW" || true
SLOW=""
echo "   server threads: $(grep Threads /proc/$SERVER/status | tr -s ' \t' ' '), $(grep VmRSS /proc/$SERVER/status | tr -s ' \t' ' ')"

python3 "$CLIENTS" slow "$PORT" 100 100 $((3 * (SECONDS_PER_RUN + 2) + 5)) &
SLOW=$!
sleep 3
for target in /admin/login /admin/style.css "/admin/Admin_ArticleGather.asp"; do
  echo "== wrk -c200 $target (200 slow clients held)"
  wrk -t2 -c200 -d"${SECONDS_PER_RUN}s" --latency -H "Cookie: $COOKIE" "http://127.0.0.1:$PORT$target" |
    grep -E 'Requests/sec|^ +50%|^ +99%|Non-2xx|Socket errors|requests in'
done
wait "$SLOW" || true
SLOW=""

echo "== 10,000 idle keep-alive connections"
python3 "$CLIENTS" idle "$PORT" 10000 10 "$SERVER"
