#!/usr/bin/env bash
# Runs one whole-program scenario (tests/e2e/e2e.py) as the first process of
# private PID, network and mount namespaces, so that its network, its hosts
# file, its /tmp and every process it starts vanish with it on every exit.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# Debian's interpreter: the accessibility bindings come as Debian packages.
python=/usr/bin/python3

missing=()
need() { command -v "$1" >/dev/null 2>&1 || missing+=("$1 (package $2)"); }
need Xvfb xvfb; need xdotool xdotool; need import imagemagick; need dbus-daemon dbus
need ip iproute2; need unshare util-linux; need "$python" python3
[ -x /usr/libexec/at-spi-bus-launcher ] || missing+=("at-spi-bus-launcher (package at-spi2-core)")
if [ -x "$python" ] && ! "$python" -c 'import pyatspi, cryptography' 2>/dev/null; then
  missing+=("python modules pyatspi and cryptography (packages python3-pyatspi python3-cryptography)")
fi
if ((${#missing[@]})); then
  echo "e2e: cannot run, missing: ${missing[*]}. scripts/setup.sh installs them." >&2
  exit 1
fi

flags=(--net --mount --pid --fork --kill-child --mount-proc)
if unshare --user --map-root-user "${flags[@]}" true 2>/dev/null; then
  flags=(--user --map-root-user "${flags[@]}")
elif ! { [ "$(id -u)" -eq 0 ] && unshare "${flags[@]}" true 2>/dev/null; }; then
  echo "e2e: cannot make a private network namespace here: user namespaces are not allowed" \
       "(see sysctl user.max_user_namespaces and kernel.unprivileged_userns_clone) and this is not root." \
       "The whole-program tests need one of the two." >&2
  exit 1
fi

# unshare ignores SIGINT and SIGTERM while it waits, so they are turned into
# its end here; --kill-child then ends the scenario's first process, and with
# it every process, mount and network of the namespaces.
unshare "${flags[@]}" "$python" "$here/e2e.py" "$@" &
child=$!
trap 'kill -KILL "$child" 2>/dev/null' INT TERM HUP
status=0
while :; do
  wait "$child" && status=0 || status=$?
  kill -0 "$child" 2>/dev/null || break
done
exit "$status"
