#!/bin/sh
# ./build.sh run            install what is missing, build the run-time, the tools and the
#                           carried program (not the tests), run the carried program
# ./build.sh test           install what is missing, build, run the test suite
# ./build.sh test-sanitize  the suite built with AddressSanitizer and UndefinedBehaviorSanitizer
# ./build.sh bench          build and run the benchmarks
# ./build.sh fuzz [SECONDS] build the fuzz targets (clang) and run each for SECONDS
set -e
cd "$(dirname "$0")"
if [ "${1:-}" = fuzz ]; then shift; exec ./scripts/fuzz.sh "$@"; fi
./scripts/install-deps.sh "${1:-test}"
JOBS=$(nproc)

configure() { # dir, extra flags
  dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVA_WERROR=ON "$@" >/dev/null
}

case "${1:-test}" in
  run)
    configure build
    cmake --build build -j"$JOBS" --target torva-runtime torvart tvbind tvmodc bind_quenfel
    shift
    exec ./build/quenfel "$@"
    ;;
  test)
    configure build
    cmake --build build -j"$JOBS"
    cd build && ctest --output-on-failure -j"$JOBS"
    ;;
  test-sanitize)
    configure build-san -DTORVA_SANITIZE=ON
    cmake --build build-san -j"$JOBS"
    cd build-san && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j"$JOBS" -LE nosanitize
    ;;
  bench)
    ./scripts/install-deps.sh bench
    ./scripts/bench-data.sh
    configure build -DCMAKE_BUILD_TYPE=Release
    cmake --build build -j"$JOBS"
    for b in build/bench/bench_*; do [ -x "$b" ] && "$b"; done
    ;;
  *) echo "usage: $0 run|test|test-sanitize|bench|fuzz [SECONDS]" >&2; exit 2 ;;
esac
