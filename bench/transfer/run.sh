#!/usr/bin/env bash
# Downloader against curl -o: the same loopback file, served by Python's http.server, in one run.
#   bench/transfer/run.sh [MB] [ROUNDS]   (default 256 MB, 6 rounds)
# Each round runs the three clients in a rotated order, so none always comes first or last;
# all three are timed the same way, from outside the process. Prints every round, then the
# median MB/s (10^6 bytes per wall second) of each client and the ratios to curl.
set -euo pipefail
cd "$(dirname "$0")/../.."
MB=${1:-256}
ROUNDS=${2:-6}
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target transfer_bench -j2 >/dev/null
bench=build/release/bench/transfer/transfer_bench
work=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill $server 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/files" "$work/site/down"
head -c "$((MB * 1024 * 1024))" /dev/urandom >"$work/files/big.zip"
port=$((20000 + RANDOM % 12000))  # the Downloader's port is a 16-bit signed number
/usr/bin/python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work/files" >/dev/null 2>&1 &
server=$!
url="http://127.0.0.1:$port/big.zip"
for _ in $(seq 50); do curl -sfI "$url" >/dev/null && break; sleep 0.2; done
bytes=$((MB * 1024 * 1024))

# run <client>: downloads once; prints "<MB/s>" (curl) or "<MB/s> <peak RSS KB>" (off, on).
run() {
  local t0 t1 out=""
  t0=$(date +%s.%N)
  case $1 in
    curl) curl -s -o "$work/curl.zip" "$url" ;;
    *) out=" $("$bench" "$url" "$work/site" "$1" | cut -d' ' -f2)" ;;
  esac
  t1=$(date +%s.%N)
  rm -f "$work/site/down/big.zip" "$work/curl.zip"
  printf '%.1f%s' "$(echo "$bytes / ($t1 - $t0) / 1000000" | bc -l)" "$out"
}

clients=(curl off on)
declare -A rates
for ((round = 1; round <= ROUNDS; round++)); do
  declare -A got=()
  for ((i = 0; i < 3; i++)); do
    c=${clients[$(((i + round) % 3))]}
    got[$c]=$(run "$c")
    rates[$c]+="${got[$c]%% *} "
  done
  printf 'round %d  curl %s  events off %s  events on %s  (MB/s, peak RSS KB)\n' "$round" "${got[curl]}" "${got[off]}" "${got[on]}"
done
median() { tr ' ' '\n' | grep . | sort -g | awk '{v[NR]=$1} END{print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }
c=$(echo "${rates[curl]}" | median)
off=$(echo "${rates[off]}" | median)
on=$(echo "${rates[on]}" | median)
printf 'median  curl %.1f  events off %.1f (%.2f x)  events on %.1f (%.2f x)\n' "$c" "$off" "$(echo "$off / $c" | bc -l)" "$on" "$(echo "$on / $c" | bc -l)"
