#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Zentrope need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # tool chain
  g++ cmake ninja-build pkg-config git ca-certificates
  # libraries
  libgtk-3-dev libwebkit2gtk-4.1-dev nlohmann-json3-dev libcurl4-openssl-dev
  libicu-dev libcpp-httplib-dev googletest libgtest-dev libgmock-dev libbenchmark-dev libgstreamer1.0-dev
  libegl-dev libgles-dev
  # programs the app and its tests run
  ffmpeg chromium xvfb xauth dbus dbus-x11 webkit2gtk-driver xdotool iproute2
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  fonts-dejavu-core
  # remaking the built-in templates' sounds (scripts/template-sounds.sh)
  sox
)

# A Node.js from elsewhere (for example a newer one) already brings npm; only a machine
# without it gets Debian's pair. The project's own Node.js 22 comes from scripts/setup-node.sh.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -gt 0 ] || exit 0

sudo=""
if [ "$(id -u)" != 0 ]; then
  # A Debian installed with a root password gives its first user no sudo: that user installs
  # the packages as root with su and the rest as themselves, never building as root.
  if ! command -v sudo >/dev/null 2>&1; then
    self="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")"
    echo "Installing Debian's packages needs root, and sudo is not installed. Install them as root:" >&2
    echo "  su -c 'bash $(printf '%q' "$self")'" >&2
    echo "then run this command again as yourself." >&2
    exit 1
  fi
  sudo="sudo"
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
