#!/usr/bin/env bash
# Installs the Debian packages Dovrane needs to build and test, when any is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-svg-dev libgl-dev qt6-translations-l10n
  # Qt Charts' CMake package needs Qt OpenGL's, which its -dev package does not pull in.
  qt6-charts-dev libqt6opengl6-dev
  libcurl4-openssl-dev libicu-dev libpcre2-dev zlib1g-dev libssl-dev libsqlite3-dev sqlite3
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 fonts-noto-cjk ccache desktop-file-utils
  dbus systemd
  xvfb xdotool imagemagick x11-utils iproute2 util-linux gdb
  at-spi2-core python3-pyatspi python3-cryptography lintian
  # The account key in the desktop keyring (libsecret); its tests run GNOME
  # Keyring on a private session bus and look in with secret-tool and
  # dbus-send. dbus-x11 is the session bus gnome-keyring asks for, so that
  # apt does not bring in a systemd user session instead.
  libsecret-1-dev libsecret-tools gnome-keyring dbus-daemon dbus-bin dbus-x11
  # Log in by QR code: libqrencode draws the code; zbarimg (a decoder of
  # its own) reads it back in the tests.
  libqrencode-dev zbar-tools
  # The notification tests' mail server (STARTTLS and AUTH LOGIN/PLAIN).
  python3-aiosmtpd
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi
  $sudo_cmd apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends "${missing[@]}"
else
  echo "All build packages are present."
fi
