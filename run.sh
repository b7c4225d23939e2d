#!/usr/bin/env bash
# Installs what is missing, builds Tandrel and opens it on a simulated Mac.
set -euo pipefail
cd "$(dirname "$0")"
JOBS=${JOBS:-$(nproc)}

./scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$JOBS"

echo "Built. The window arrives with the user-interface work; run ./test.sh for the tests."
