#!/usr/bin/env bash
# Installs what is missing, builds Tandrel once and runs every test:
#   format every C++ file as .clang-format writes it;
#   mac    the Mac's checks, which need no Mac: the code the Mac builds calls nothing only
#          Linux has (tests/portability), and the Objective-C++ of platform/mac agrees with
#          the declarations of the Mac's SDK it uses (tools/mac-check);
#   build  one clang build (build-test/) with AddressSanitizer, UndefinedBehaviorSanitizer and
#          libFuzzer's instrumentation, warnings as errors, no benchmarks;
#   tests  every CTest test (unit, ui and e2e) under the sanitizers;
#   fuzz   every libFuzzer target of that build, side by side, for FUZZ_SECONDS (default 30);
#   core   the Qt-free core and its unit tests again with clang and libc++ (build-core/).
# Ends with one line per stage and its time; stops at the first stage that fails.
# `./test.sh mac` runs the Mac's checks alone (after installing what is missing).
set -euo pipefail
cd "$(dirname "$0")"
case ${1:-} in
  "" | mac) ;;
  *)
    echo "usage: ./test.sh [mac]" >&2
    exit 2
    ;;
esac
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}
export FUZZ_SECONDS=${FUZZ_SECONDS:-30}
export QT_QPA_PLATFORM=offscreen
export CTEST_OUTPUT_ON_FAILURE=1

TIMES=$(mktemp)
STARTED=$SECONDS
# m:ss of a number of seconds.
clock() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }
# CPU: the CPU seconds used so far by the programs this shell has waited for. On a shared
# machine the wall time grows with the load, this much less.
cpu() {
  times >"$TIMES.cpu" # `times` in this very shell: a pipe or $(...) would ask a subshell
  CPU=$(awk 'NR == 2 { for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); s += t[1] * 60 + t[2] } }
             END { printf "%d", s }' "$TIMES.cpu")
}
summary() {
  local status=$?
  echo "== summary (wall time, CPU time)"
  cat "$TIMES"
  cpu
  printf '%-8s %8s  %8s  %s\n' total "$(clock $((SECONDS - STARTED)))" "$(clock "$CPU")" \
    "$( ((status == 0)) && echo "all passed" || echo FAILED)"
  rm -f "$TIMES" "$TIMES.cpu"
}
trap summary EXIT

# stage NAME COMMAND...: runs COMMAND (stopping at its first failing line), records its
# wall and CPU time, and ends the script when it fails. Adding a stage is one line below.
stage() {
  local name=$1 start=$SECONDS cpu0 status=0
  cpu
  cpu0=$CPU
  shift
  echo "== $name"
  set +e
  (set -e; "$@")
  status=$?
  set -e
  cpu
  printf '%-8s %8s  %8s  %s\n' "$name" "$(clock $((SECONDS - start)))" "$(clock $((CPU - cpu0)))" \
    "$( ((status == 0)) && echo ok || echo "FAILED ($status)")" >>"$TIMES"
  if ((status)); then exit "$status"; fi
}

# Every C++ file as the project's .clang-format writes it.
format() {
  git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
}

# The Mac's checks: the portability of what the Mac builds, and that the check catches
# what it is for.
mac() {
  tests/portability/check-core.sh
  tests/portability/check-core-test.sh
  tools/mac-check/objc-syntax.sh --self-test
}

# The Qt-free core and its unit tests built a second way: clang with libc++, as on a Mac,
# warnings as errors. No Qt is found at all, so a core file that needs it fails here.
core() {
  CC=clang CXX=clang++ cmake -S . -B build-core -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 \
    -DTANDREL_CORE_ONLY=ON -DTANDREL_WERROR=ON -DTANDREL_PCH=ON \
    -DCMAKE_CXX_FLAGS=-stdlib=libc++ \
    "${BUILD_TOOLS[@]}" >/dev/null
  cmake --build build-core -j "$JOBS"
  ctest --test-dir build-core -L unit -j "$JOBS" --timeout 300
}

build() {
  CC=clang CXX=clang++ cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" \
    -DTANDREL_SANITIZE=ON -DTANDREL_FUZZ=ON -DTANDREL_BENCH=OFF -DTANDREL_WERROR=ON -DTANDREL_PCH=ON \
    -DTANDREL_TEST_FLAGS=-O0 \
    "${BUILD_TOOLS[@]}" >/dev/null
  cmake --build build-test -j "$JOBS"
}

tests() {
  # Every program a test starts (tandrelctl, Tandrel, macsim) is instrumented too: stop at
  # the first fault, and leave the font library's process-lifetime caches out of the leak report.
  export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS=suppressions=$ROOT/tests/lsan-qt.supp:print_suppressions=0
  ctest --test-dir build-test -LE fuzz -j "$JOBS" --timeout 300
}

fuzz() {
  local count
  count=$(ctest --test-dir build-test -L fuzz -N | sed -n 's/^Total Tests: //p')
  ctest --test-dir build-test -L fuzz -j "$count" --timeout $((FUZZ_SECONDS + 120))
}

stage deps ./scripts/deps.sh
if [[ ${1:-} == mac ]]; then
  stage mac mac
  exit 0
fi
# After deps: ccache and lld, when just installed, serve this run too.
source scripts/build-env.sh
stage format format
stage mac mac
stage build build
stage tests tests
stage fuzz fuzz
stage core core
