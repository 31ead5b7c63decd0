#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the daily timer's
# units and the manual page: where they land, what the service runs, and
# that systemd accepts them (when systemd-analyze is there).
#
#   check_installed_units.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
units=$prefix/lib/systemd/user
for f in "$units/dovrane-sign.service" "$units/dovrane-sign.timer" "$prefix/share/man/man1/dovrane.1.gz" \
         "$prefix/bin/dovrane"; do
  [ -f "$f" ] || { echo "missing: $f"; exit 1; }
done
grep -qx "ExecStart=$prefix/bin/dovrane sign --notify" "$units/dovrane-sign.service" \
  || { echo "the service does not run the installed program:"; grep ExecStart "$units/dovrane-sign.service"; exit 1; }
for line in "OnCalendar=daily" "Persistent=true" "WantedBy=timers.target"; do
  grep -qx "$line" "$units/dovrane-sign.timer" || { echo "timer lacks $line"; exit 1; }
done
grep -q "^RandomizedDelaySec=" "$units/dovrane-sign.timer" || { echo "timer lacks RandomizedDelaySec"; exit 1; }

if command -v systemd-analyze >/dev/null; then
  runtime=$prefix/runtime
  mkdir -m 700 "$runtime"
  # The units name their manual page; let systemd find the installed one.
  # A value it cannot parse is only a warning to it, so any output fails here.
  complaints=$(MANPATH=$prefix/share/man XDG_RUNTIME_DIR=$runtime \
    systemd-analyze verify --user "$units/dovrane-sign.timer" "$units/dovrane-sign.service" 2>&1) \
    || { echo "$complaints"; exit 1; }
  [ -z "$complaints" ] || { echo "$complaints"; exit 1; }
  echo "systemd-analyze verify: accepted"
else
  echo "systemd-analyze not found: unit syntax not verified"
fi
