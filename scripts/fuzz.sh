#!/bin/bash
# Builds the fuzz targets of tests/fuzz with clang (build-fuzz/), writes their
# seed corpora and runs every target for SECONDS (default one hour), FUZZ_JOBS
# at a time (default half the cores), then prints each target's executions,
# coverage and findings. Exits non-zero when any target found something.
#
# Seeds: the tests' fixture writers (fuzz_seeds) and real files of Debian
# packages installed for this only. Each target's corpus grows in
# build-fuzz/corpus/<target>; findings land in build-fuzz/findings/<target>/
# and logs in build-fuzz/logs/. FUZZ_TARGETS limits the run to some targets.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-3600}
JOBS=${FUZZ_JOBS:-$(( ($(nproc) + 1) / 2 ))}
ROOT=$PWD
OUT=$ROOT/build-fuzz

./scripts/install-deps.sh fuzz
CC=clang CXX=clang++ cmake -S . -B "$OUT" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVA_FUZZ=ON >/dev/null
cmake --build "$OUT" -j"$(nproc)"

ALL_TARGETS=$(sed -n '/^set(TORVA_FUZZ_TARGETS/,/^)/p' tests/fuzz/CMakeLists.txt | sed '1d;$d')
TARGETS=${FUZZ_TARGETS:-$ALL_TARGETS}

# ---- Seeds -------------------------------------------------------------------------

# copy_seeds TARGET MAX_BYTES FILES...: the files no larger than MAX_BYTES.
copy_seeds() {
  local target=$1 max=$2
  shift 2
  mkdir -p "$OUT/seeds/$target"
  for f in "$@"; do
    [ -f "$f" ] && [ "$(stat -c %s "$f")" -le "$max" ] && cp "$f" "$OUT/seeds/$target/pkg_$(basename "$f")"
  done
  return 0
}

rm -rf "$OUT/seeds"
ASAN_OPTIONS=detect_leaks=0 "$OUT/tests/fuzz/fuzz_seeds" "$OUT/seeds" "$ROOT/build/modules"
shopt -s nullglob nocaseglob
MODELS=/usr/share/assimp/models
copy_seeds x_file 400000 $MODELS/X/*.x
copy_seeds model_3ds 400000 $MODELS/3DS/*.3ds
copy_seeds md2_file 400000 $MODELS/MD2/*.md2
copy_seeds image_file 262144 $MODELS/*/*.bmp $MODELS/*/*.png $MODELS/*/*.jpg $MODELS/*/*.tga $MODELS/*/*.dds
copy_seeds heightmap 65536 $MODELS/*/*.bmp $MODELS/*/*.png $MODELS/*/*.jpg
copy_seeds font_file 2048 /usr/share/fonts/X11/misc/*.pcf.gz
copy_seeds font_file 400000 /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf \
  /usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf
copy_seeds sound_file 65536 /usr/share/sounds/freedesktop/stereo/*.oga
shopt -u nocaseglob
# The three smallest levels of the game's maps.
PK3=/usr/share/games/openarena/baseoa/pak1-maps.pk3
if [ -f "$PK3" ]; then
  mkdir -p "$OUT/seeds/bsp_level"
  for m in $(unzip -l "$PK3" 'maps/*.bsp' | awk '$4 ~ /\.bsp$/ {print $1, $4}' | sort -n | head -3 | cut -d' ' -f2); do
    unzip -p "$PK3" "$m" > "$OUT/seeds/bsp_level/pkg_$(basename "$m")"
  done
fi

# ---- Runs --------------------------------------------------------------------------

run_target() {
  local t=$1 dict="$ROOT/tests/fuzz/dictionaries/$1.dict"
  mkdir -p "$OUT/corpus/$t" "$OUT/findings/$t" "$OUT/logs" "$OUT/work/$t" "$OUT/seeds/$t" \
    "$ROOT/tests/fuzz/regressions/$t"
  cd "$OUT/work/$t"
  # A per-input time limit (images at the largest size allowed take tens of
  # seconds under the sanitizers), and a memory limit a real 32-bit process has.
  SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
  LSAN_OPTIONS=suppressions=$ROOT/tests/fuzz/lsan.supp \
  ASAN_OPTIONS=allocator_may_return_null=1 \
    "$OUT/tests/fuzz/fuzz_$t" "$OUT/corpus/$t" "$OUT/seeds/$t" "$ROOT/tests/fuzz/regressions/$t" \
      -max_total_time="$SECONDS_EACH" -timeout=60 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$OUT/findings/$t/" $( [ -f "$dict" ] && echo "-dict=$dict" ) \
      > "$OUT/logs/$t.log" 2>&1 || true
}
export -f run_target
export ROOT OUT SECONDS_EACH
echo "fuzzing $(echo $TARGETS | wc -w) targets for ${SECONDS_EACH}s each, $JOBS at a time (logs in $OUT/logs)"
printf '%s\n' $TARGETS | xargs -P "$JOBS" -I{} bash -c 'run_target {}'

# ---- Report ------------------------------------------------------------------------

failed=0
printf '%-20s %12s %8s %8s  %s\n' target executions cov ft findings
for t in $TARGETS; do
  log=$OUT/logs/$t.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1 || true)
  found=$(find "$OUT/findings/$t" -type f ! -name 'slow-unit-*' | wc -l)
  [ -z "$runs" ] && found=$((found + 1)) # it did not finish: a crash before the first stats
  [ "$found" -gt 0 ] && failed=$((failed + 1))
  printf '%-20s %12s %8s %8s  %s\n' "$t" "${runs:-?}" "$(echo "$cov" | awk '{print $2}')" \
    "$(echo "$cov" | awk '{print $4}')" "$found"
done
total=$(echo $TARGETS | wc -w)
echo "fuzz: $((total - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
