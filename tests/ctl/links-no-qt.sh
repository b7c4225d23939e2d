#!/bin/sh
# links-no-qt.sh PROGRAM: fails, naming them, when PROGRAM loads any Qt library, directly
# or through another library (every library the loader would load is looked at).
set -eu
program=$1
[ -f "$program" ] || { echo "No program at $program." >&2; exit 2; }
if command -v otool >/dev/null 2>&1; then
  libraries=$(otool -L "$program" | tail -n +2)
else
  libraries=$(ldd "$program")
fi
qt=$(printf '%s\n' "$libraries" | grep -E '(libQt[0-9]|Qt[A-Za-z]*\.framework)' || true)
if [ -n "$qt" ]; then
  echo "$program loads Qt:" >&2
  printf '%s\n' "$qt" >&2
  exit 1
fi
echo "$program loads no Qt."
