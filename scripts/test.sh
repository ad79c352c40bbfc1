#!/bin/sh
# Sets up a fresh Debian machine, checks the formatting of the C and C++
# files (scripts/check-format.sh), builds everything and runs every test,
# plain, under AddressSanitizer/UndefinedBehaviorSanitizer and under
# ThreadSanitizer (which must report nothing, in any process), then the
# Debian packages on Debian 12 booted in containers (scripts/boot-test.sh),
# then the fuzz targets (fuzz/run.sh, IMR_FUZZ_SECONDS each, default 60).
# Tests run in private sandboxes and containers; the last step checks that
# the host's fixed paths and message queues are as they were.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
sh scripts/check-format.sh

host_state() {
    for p in /share /usr/local/sbin /etc/config /var/run /etc/init.d/ImRd.sh /home/httpd; do
        ls -la "$p" 2>&1 || true
    done
    ipcs -q
}
before=$(host_state)

jobs=$(nproc)
# ThreadSanitizer's reports, of the tests and of every program they start
# (imrd, imr, the photo pages), in a folder shared with every sandbox
reports=$(mktemp -d /tmp/imr-tsan-XXXXXX)
chmod 1777 "$reports"  # the tests play other users too
for variant in plain sanitize tsan; do
    dir=build
    flags="-DIMR_WERROR=ON"
    case "$variant" in
    sanitize)
        dir=build-sanitize
        flags="$flags -DIMR_SANITIZE=ON"
        ;;
    tsan)
        dir=build-tsan
        flags="$flags -DIMR_TSAN=ON"
        ;;
    esac
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo $flags
    cmake --build "$dir" -j"$jobs"
    if [ "$variant" = tsan ]; then
        IMR_SANITIZER_REPORTS="$reports" TSAN_OPTIONS="log_path=$reports/tsan" \
            ctest --test-dir "$dir" -j"$jobs" --output-on-failure
        if [ -n "$(ls -A "$reports")" ]; then
            echo "ThreadSanitizer reported:"
            cat "$reports"/*
            exit 1
        fi
        rm -rf "$reports"
    else
        ctest --test-dir "$dir" -j"$jobs" --output-on-failure
    fi
done

sh scripts/boot-test.sh

# every fuzz target for a minute, all at once, after replaying the kept
# regressions: a few minutes in all
sh fuzz/run.sh "${IMR_FUZZ_SECONDS:-60}"

after=$(host_state)
if [ "$before" != "$after" ]; then
    echo "the tests changed the host:"
    printf '%s\n' "$before" > /tmp/imr-host-before.txt
    printf '%s\n' "$after" | diff /tmp/imr-host-before.txt - || true
    exit 1
fi
echo "all tests passed; the host is as it was"
