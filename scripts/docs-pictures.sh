#!/usr/bin/env bash
# Renews the pictures in docs/ from the built Tandrel, on the demo Mac laid out where a
# Mac keeps things (/Applications, /Users/alex), so no build-machine path shows in them.
#
# That layout is made in a private copy-on-write view of this machine's root (a mount
# namespace with an overlay over /), which disappears when the script ends: nothing
# outside docs/ is written. Needs root (unshare, mount, chroot), Xvfb and a built tree:
#   cmake --build build --target Tandrel macsim_all && sudo scripts/docs-pictures.sh
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${BUILD:-$ROOT/build}
[[ -x $BUILD/src/app/Tandrel && -x $BUILD/macsim/macsim ]] || { echo "Build Tandrel and macsim_all first." >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (apt-get install xvfb)." >&2; exit 1; }

SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT

unshare --mount --propagation private bash -s "$ROOT" "$BUILD" "$SCRATCH" <<'INSIDE'
set -euo pipefail
ROOT=$1 BUILD=$2 SCRATCH=$3
NEW=$SCRATCH/root
mkdir -p "$SCRATCH/upper" "$SCRATCH/work" "$NEW"
mount -t overlay overlay -o "lowerdir=/,upperdir=$SCRATCH/upper,workdir=$SCRATCH/work" "$NEW"
for dir in /proc /sys /dev; do mount --rbind "$dir" "$NEW$dir"; done
mount -t tmpfs tmpfs "$NEW/tmp"
mount --bind "$ROOT/docs" "$NEW$ROOT/docs" # the only place written for real

chroot "$NEW" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/Users/alex USER=alex LANG=C.UTF-8 \
  BUILD="$BUILD" ROOT="$ROOT" bash -s <<'MAC'
set -euo pipefail
TANDREL=$BUILD/src/app/Tandrel
MACSIM=$BUILD/macsim/macsim
"$MACSIM" setup / /Users/alex --demo >/dev/null
for conf in /Users/alex/.tandrel/*/profile.conf; do
  grep -qx 'SOURCE=managed' "$conf" || continue
  folder=$(dirname "$conf"); slug=$(basename "$folder")
  name=$(sed -n 's/^NAME=//p' "$conf" | tail -1)
  color=$(sed -n 's/^COLOR=//p' "$conf" | tail -1)
  "$TANDREL" --apply-icon "$folder/Claude-$slug.app" "$name" "$color"
  /usr/bin/codesign --force --sign - --preserve-metadata=entitlements "$folder/Claude-$slug.app" >/dev/null
done
picture() { # file sheet profile
  TANDREL_SCREENSHOT=$ROOT/docs/$1 TANDREL_SCREENSHOT_SHEET=$2 TANDREL_SCREENSHOT_PROFILE=$3 \
    xvfb-run -a -s "-screen 0 1280x900x24" "$TANDREL" >/dev/null
  echo "docs/$1"
}
picture main.png "" work
picture new.png new ""
picture sync.png sync work
picture menu.png menu work
# A profile whose data folder went missing: the pane shows its size and offers a repair.
rm -rf /Users/alex/.tandrel/client-x/data
picture health.png "" client-x
# Claude updates: launching Work rebuilds its copy first, under the busy overlay.
"$MACSIM" set-version / 1.1.0 >/dev/null
picture busy.png busy work
# The launch goes on after the picture: end the copy it may have started.
for exe in /proc/[0-9]*/exe; do
  case $(readlink "$exe" 2>/dev/null) in
  /Users/alex/*) pid=${exe#/proc/}; kill "${pid%/exe}" 2>/dev/null || true ;;
  esac
done
MAC
INSIDE
