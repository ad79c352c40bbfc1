#!/bin/sh
# Installs the Debian packages the build, the tests and the tools need.
# clang and libclang-rt-14-dev (its sanitizer and libFuzzer runtimes, only
# recommended by clang) build the fuzz targets of fuzz/; dpkg-dev and
# debhelper build the Debian packages (scripts/build-debs.sh), lintian,
# systemd (systemd-analyze) and logrotate check them (tests/package_test.sh);
# colord-data the sRGB profile that thumbnails of photos in other colour
# spaces are converted to.
set -eu
packages="cmake g++ make pkg-config clang-format locales libgtest-dev libbenchmark-dev libgif-dev zlib1g-dev imagemagick libjpeg-turbo-progs jhead dcraw colord-data bubblewrap clang libclang-rt-14-dev dpkg-dev debhelper lintian systemd logrotate lighttpd curl chromium openssl python3"
missing=""
# the boot test (scripts/boot-test.sh): containers and their Debian roots
packages="$packages systemd-container mmdebstrap"
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "installing:$missing"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends $missing
