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
grep -qx "ExecStart=$prefix/bin/dovrane sign --remaining --notify" "$units/dovrane-sign.service" \
  || { echo "the service does not run the installed program:"; grep ExecStart "$units/dovrane-sign.service"; exit 1; }
# Tried again after about ten minutes when the service was unreachable (status 3),
# at most three times; never for the other failures.
for line in "Restart=on-failure" "RestartPreventExitStatus=1 2 130 143" "RestartSec=10min" \
            "StartLimitIntervalSec=1h" "StartLimitBurst=4"; do
  grep -qx "$line" "$units/dovrane-sign.service" || { echo "service lacks $line"; exit 1; }
done
# Two firings a day, early in the service's day (China time) and in its afternoon.
for line in "OnCalendar=*-*-* 00:00:00 Asia/Shanghai" "OnCalendar=*-*-* 14:00:00 Asia/Shanghai" \
            "Persistent=true" "WantedBy=timers.target"; do
  grep -qxF "$line" "$units/dovrane-sign.timer" || { echo "timer lacks $line"; exit 1; }
done
[ "$(grep -c '^OnCalendar=' "$units/dovrane-sign.timer")" = 2 ] || { echo "timer fires other than twice a day"; exit 1; }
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
  # The firings fall at midnight and 14:00 China time, whatever this machine's zone.
  for calendar in "*-*-* 00:00:00 Asia/Shanghai" "*-*-* 14:00:00 Asia/Shanghai"; do
    next=$(TZ=America/New_York systemd-analyze calendar --iterations=1 "$calendar" | sed -n 's/^ *Next elapse: //p')
    hour=$(TZ=Asia/Shanghai date -d "$next" +%H:%M)
    [ "$hour" = "${calendar:6:5}" ] || { echo "$calendar fires at $hour China time"; exit 1; }
  done
else
  echo "systemd-analyze not found: unit syntax not verified"
fi
