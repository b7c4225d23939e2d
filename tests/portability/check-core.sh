#!/usr/bin/env bash
# Checks that the code the Mac builds asks nothing of the system that only Linux has:
#   names    none of linux-only-names appears in src/ outside platform/linux (comments aside);
#   compile  every file that calls the system itself, outside platform/linux and platform/mac
#            (the core and the programs' entry files, not ui/ nor builder/qt/, which reach it
#            only through Qt) compiles with clang and libc++ against glibc's headers in strict
#            POSIX.1-2008 with XSI (StrictPosix.h): a GNU extension is then an undeclared name,
#            as it is on a Mac.
# Files listed in the tree's tests/portability/pending are reported without failing it.
#
# Usage: check-core.sh [--root TREE] [FILE...]
#   TREE   the source tree to check (default: this checkout)
#   FILE   check only these, as paths from TREE's top (default: all)
# Prints one line per finding, then the compiler's errors; exits 1 when there is any.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
if [[ ${1:-} == --root ]]; then
  ROOT=$(cd "$2" && pwd)
  shift 2
fi
JOBS=${JOBS:-$(nproc)}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$ROOT"

# The files each half looks at: those named, or all.
if (($#)); then
  printf '%s\n' "$@" >"$WORK/named"
else
  find src \( -name '*.cpp' -o -name '*.h' -o -name '*.mm' -o -name '*.m' \) | sort >"$WORK/named"
fi
grep -v '^src/platform/linux/' "$WORK/named" >"$WORK/scanned" || true
grep -E '\.cpp$' "$WORK/scanned" | grep -vE '^src/(platform/mac|ui|builder/qt)/' >"$WORK/compiled" || true
# The tree's own list of files still to move.
grep -svE '^(#|$)' tests/portability/pending >"$WORK/pending" || true

# names: FILE:LINE: “TEXT” is Linux only (WHAT TO USE).
scan() {
  [[ -s $WORK/scanned ]] || return 0
  awk -F'\t' '
    FNR == NR { if ($0 !~ /^#/ && NF == 2) { pattern[++n] = $1; instead[n] = $2 } next }
    {
      line = $0
      sub(/(^|[ \t])\/\/.*$/, "", line) # a comment may name what is not used
      for (i = 1; i <= n; i++)
        if (match(line, "(^|[^A-Za-z0-9_])" pattern[i] "([^A-Za-z0-9_]|$)")) {
          text = substr(line, RSTART, RLENGTH)
          match(text, pattern[i]) # the name without what bounds it
          printf "%s:%d: “%s” is Linux only (%s).\n", FILENAME, FNR, substr(text, RSTART, RLENGTH), instead[i]
        }
    }' "$HERE/linux-only-names" $(cat "$WORK/scanned")
}
scan >"$WORK/names.out"

# compile: one log per file, marked .ok when the compile passed; a file without the mark
# fails, whatever stopped it. The flags go to the compiler in response files, which the
# parallel shells share. StrictPosix.h comes first, inside a precompiled header that also
# holds the heaviest headers most files read (a fifth of the time saved).
FLAGS=(-std=c++20 -stdlib=libc++ -fPIC
  -U_GNU_SOURCE -D_POSIX_C_SOURCE=200809L -D_XOPEN_SOURCE=700
  -Wall -Wextra -Wno-unused-parameter -Werror -Isrc
  $(pkg-config --cflags libplist-2.0 icu-uc icu-i18n) -DTANDREL_VERSION=\"0\")
printf '#include "%s"\n' "$HERE/StrictPosix.h" >"$WORK/first.h"
printf '#include <%s>\n' algorithm chrono filesystem functional map memory optional set string \
  string_view vector nlohmann/json.hpp >>"$WORK/first.h"
clang++ "${FLAGS[@]}" -x c++-header "$WORK/first.h" -o "$WORK/first.h.pch"
printf '%q\n' "${FLAGS[@]}" -fsyntax-only -include-pch "$WORK/first.h.pch" >"$WORK/core.rsp"
# Only the programs' entry files include Qt; its headers take the strict mode as they are.
printf '%q\n' $(pkg-config --cflags Qt6Widgets Qt6Gui) >"$WORK/qt.rsp"
mkdir "$WORK/logs"
export WORK
xargs -a "$WORK/compiled" -P "$JOBS" -I{} bash -c '
  log=$WORK/logs/${1//\//_}
  qt=()
  if grep -q "^#include <Q" "$1"; then qt=("@$WORK/qt.rsp"); fi
  if clang++ "@$WORK/core.rsp" "${qt[@]}" "$1" >"$log" 2>&1; then mv "$log" "$log.ok"; fi' _ {} || true

# Findings by file; a pending file's are shown apart and do not count.
failed=0
pending_found=()
while read -r file; do
  log=$WORK/logs/${file//\//_}
  found=$(awk -v at="$file:" 'index($0, at) == 1' "$WORK/names.out")
  if grep -qxF "$file" "$WORK/compiled" && [[ ! -f $log.ok ]]; then
    found+=$'\n'"$file: does not compile without glibc's extensions:"$'\n'"$(cat "$log" 2>/dev/null)"
  fi
  found=${found#$'\n'}
  if grep -qxF "$file" "$WORK/pending"; then
    if [[ -n $found ]]; then
      pending_found+=("$file")
      echo "Still to move behind platform/Native.h (listed in tests/portability/pending):"
      sed 's/^/    /' <<<"$found"
    elif [[ -f $log.ok ]]; then
      echo "$file: checks clean now; take it off tests/portability/pending."
      failed=1
    fi
  elif [[ -n $found ]]; then
    echo "$found"
    failed=1
  fi
done < <(sort -u "$WORK/scanned")

scanned=$(wc -l <"$WORK/scanned")
compiled=$(wc -l <"$WORK/compiled")
if ((failed)); then
  echo "The code the Mac builds uses what only Linux has (files read: $scanned, compiled: $compiled)."
  exit 1
fi
echo "Portable (files read: $scanned, compiled in strict POSIX: $compiled${pending_found:+, still to move: ${#pending_found[@]}})."
