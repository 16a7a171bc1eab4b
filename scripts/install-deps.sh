#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing Nodrix
# needs. Idempotent: packages already present are left alone, and nothing is
# downloaded when all are there. Run as root (or through sudo).
set -euo pipefail

PACKAGES=(
  # tool chain
  build-essential cmake ninja-build pkg-config git ccache
  clang libclang-rt-14-dev          # libFuzzer targets
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  python3 tzdata dbus-daemon
  iproute2                          # network namespaces of the peer network test (tests/e2e)
  python3-aiosmtpd openssl          # the local SMTP server and certificates of the mail tests
  python3-oauthlib                  # the fake Twitter API of the tests checks signatures
  wrk nginx curl                    # web server load measurement (bench/web-load.sh)
  chromium nodejs npm               # browser tests (tests/browser); npm ci of the web pages' script
  # libraries of the programs
  libssl-dev libsystemd-dev libcurl4-openssl-dev zlib1g-dev libmicrohttpd-dev
  qt6-base-dev libxss-dev           # NodrixHelper: Qt Widgets and D-Bus, X11 idle time
  fonts-liberation fonts-dejavu-core # metric-compatible stand-ins for the countdown window's fonts
  xvfb xauth trayer xdotool         # the helper's window and tray under a virtual display in tests
)

# A nodejs build that bundles npm conflicts with Debian's npm package: npm
# counts as present when its command is there.
present() {
  if [ "$1" = npm ] && command -v npm >/dev/null; then
    return 0
  fi
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! present "$pkg"; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Packages with a daemon (nginx, used only by the load script) must not start
# it: a policy-rc.d that refuses every start is in force during the install.
policy=/usr/sbin/policy-rc.d
own_policy=0
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
  $SUDO chmod 755 "$policy"
  own_policy=1
fi
cleanup() {
  if [ "$own_policy" -eq 1 ]; then
    $SUDO rm -f "$policy"
  fi
}
trap cleanup EXIT
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
