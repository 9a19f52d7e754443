#!/usr/bin/env bash
# Installs the Debian packages HangGuard needs. Safe to run again: packages already present are
# left alone.
#   install-deps.sh         everything: building, running, testing, fuzzing, the package
#   install-deps.sh --run   only what building and running the program need
set -euo pipefail

run_packages=(
  # build
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-l10n-tools
  libhidapi-dev libudev-dev libsystemd-dev libxcb1-dev libglib2.0-dev
  # run (libqt6svg6: Qt's SVG image plugin, which also draws the build's pictures)
  libqt6widgets6 libqt6dbus6 libqt6svg6 libhidapi-hidraw0 dbus qt6-translations-l10n
)
test_packages=(
  # test and benchmark libraries, clang and its sanitizer and fuzzer runtimes
  clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev
  # tests
  umockdev libumockdev-dev python3-dbusmock dbus-daemon libglib2.0-bin libglib2.0-dev
  xvfb xauth x11-utils imagemagick fonts-dejavu-core trayer openbox iproute2 procps
  xdotool wmctrl desktop-file-utils appstream
  # a platform off X11 whose theme asks the bus for a StatusNotifierItem host, as Wayland's does
  qt6-gtk-platformtheme
  # the metrics file: promtool and a real node_exporter to scrape it
  prometheus prometheus-node-exporter
  # the unit's sandbox: the service's system calls (systemd-analyze comes with systemd)
  strace systemd
  # benchmarks: the X watcher (MapNotify, Damage)
  libxcb1-dev libxcb-damage0-dev
  # the Debian packages (dpkg-buildpackage, debhelper) and their checks; the container test:
  # a Debian 12 tree made by debootstrap, booted by systemd-nspawn
  dpkg-dev debhelper lintian debootstrap systemd-container
)

case "${1:-}" in
  --run) packages=("${run_packages[@]}") ;;
  "") packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: install-deps.sh [--run]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install-deps: needs root or sudo to install: ${missing[*]}" >&2
    exit 1
  fi
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
