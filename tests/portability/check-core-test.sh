#!/usr/bin/env bash
# Shows that check-core.sh catches what it is there for: each case plants one fault in a
# copy of the tree, checks that file, and expects the check's verdict and its words.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
COPY=$(mktemp -d)
trap 'rm -rf "$COPY"' EXIT
cp -r "$ROOT/src" "$COPY/src"
mkdir -p "$COPY/tests/portability"

# name | file | lines added at its end, \n between them | pending list | status | what the
# output must hold, extended regular expressions separated by ";"
CASES=(
  'an untouched file passes|src/platform/Process.cpp|||0|^Portable'
  'pipe2 in the process module|src/platform/Process.cpp|#include <fcntl.h>\n#include <unistd.h>\nint planted(int* fds) { return ::pipe2(fds, O_CLOEXEC); }||1|^src/platform/Process.cpp:[0-9]+: “pipe2” is Linux only;^src/platform/Process.cpp:[0-9]+:[0-9]+: error: .*pipe2'
  'st_mtim in the file stamp|src/platform/FileStamp.cpp|#include <sys/stat.h>\nlong planted(const struct stat& st) { return st.st_mtim.tv_sec; }||1|^src/platform/FileStamp.cpp:[0-9]+: “st_mtim” is Linux only \(Native::modified'
  'a GNU call the list does not name|src/model/Paths.cpp|#include <unistd.h>\nchar* planted() { return ::get_current_dir_name(); }||1|^src/model/Paths.cpp:[0-9]+:[0-9]+: error: .*get_current_dir_name'
  'the Linux workspace asked for by name|src/ctl/Session.cpp|#include "platform/linux/LinuxWorkspace.h"||1|^src/ctl/Session.cpp:[0-9]+: “platform/linux/LinuxWorkspace.h” is Linux only'
  'a Linux branch in the core|src/sync/Sync.cpp|#ifdef __linux__\n#endif||1|^src/sync/Sync.cpp:[0-9]+: “__linux__” is Linux only'
  '/proc in an entry file that includes Qt|src/app/EntryModes.cpp|const char* planted = "/proc/self/exe";||1|^src/app/EntryModes.cpp:[0-9]+: “/proc” is Linux only'
  'a name only in a comment passes|src/platform/Process.cpp|// Linux has pipe2; the Mac does not.||0|^Portable'
  'a pending file is reported, not failed|src/platform/Process.cpp|#include <unistd.h>\nint planted(int* fds) { return ::pipe2(fds, 0); }|src/platform/Process.cpp|0|^Still to move;^    src/platform/Process.cpp:[0-9]+: “pipe2”;still to move: 1'
  'a pending file that checks clean fails|src/platform/Process.cpp||src/platform/Process.cpp|1|^src/platform/Process.cpp: checks clean now; take it off'
)

failures=0
for row in "${CASES[@]}"; do
  IFS='|' read -r name file added pending status expected <<<"$row"
  cp "$ROOT/$file" "$COPY/$file"
  [[ -n $added ]] && printf '\n%b\n' "$added" >>"$COPY/$file"
  printf '%s\n' $pending >"$COPY/tests/portability/pending"
  set +e
  output=$("$HERE/check-core.sh" --root "$COPY" "$file" 2>&1)
  got=$?
  set -e
  problems=()
  ((got == status)) || problems+=("exit status $got, expected $status")
  IFS=';' read -ra patterns <<<"$expected"
  for pattern in "${patterns[@]}"; do
    grep -qE -- "$pattern" <<<"$output" || problems+=("no line matches /$pattern/")
  done
  if ((${#problems[@]})); then
    failures=$((failures + 1))
    echo "FAILED: $name"
    printf '  %s\n' "${problems[@]}"
    sed 's/^/  | /' <<<"$output"
  else
    echo "ok: $name"
  fi
  cp "$ROOT/$file" "$COPY/$file"
done

if ((failures)); then
  echo "$failures of ${#CASES[@]} cases failed."
  exit 1
fi
echo "All ${#CASES[@]} cases passed."
