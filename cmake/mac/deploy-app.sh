#!/bin/sh
# deploy-app.sh BUILT_APP TANDRELCTL OFFSCREEN_PLUGIN MACDEPLOYQT DIST
#
# Makes DIST/Tandrel.app, the bundle users get, from the build's Tandrel.app (which stays
# as it is, for the next build): tandrelctl beside Tandrel in Contents/MacOS, with the
# offscreen platform plugin Tandrel's drawing modes use (tandrelctl has Tandrel draw its
# icons); Qt and the other libraries brought in by
# macdeployqt; everything signed ad hoc from the inside out and the whole verified.
set -eu
built=$1 ctl=$2 offscreen=$3 macdeployqt=$4 dist=$5
app=$dist/Tandrel.app
plugin=$app/Contents/PlugIns/platforms/$(basename "$offscreen")

rm -rf "$app"
mkdir -p "$dist"
ditto "$built" "$app"
ditto "$ctl" "$app/Contents/MacOS/tandrelctl"
# macdeployqt brings only the cocoa platform plugin; the offscreen one goes in first and is
# handed to it like an executable, so its libraries are deployed and its references to
# them rewritten as the others' are.
mkdir -p "$(dirname "$plugin")"
ditto "$offscreen" "$plugin"
"$macdeployqt" "$app" -always-overwrite "-executable=$app/Contents/MacOS/tandrelctl" "-executable=$plugin"

# Extended attributes (quarantine, Finder information) have no place in a signed bundle.
xattr -cr "$app"
# Inside out, never --deep (which signs in no set order and passes over what it does not
# take for code): libraries and plugins, the frameworks around them, the helper, the app.
# find fails when a codesign it runs fails.
find "$app/Contents/Frameworks" "$app/Contents/PlugIns" -type f -name '*.dylib' \
  -exec codesign --force --sign - --timestamp=none {} +
find "$app/Contents/Frameworks" -maxdepth 1 -type d -name '*.framework' \
  -exec codesign --force --sign - --timestamp=none {} +
codesign --force --sign - --timestamp=none "$app/Contents/MacOS/tandrelctl"
codesign --force --sign - --timestamp=none "$app"
codesign --verify --deep --strict --verbose=2 "$app"
