#!/usr/bin/env bash
# Runs the browser tests: installs the pinned playwright-core into a work folder of the build
# directory, then runs node's test runner on the *.test.mjs files against the given tolvamer.
# usage: run.sh TOLVAMER_BINARY WORK_DIR
# Exit 77 (skipped) when node or chromium is missing outside CI; in CI (CI=true) that fails.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 TOLVAMER_BINARY WORK_DIR" >&2
  exit 2
fi
TOLVAMER=$1
WORK=$2
SRC=$(cd "$(dirname "$0")" && pwd)
CHROMIUM=${TV_CHROMIUM:-/usr/bin/chromium}

missing() {
  if [ "${CI:-}" = "true" ]; then
    echo "e2e: FAILED: $1" >&2
    exit 1
  fi
  echo "e2e: SKIPPED: $1 (this fails the build when CI=true)" >&2
  exit 77
}

command -v node >/dev/null 2>&1 || missing "node is not installed; the browser tests need Node.js 20 or later"
command -v npm >/dev/null 2>&1 || missing "npm is not installed; it installs playwright-core"
node_major=$(node -p 'process.versions.node.split(".")[0]')
[ "$node_major" -ge 20 ] || missing "node $(node --version) is too old; the browser tests need Node.js 20 or later"
[ -x "$CHROMIUM" ] || missing "$CHROMIUM is missing; install the Debian package chromium (scripts/deps does)"
command -v sqlite3 >/dev/null 2>&1 || missing "the sqlite3 command is missing; install the Debian package sqlite3 (scripts/deps does)"
[ -x "$TOLVAMER" ] || { echo "e2e: FAILED: no tolvamer binary at $TOLVAMER" >&2; exit 1; }
TOLVAMER=$(cd "$(dirname "$TOLVAMER")" && pwd)/$(basename "$TOLVAMER")

# The tests run from a copy in the build directory, so node_modules and the failure
# output never land in the source tree.
mkdir -p "$WORK"
# The tests run from inside WORK, so both paths they are given must not be relative.
WORK=$(cd "$WORK" && pwd)
cp "$SRC/package.json" "$SRC/package-lock.json" "$SRC"/*.test.mjs "$WORK/"
rm -rf "$WORK/lib"
cp -R "$SRC/lib" "$WORK/"

# Install again only when the pinned versions changed.
if ! cmp -s "$WORK/package-lock.json" "$WORK/node_modules/.e2e-lock.json" 2>/dev/null; then
  (cd "$WORK" && npm ci --no-audit --no-fund --loglevel=error) || {
    echo "e2e: FAILED: npm ci could not install playwright-core (is the npm registry reachable?)" >&2
    exit 1
  }
  cp "$WORK/package-lock.json" "$WORK/node_modules/.e2e-lock.json"
fi

# A server left behind by a run that was killed (a CTest timeout) would hold its port and
# data; stop it if its command line still names our work folder.
for pidfile in "$WORK"/serve-*.pid; do
  [ -f "$pidfile" ] || continue
  pid=$(cat "$pidfile")
  if [ -r "/proc/$pid/cmdline" ] && tr '\0' ' ' <"/proc/$pid/cmdline" | grep -qF "$WORK/"; then
    kill "$pid" 2>/dev/null || true
  fi
  rm -f "$pidfile"
done

# Sites and browser profiles kept by an earlier failed run, and its output, go now.
rm -rf "$WORK/output" "$WORK"/site-* "$WORK"/profile-*
# The reverse-proxy test reads its nginx configuration from the README it checks.
export TV_README="$SRC/../../README.md"
export TV_TOLVAMER=$TOLVAMER TV_CHROMIUM=$CHROMIUM TV_E2E_WORK=$WORK TV_E2E_OUTPUT=$WORK/output
cd "$WORK"
# One browser at a time: the machines that run this are small.
exec node --test --test-concurrency=1 --test-reporter=spec ./*.test.mjs
