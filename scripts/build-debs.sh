#!/bin/sh
# build-debs.sh OUTDIR: builds the Debian packages of this tree (debian/,
# with debhelper) from a copy of it in OUTDIR/src, so that the tree itself
# stays clean, and leaves the .deb files (with their -dbgsym packages and
# the .changes and .buildinfo files) in OUTDIR.  What the copy holds is what
# git would commit: the tracked files and the new ones it does not ignore,
# as they are now.
set -eu
[ "$#" -eq 1 ] || { echo "usage: $0 OUTDIR" >&2; exit 2; }
tree=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
version=$(dpkg-parsechangelog -l "$tree/debian/changelog" -S Version)
src=$out/src/ostrel-imr-$version
rm -rf "$out/src"
mkdir -p "$src"
# (a file deleted but not yet committed is passed over)
(cd "$tree" && git ls-files -z --cached --others --exclude-standard |
    tar --null -T - --ignore-failed-read -cf - 2>/dev/null) | tar -xf - -C "$src"
# every core, unless the caller's DEB_BUILD_OPTIONS says how many (debhelper
# takes the first parallel= it finds)
options=${DEB_BUILD_OPTIONS:-}
case " $options " in
*" parallel="*) ;;
*) options="$options parallel=$(nproc)" ;;
esac
(cd "$src" && DEB_BUILD_OPTIONS=$options dpkg-buildpackage -b -us -uc >"$out/build.log" 2>&1) || {
    tail -n 60 "$out/build.log" >&2
    echo "build-debs.sh: the build failed; its log is $out/build.log" >&2
    exit 1
}
# dpkg-buildpackage leaves the packages beside the source directory
mv "$out"/src/*.deb "$out"/src/*.changes "$out"/src/*.buildinfo "$out"/
rm -rf "$out/src"
ls "$out"/*.deb
