#!/usr/bin/env bash
# Builds every benchmark program (bench/<subsystem>/, executables named bench_*) in an
# optimised build and runs each one. Extra arguments go to every program, e.g.
#   ./bench/run.sh --benchmark_filter=Snappy
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-bench}
JOBS=${JOBS:-$(nproc)}

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTANDREL_BENCH=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target bench/all
status=0
while IFS= read -r program; do
  echo "== $program"
  "$program" "$@" || status=1
done < <(find "$BUILD/bench" -type f -perm -u+x -name 'bench_*' | sort)
exit $status
