#!/bin/sh
# Fills build/bench-data with the files the loading bench reads, from Debian's
# assimp-testmodels and openarena-081-maps (never committed). The 3DS model
# names its JPEG textures in capitals: they are copied under those names too,
# so that every loader finds them on a file system that minds case.
set -e
cd "$(dirname "$0")/.."
out=build/bench-data
models=/usr/share/assimp/models
mkdir -p "$out/x" "$out/3ds" "$out/md2" "$out/maps"
cp -u "$models/X/Testwuson.X" "$models/X/BCN_Epileptic.X" "$models/X/fromtruespace_bin32.x" "$out/x/"
cp -u "$models/3DS/test1.3ds" "$out/3ds/"
for t in IMAGE1 IMAGE2 CWALL02; do cp -u "$models/3DS/$t.jpg" "$out/3ds/$t.jpg"; cp -u "$models/3DS/$t.jpg" "$out/3ds/$t.JPG"; done
cp -u "$models/MD2/faerie.md2" "$models/MD2/faerie2.bmp" "$out/md2/"
pk3=/usr/share/games/openarena/baseoa/pak1-maps.pk3
[ -f "$out/maps/oa_dm5.bsp" ] || unzip -q -o -j "$pk3" maps/oa_dm1.bsp maps/oa_dm5.bsp -d "$out/maps"
