#!/usr/bin/env bash
# Downloader against curl -o: the same loopback file, served by Python's http.server, in one run.
#   bench/transfer/run.sh [MB]   (default 256)
set -euo pipefail
cd "$(dirname "$0")/../.."
MB=${1:-256}
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target transfer_bench -j2 >/dev/null
work=$(mktemp -d)
trap 'kill $server 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/files" "$work/site/down"
head -c "$((MB * 1024 * 1024))" /dev/urandom >"$work/files/big.zip"
port=$((20000 + RANDOM % 12000))  # the Downloader's port is a 16-bit signed number
/usr/bin/python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work/files" >/dev/null 2>&1 &
server=$!
sleep 1
url="http://127.0.0.1:$port/big.zip"
bytes=$((MB * 1024 * 1024))
for round in 1 2 3; do
  t0=$(date +%s.%N)
  curl -s -o "$work/curl.zip" "$url"
  t1=$(date +%s.%N)
  curl_rate=$(echo "$bytes / ($t1 - $t0) / 1000000" | bc -l)
  off=$(build/release/bench/transfer/transfer_bench "$url" "$work/site" off)
  rm -f "$work/site/down/big.zip"
  on=$(build/release/bench/transfer/transfer_bench "$url" "$work/site" on)
  rm -f "$work/site/down/big.zip" "$work/curl.zip"
  printf 'round %d  curl %.1f MB/s  events off %s  events on %s  (MB/s, peak RSS KB)\n' "$round" "$curl_rate" "$off" "$on"
done
