#!/usr/bin/env bash
# Installs what is missing, builds Tandrel and opens it on a simulated Mac.
#
# Only what runs here is built (Tandrel, tandrelctl and the simulated Mac's programs), in an
# optimised build of its own: build-run/. The tests build elsewhere (test.sh).
# The simulated Mac (build-run/demo-mac: a Mac root with Claude.app and the stand-in tools,
# and a home folder with sample profiles) is laid out on the first run and kept afterwards,
# so profiles made in the window survive; TANDREL_DEMO_RESET=1 lays it out afresh.
# Without a display the window runs on a virtual one (Xvfb); its picture is saved as a PNG
# whose path is printed (TANDREL_SCREENSHOT chooses the file).
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}
BUILD=$ROOT/build-run

./scripts/deps.sh
source scripts/build-env.sh
# Once configured, the build itself notices changed CMake files and configures again.
if [[ ! -f $BUILD/build.ninja ]]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTANDREL_BENCH=OFF -DTANDREL_PCH=ON \
    "${BUILD_TOOLS[@]}" >/dev/null
fi
cmake --build "$BUILD" -j "$JOBS" --target Tandrel tandrelctl macsim_all

TANDREL=$BUILD/src/app/Tandrel
MAC=$BUILD/demo-mac
if [[ ${TANDREL_DEMO_RESET:-0} == 1 ]]; then rm -rf "$MAC"; fi
if [[ ! -f $MAC/.laid-out ]]; then
  rm -rf "$MAC"
  "$BUILD/macsim/macsim" setup "$MAC/root" "$MAC/home" --demo
  # Badge the sample copies with their letter and colour, as building them would have.
  for conf in "$MAC"/home/.tandrel/*/profile.conf; do
    grep -qx 'SOURCE=managed' "$conf" || continue
    folder=$(dirname "$conf"); slug=$(basename "$folder")
    name=$(sed -n 's/^NAME=//p' "$conf" | tail -1)
    color=$(sed -n 's/^COLOR=//p' "$conf" | tail -1)
    HOME=$MAC/home TANDREL_SYSROOT=$MAC/root \
      "$TANDREL" --apply-icon "$folder/Claude-$slug.app" "$name" "$color"
    # and sign them again, so the new icon is part of a signature that holds.
    "$MAC/root/usr/bin/codesign" --force --sign - --preserve-metadata=entitlements \
      "$folder/Claude-$slug.app" >/dev/null
  done
  touch "$MAC/.laid-out"
fi

export HOME=$MAC/home
export TANDREL_SYSROOT=$MAC/root
echo "Simulated Mac: $MAC (home: $HOME, Mac root: $TANDREL_SYSROOT)"

if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]] && [[ -z ${TANDREL_SCREENSHOT:-} ]]; then
  exec "$TANDREL"
fi

# No display: draw the window on a virtual one and keep a picture of it.
export TANDREL_SCREENSHOT=${TANDREL_SCREENSHOT:-$BUILD/tandrel-window.png}
if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
  "$TANDREL" >/dev/null
else
  xvfb-run -a -s "-screen 0 1280x900x24" "$TANDREL" >/dev/null
fi
echo "Screenshot of the window: $TANDREL_SCREENSHOT"
