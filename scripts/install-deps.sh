#!/bin/sh
# Installs everything the build, the tests and the benchmarks need, on Debian 12;
# with "fuzz", also clang with its i386 sanitizer and libFuzzer run-times and
# the packages whose files seed the fuzz targets (models, levels, sounds).
# Only what is missing is installed, so a second run returns at once.
set -e

PACKAGES="
  build-essential g++-multilib gcc-multilib cmake ninja-build pkg-config
  googletest
  libsdl2-dev:i386 libsdl2-gfx-dev:i386 libsdl2-ttf-dev:i386
  libfreetype-dev:i386 libfontconfig-dev:i386
  libfreeimage-dev:i386
  libvorbis-dev:i386 libogg-dev:i386 libmpg123-dev:i386 libxmp-dev:i386 libmp3lame-dev:i386
  libwildmidi-dev:i386 libwildmidi-config freepats
  libgl-dev:i386 libgl1-mesa-dri:i386 libglx-mesa0:i386 libosmesa6-dev:i386
  libavformat-dev:i386 libavcodec-dev:i386 libswscale-dev:i386
  fonts-dejavu-core fonts-liberation
  xvfb xdotool x11-apps x11-utils imagemagick
  xfonts-base
"
if [ "${1:-}" = fuzz ]; then
  PACKAGES="$PACKAGES
  clang libclang-rt-14-dev unzip
  assimp-testmodels openarena-081-maps sound-theme-freedesktop
"
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends $missing
