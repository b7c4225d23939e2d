#!/bin/sh
# make-dmg.sh DIST IMAGE
#
# Puts DIST/Tandrel.app on a compressed disk image, beside a link to /Applications to drag
# it onto.
set -eu
dist=$1 image=$2
root=$dist/dmg-root

rm -rf "$root"
mkdir -p "$root"
ditto "$dist/Tandrel.app" "$root/Tandrel.app"
ln -s /Applications "$root/Applications"
hdiutil create -volname Tandrel -srcfolder "$root" -fs HFS+ -format UDZO -ov "$image"
rm -rf "$root"
hdiutil verify "$image"
