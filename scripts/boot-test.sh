#!/bin/sh
# boot-test.sh: builds the Debian packages (scripts/build-debs.sh) and tries
# them on Debian 12 booted in containers, once with systemd and once with
# sysvinit (tests/boot/run.sh).  Needs root, systemd-nspawn and mmdebstrap
# (scripts/install-deps.sh installs them) and the Debian mirror that apt
# uses.  The Debian roots are kept in build-boot/ (IMR_BOOT_WORK).
set -eu
cd "$(dirname "$0")/.."
work=${IMR_BOOT_WORK:-$PWD/build-boot}
rm -rf "$work/debs"
sh scripts/build-debs.sh "$work/debs" >/dev/null
exec sh tests/boot/run.sh "$work/debs" "$work"
