#!/usr/bin/env bash
# Builds the Debian package of a build folder and checks what an administrator relies on: every
# shipped file under /usr, the units calling the installed program, the control scripts, a
# dependency for every library the program loads and no -dev package; then `tolvamer init`
# from the unpacked files, and from the build tree, with no share folder given.
# usage: package_test.sh SOURCE_DIR BUILD_DIR WORK_DIR BUILT_EXECUTABLE
set -euo pipefail
src=$1 build=$2 work=$3 built=$4
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

rm -rf "$work"
mkdir -p "$work"
if ! cpack --config "$build/CPackConfig.cmake" -B "$work/out" -G DEB >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack" >&2
  exit 1
fi
deb=$(ls "$work"/out/*.deb)
echo "built $(basename "$deb")"

# The file list: "./usr/bin/tolvamer" and its mode.
dpkg-deb -c "$deb" | awk '{print $6, $1}' >"$work/files"
outside=$(awk '$1 !~ /^\.\/(usr\/.*)?$/' "$work/files")
[ -z "$outside" ] || fail "files outside /usr: $outside"
has() {  # has PATH [MODE]
  local line
  line=$(awk -v p="./$1" '$1 == p' "$work/files")
  if [ -z "$line" ]; then fail "missing $1"; return; fi
  if [ -n "${2:-}" ] && [ "${line#* }" != "$2" ]; then fail "$1 has mode ${line#* }, not $2"; fi
}
has usr/bin/tolvamer -rwxr-xr-x
has usr/share/tolvamer/scripts/gen-demo-site -rwxr-xr-x
has usr/share/doc/tolvamer/README.md
has usr/share/doc/tolvamer/copyright -rw-r--r--
has usr/share/doc/tolvamer/changelog.gz -rw-r--r--
for unit in tolvamer@.service tolvamer-collect@.service tolvamer-collect@.timer; do
  has "usr/lib/systemd/system/$unit" -rw-r--r--
done
shipped=0
while IFS= read -r f; do
  has "usr/share/tolvamer/$f"
  shipped=$((shipped + 1))
done < <(cd "$src" && find site sql -type f | sort)
[ "$shipped" -gt 20 ] || fail "only $shipped shipped files found in $src"

# The control scripts make the user; the dependencies name a package for every library.
dpkg-deb -e "$deb" "$work/control"
for script in postinst prerm postrm; do
  [ -x "$work/control/$script" ] || fail "no executable $script"
done
grep -q 'adduser --system' "$work/control/postinst" || fail "postinst makes no system user"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
names=" $(echo "$depends" | sed -E 's/\([^)]*\)//g; s/[,|]/ /g') "
for name in $names; do
  case $name in *-dev) fail "depends on the development package $name" ;; esac
done
case $names in *" adduser "*) ;; *) fail "adduser is not a dependency" ;; esac

dpkg-deb -x "$deb" "$work/root"
exe="$work/root/usr/bin/tolvamer"
libs=$(readelf -d "$exe" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p')
[ -n "$libs" ] || fail "no shared libraries found in $exe"
for lib in $libs; do
  owners=$(dpkg -S "*/$lib" 2>/dev/null | sed 's/: .*//; s/, / /g; s/:[a-z0-9]*//g')
  found=""
  for p in $owners; do
    case $names in *" $p "*) found=$p ;; esac
  done
  [ -n "$found" ] || fail "$lib (from: ${owners:-no package}) has no dependency"
done

# The units start the installed program on the instance's folder.
unit="$work/root/usr/lib/systemd/system/tolvamer@.service"
grep -qx 'ExecStart=/usr/bin/tolvamer serve /var/lib/tolvamer/%i' "$unit" || fail "tolvamer@.service runs: $(grep ExecStart "$unit")"
# Room for the connection limit's descriptors (max_connections, 16384 by default) and the pages' files.
grep -qx 'LimitNOFILE=32768' "$unit" || fail "tolvamer@.service has no room for its connections: $(grep LimitNOFILE "$unit")"
grep -qx 'ExecStart=/usr/bin/tolvamer collect /var/lib/tolvamer/%i --all' \
  "$work/root/usr/lib/systemd/system/tolvamer-collect@.service" || fail "tolvamer-collect@.service runs another command"
if grep -n '@[A-Z_]*@' "$work"/root/usr/lib/systemd/system/*; then fail "a unit has an unfilled placeholder"; fi
# Both services stay confined: systemd rates their exposure low (0 fully confined, 10 not at all).
if command -v systemd-analyze >/dev/null; then
  for u in tolvamer@.service tolvamer-collect@.service; do
    level=$(systemd-analyze security --offline=true "$work/root/usr/lib/systemd/system/$u" 2>/dev/null |
      sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
    if [ -z "$level" ]; then
      fail "systemd-analyze gave no exposure level for $u"
    elif awk -v l="$level" 'BEGIN { exit !(l > 2.0) }'; then
      fail "$u has exposure level $level (above 2.0)"
    fi
  done
fi

# The program finds its share folder from where it lies: unpacked, and in the build tree.
for copy in "$exe" "$built"; do
  site="$work/site-$(echo "$copy" | md5sum | cut -c1-8)"
  if ! env -u TOLVAMER_SHARE "$copy" init "$site" </dev/null >"$work/init.log" 2>&1; then
    cat "$work/init.log" >&2
    fail "$copy init"
    continue
  fi
  for f in tolvamer.toml data/site.db data/collection.db site/admin site/demo/news/index.shtml; do
    [ -e "$site/$f" ] || fail "$copy init made no $f"
  done
done

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package checks passed"
rm -rf "$work"
