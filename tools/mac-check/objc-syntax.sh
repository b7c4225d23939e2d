#!/usr/bin/env bash
# objc-syntax.sh [--self-test]
#
# Checks the Mac's platform code on a machine without a Mac's SDK: every file of
# src/platform/mac that uses Apple's frameworks is compiled for syntax and types only, as
# macOS 13 code (x86_64-apple-macos13.0, so clang's availability checks apply), the .mm
# file as Objective-C++ with ARC and blocks, warnings as errors, against the declarations
# in sdk/ beside this script. They are written from Apple's documented signatures for the
# part of Foundation, AppKit, Core Foundation, Core Services, libdispatch and libproc that
# Tandrel uses; the C and C++ libraries are the build machine's own.
#
# What it proves, and no more: the code agrees with those declarations. It cannot tell
# where a declaration differs from the real SDK, nor anything about behaviour; a macOS build
# (.github/workflows/macos.yml) settles those. A call to something sdk/ does not declare
# fails here, so the declarations grow with the code. platform/mac/Native.cpp is left out:
# it uses only Darwin's C library, which is not among the declarations.
#
# --self-test first checks the sources as they are, then that each of a list of faults,
# put into a copy of them, is caught and for the reason expected.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
CXX=${CXX_FOR_MAC_CHECK:-clang++}

# The build machine's own C and C++ header folders, in the order its compiler searches them.
host_includes() {
  "$CXX" -x c++ -std=c++20 -E -v - </dev/null 2>&1 >/dev/null |
    sed -n '/^#include <...> search starts here:/,/^End of search list./p' | sed '1d;$d' | sed 's/^ *//'
}
INCLUDES=(-isystem "$HERE/sdk")
while IFS= read -r folder; do INCLUDES+=(-isystem "$folder"); done < <(host_includes)

# The Mac target with the host's headers: Darwin's nullability spellings of __nonnull and
# __nullable would clash with glibc's attribute macros of the same names, and glibc declares
# what the C++ library needs only under _GNU_SOURCE.
FLAGS=(-target x86_64-apple-macos13.0 -std=c++20 -fsyntax-only -nostdinc -nostdinc++
  -U__nonnull -U__nullable -D_GNU_SOURCE
  -Wall -Wextra -Wno-unused-parameter -Werror -Wunguarded-availability-new -Wnullability-completeness
  "${INCLUDES[@]}")

# The files checked: Objective-C++ with ARC and blocks, or C++ (which includes the
# frameworks' C parts only).
sources() {
  local file
  for file in "$1"/src/platform/mac/*.mm "$1"/src/platform/mac/*.cpp; do
    [[ $(basename "$file") == Native.cpp ]] && continue
    echo "$file"
  done
}

# check ROOT [NAME]: compiles every source of that tree, or only the one called NAME.
check() {
  local root=$1 only=${2:-} file status=0
  while IFS= read -r file; do
    [[ -n $only && $(basename "$file") != "$only" ]] && continue
    case $file in
    *.mm) "$CXX" -x objective-c++ -fobjc-arc -fblocks "${FLAGS[@]}" -I "$root/src" "$file" || status=1 ;;
    *) "$CXX" -x c++ "${FLAGS[@]}" -I "$root/src" "$file" || status=1 ;;
    esac
  done < <(sources "$root")
  return $status
}

if [[ ${1:-} != --self-test ]]; then
  check "$ROOT"
  echo "objc-syntax: $(sources "$ROOT" | wc -l) files agree with the declarations in tools/mac-check/sdk"
  exit 0
fi

check "$ROOT" || { echo "objc-syntax: the sources themselves do not pass" >&2; exit 1; }

# Each fault: the file, what is replaced (a fixed string), with what, and a piece of the
# diagnostic that shows it was caught for that reason.
FAULTS=(
  "a misspelled selector|MacWorkspace.mm|activateWithOptions:NSApplicationActivateAllWindows|activateWithOption:NSApplicationActivateAllWindows|activateWithOption:"
  "wrong block parameters|MacWorkspace.mm|^(NSRunningApplication* _Nullable app, NSError* _Nullable error)|^(NSError* _Nullable error, NSRunningApplication* _Nullable app)|cannot initialize a parameter of type 'void (^ _Nullable)(NSRunningApplication *"
  "a missing __bridge|MacWorkspace.mm|(__bridge CFURLRef)|(CFURLRef)|requires a bridged cast"
  "the wrong argument count to LSRegisterURL|MacWorkspace.mm|fileURL(bundle, true), true)|fileURL(bundle, true))|candidate function not viable: requires 2 arguments, but 1 was provided"
  "an API newer than macOS 13|MacWorkspace.mm|activateWithOptions:NSApplicationActivateAllWindows|activateFromApplication:NSRunningApplication.currentApplication options:NSApplicationActivateAllWindows|only available on macOS 14.0 or newer"
  "a Core Foundation call with a wrong argument|MacDefaults.cpp|CFPreferencesAppSynchronize(where.get())|CFPreferencesAppSynchronize(where.get(), nullptr)|candidate function not viable: requires single argument 'applicationID', but 2 arguments were provided"
)

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
failed=0
for fault in "${FAULTS[@]}"; do
  IFS='|' read -r what file from to expected <<<"$fault"
  rm -rf "$WORK/tree"
  mkdir -p "$WORK/tree/src/platform"
  cp -R "$ROOT/src/platform/." "$WORK/tree/src/platform/"
  target=$WORK/tree/src/platform/mac/$file
  FROM=$from TO=$to perl -0pi -e 's/\Q$ENV{FROM}\E/$ENV{TO}/' "$target"
  if cmp -s "$target" "$ROOT/src/platform/mac/$file"; then
    echo "FAIL  $what: '$from' is no longer in $file; the fault must follow the source" >&2
    failed=1
    continue
  fi
  if output=$(check "$WORK/tree" "$file" 2>&1); then
    echo "FAIL  $what: not caught" >&2
    failed=1
  elif ! grep -qF -- "$expected" <<<"$output"; then
    echo "FAIL  $what: caught, but not for the reason expected ('$expected'):" >&2
    echo "$output" | grep -m3 'error:\|note:' >&2 || true
    failed=1
  else
    echo "ok    $what: $(grep -m1 -F -- "$expected" <<<"$output" | sed 's/^.*\(error\|note\): //')"
  fi
done
exit $failed
