#!/bin/bash
# Installs the Debian packages the emulator and its tests need, only those
# that are missing. Run as root (or with sudo available). --web: also what
# builds the web page; --tests: also what the tests need (the web page's
# browser test included).
set -eu
PACKAGES="build-essential cmake pkg-config libfltk1.3-dev portaudio19-dev
  libsdl2-dev libpng-dev libgtest-dev googletest libbenchmark-dev"
WEB_PACKAGES="emscripten python3"
case "${1:-}" in
--web)
    PACKAGES="$PACKAGES $WEB_PACKAGES"
    ;;
--tests)
    PACKAGES="$PACKAGES xvfb xauth xdotool x11-apps imagemagick clang libclang-rt-dev sox
      $WEB_PACKAGES chromium"
    ;;
esac
missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
echo "Installing:$missing"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing >/dev/null
