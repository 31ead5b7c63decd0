#!/usr/bin/env bash
# Builds the Debian package with CPack and checks it as a distribution would:
# its control data, every file it installs, the desktop entry and icons as
# they land, the program it carries, and lintian's verdict where lintian is
# installed (any error fails; warnings are shown).
#
#   check_deb.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1
work=$2
rm -rf "$work"
mkdir -p "$work"

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log"; exit 1; }
debs=("$work"/dovrane_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "cpack made no single .deb"; ls "$work"; exit 1; }
deb=${debs[0]}
echo "package: $(basename "$deb")"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Control data.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = dovrane ] || fail "Package is $(field Package)"
[ "$(field Version)" = 1.6.2 ] || fail "Version is $(field Version)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is $(field Architecture)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
for library in libc6 libcurl4 libicu libpcre2-8 libqt6core6 libqt6gui6 libqt6widgets6 libqt6svg6 libssl3 zlib1g; do
  grep -q "$library" <<<"$depends" || fail "Depends lacks $library (dpkg-shlibdeps): $depends"
done
grep -q "(>= " <<<"$depends" || fail "Depends carries no versions, so it did not come from dpkg-shlibdeps"
recommends=$(field Recommends)
for package in fonts-noto-cjk qt6-translations-l10n qt6-wayland; do
  grep -q "$package" <<<"$recommends" || fail "Recommends lacks $package: $recommends"
done

# Files: exactly these, all under /usr.
dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sort >"$work/files.txt"
cat >"$work/expected.txt" <<LIST
./usr/bin/dovrane
./usr/lib/systemd/user/dovrane-sign.service
./usr/lib/systemd/user/dovrane-sign.timer
./usr/share/applications/io.github.dovrane.Dovrane.desktop
./usr/share/doc/dovrane/changelog.gz
./usr/share/doc/dovrane/copyright
$(for s in 16 32 48 64 128 256; do echo "./usr/share/icons/hicolor/${s}x${s}/apps/io.github.dovrane.Dovrane.png"; done)
./usr/share/icons/hicolor/scalable/apps/io.github.dovrane.Dovrane.svg
./usr/share/man/man1/dovrane.1.gz
./usr/share/metainfo/io.github.dovrane.Dovrane.metainfo.xml
LIST
sort -o "$work/expected.txt" "$work/expected.txt"
diff -u "$work/expected.txt" "$work/files.txt" || fail "the package's files differ from the list above"

# What lands on disk.
root=$work/root
dpkg-deb -x "$deb" "$root"
entry=$root/usr/share/applications/io.github.dovrane.Dovrane.desktop
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry" || fail "desktop-file-validate"
fi
grep -qx "Exec=dovrane" "$entry" || fail "the menu entry does not start dovrane from the PATH"
# The window's class on X11 is the application's name (its app id on Wayland is the entry's own name).
grep -qx "StartupWMClass=Dovrane" "$entry" || fail "the entry's StartupWMClass is not the window's class"
icon=$(sed -n 's/^Icon=//p' "$entry")
for s in 16x16 32x32 48x48 64x64 128x128 256x256; do
  png=$root/usr/share/icons/hicolor/$s/apps/$icon.png
  [ -f "$png" ] || { fail "no $s icon named $icon"; continue; }
  size=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]))' "$png")
  [ "$size" = "$s" ] || fail "the $s icon is $size"
done
grep -qx "ExecStart=/usr/bin/dovrane sign --remaining --notify" "$root/usr/lib/systemd/user/dovrane-sign.service" \
  || fail "the timer's service does not run /usr/bin/dovrane"
gzip -t "$root/usr/share/man/man1/dovrane.1.gz" || fail "the manual page is not gzip"
version=$("$root/usr/bin/dovrane" --version) || fail "the packaged program does not run"
[ "$version" = "dovrane 1.6.2" ] || fail "the packaged program says $version"
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$root/usr/share/metainfo/io.github.dovrane.Dovrane.metainfo.xml" \
    || fail "appstreamcli validate"
fi

# Lintian, where it is installed.
if command -v lintian >/dev/null; then
  lintian --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 || true
  grep -v "running with root privileges" "$work/lintian.txt" || true
  if grep -q "^E: " "$work/lintian.txt"; then fail "lintian reports errors"; else echo "lintian: no errors"; fi
else
  echo "lintian not installed: its checks were not run"
fi

if ((failures)); then
  echo "$failures package check(s) failed"
  exit 1
fi
echo "package checks passed"
