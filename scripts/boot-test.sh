#!/bin/sh
# boot-test.sh [BUILD]: makes the Debian packages from BUILD (default build)
# and tries them on Debian 12 in containers, once booted with systemd and
# once with no init (tests/boot/run.sh).  Needs root, systemd-nspawn and
# mmdebstrap (scripts/install-deps.sh installs them) and the Debian mirror
# that apt uses.  The Debian root is kept in build-boot/ (IMR_BOOT_WORK).
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
work=${IMR_BOOT_WORK:-$PWD/build-boot}
debs=$work/debs
rm -rf "$debs"
mkdir -p "$debs"
(cd "$build" && cpack -G DEB -B "$debs/cpack" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
mv "$debs"/cpack/*.deb "$debs"/
rm -rf "$debs/cpack"
exec sh tests/boot/run.sh "$debs" "$work"
