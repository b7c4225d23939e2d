#!/usr/bin/env bash
# Builds every benchmark program (one folder per subsystem under bench/) in an optimised
# build and runs each one, then prints one table: each benchmark's headline figure and its
# ratio to its peer (libsnappy, the LevelDB library, cp -a). Extra arguments go to every
# program, e.g.
#   ./bench/run.sh --benchmark_filter=Snappy
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-bench}
JOBS=${JOBS:-$(nproc)}
source scripts/build-env.sh

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTANDREL_BENCH=ON "${BUILD_TOOLS[@]}" >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target bench/all
results=$BUILD/bench-results
rm -rf "$results"
mkdir -p "$results"
status=0
# The programs are the executables directly in bench/<subsystem>/ of the build.
while IFS= read -r program; do
  echo "== $program"
  "$program" --benchmark_out="$results/$(basename "$program").json" --benchmark_out_format=json "$@" ||
    status=1
done < <(find "$BUILD/bench" -mindepth 2 -maxdepth 2 -type f -perm -u+x | sort)
echo "== summary"
python3 bench/summary.py "$results"/*.json
exit $status
