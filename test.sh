#!/usr/bin/env bash
# Installs what is missing, builds Tandrel and runs every test:
#   1. the full build (libraries, app, tandrelctl, macsim) and all CTest tests;
#   2. the unit tests again under AddressSanitizer + UndefinedBehaviorSanitizer;
#   3. each libFuzzer target for a short, bounded time on its seed corpus.
# Exits non-zero on the first failure.
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}

./scripts/deps.sh

export QT_QPA_PLATFORM=offscreen
export CTEST_OUTPUT_ON_FAILURE=1

echo "== build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$JOBS"
echo "== tests"
ctest --test-dir build -j "$JOBS" --timeout 300

echo "== sanitizer build (ASan + UBSan)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTANDREL_SANITIZE=ON -DTANDREL_UNIT_ONLY=ON >/dev/null
cmake --build build-asan -j "$JOBS"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$JOBS" -L unit --timeout 600

if ls fuzz/*/CMakeLists.txt >/dev/null 2>&1; then
  echo "== fuzzing"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTANDREL_FUZZ=ON -DTANDREL_UNIT_ONLY=ON -DTANDREL_BENCH=OFF >/dev/null
  cmake --build build-fuzz -j "$JOBS" --target fuzz_all
  ctest --test-dir build-fuzz -L fuzz --timeout 300
fi

echo "All tests passed."
