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
  libfreeimage-dev:i386 libjpeg62-turbo-dev:i386 zlib1g-dev:i386
  libvorbis-dev:i386 libogg-dev:i386 libmpg123-dev:i386 libxmp-dev:i386 libmp3lame-dev:i386
  libwildmidi-dev:i386 libwildmidi-config freepats
  libgl-dev:i386 libgl1-mesa-dri:i386 libglx-mesa0:i386 libosmesa6-dev:i386 libegl-dev:i386 libegl-mesa0:i386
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

# The peers and data the benchmarks measure against, installed by
# "install-deps.sh bench" only.
BENCH_PACKAGES="
  libsdl2-mixer-dev:i386 vorbis-tools
  libirrlicht-dev:i386 libassimp-dev:i386 assimp-testmodels openarena-081-maps unzip
  openarena-081-textures
"
if [ "${1:-}" = bench ]; then PACKAGES="$PACKAGES $BENCH_PACKAGES"; fi

# Test data that some tests use when it is there and skip otherwise; a machine
# whose package lists lack it still builds and tests.
OPTIONAL_PACKAGES="
  assimp-testmodels
"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing=""
for p in $PACKAGES; do
  installed "$p" || missing="$missing $p"
done
missing_optional=""
for p in $OPTIONAL_PACKAGES; do
  installed "$p" || missing_optional="$missing_optional $p"
done
[ -z "$missing$missing_optional" ] && exit 0

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
[ -z "$missing" ] || $SUDO apt-get install -y -qq --no-install-recommends $missing
for p in $missing_optional; do
  $SUDO apt-get install -y -qq --no-install-recommends "$p" || echo "optional test data $p not installed" >&2
done
