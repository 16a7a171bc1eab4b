#!/usr/bin/env bash
# Installs the Debian 12 packages Nodrix needs. Idempotent: packages already
# present are left alone, and nothing is downloaded when all are there. Run as
# root (or through sudo).
#   scripts/install-deps.sh               building, running, packaging and testing (scripts/test.sh)
#   scripts/install-deps.sh --run         only building and running (scripts/run.sh)
#   scripts/install-deps.sh --package     building and the Debian packages (scripts/package.sh)
#   scripts/install-deps.sh --list [--run | --package]   print the package names, install nothing
set -euo pipefail

# Building the programs (nodrix, nodrixctl, NodrixHelper) and running them.
RUN_PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache
  libssl-dev libsystemd-dev libcurl4-openssl-dev zlib1g-dev libmicrohttpd-dev
  libmosquitto-dev                  # the MQTT broker link
  libsqlite3-dev                    # the database copy of nodrixctl (db export, db check)
  libjs-jshash                      # the log-in page's SHA-256 script
  tzdata                            # local time of the switches
  qt6-base-dev libxss-dev           # NodrixHelper: Qt Widgets and D-Bus, X11 idle time
  fonts-liberation fonts-dejavu-core # metric-compatible stand-ins for the countdown window's fonts
  scdoc                             # the man pages
)
# Building the Debian packages (dpkg-buildpackage comes with dpkg-dev) and checking them.
PACKAGE_PACKAGES=(
  dpkg-dev debhelper fakeroot lintian
  man-db                            # man -l of the built man pages
)
# Testing and measuring on top of that.
TEST_PACKAGES=(
  clang libclang-rt-14-dev          # libFuzzer targets
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  python3 dbus-daemon
  iproute2                          # network namespaces of the peer network test (tests/e2e)
  python3-aiosmtpd openssl          # the local SMTP server and TLS certificates of the tests
  python3-oauthlib                  # the fake Twitter API of the tests checks signatures
  mosquitto mosquitto-clients       # the tests' MQTT broker (mosquitto_passwd), mosquitto_sub/_pub
  wrk nginx curl                    # web server load measurement (bench/web-load.sh)
  chromium nodejs npm               # browser tests (tests/browser); node: tests/openapi
  xvfb xauth trayer xdotool         # the helper's window and tray under a virtual display in tests
)
# Packages that come with a daemon the install must not start.
DAEMONS=(nginx mosquitto)

group=all
list_only=0
for arg in "$@"; do
  case "$arg" in
    --run) group=run ;;
    --package) group=package ;;
    --list) list_only=1 ;;
    *) echo "usage: $0 [--run | --package] [--list]" >&2; exit 2 ;;
  esac
done
PACKAGES=("${RUN_PACKAGES[@]}")
[ "$group" = run ] || PACKAGES+=("${PACKAGE_PACKAGES[@]}")
[ "$group" != all ] || PACKAGES+=("${TEST_PACKAGES[@]}")
if [ "$list_only" -eq 1 ]; then
  printf '%s\n' "${PACKAGES[@]}"
  exit 0
fi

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
# A package with a daemon (nginx, used only by the load script; mosquitto,
# which the tests start on ports of their own) must not start it: a
# policy-rc.d that refuses every start is in force during the install.
policy=/usr/sbin/policy-rc.d
own_policy=0
for daemon in "${DAEMONS[@]}"; do
  if [[ " ${missing[*]} " == *" $daemon "* ]] && [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
    $SUDO chmod 755 "$policy"
    own_policy=1
    break
  fi
done
cleanup() {
  if [ "$own_policy" -eq 1 ]; then
    $SUDO rm -f "$policy"
  fi
}
trap cleanup EXIT
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
