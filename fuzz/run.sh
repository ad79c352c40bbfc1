#!/bin/sh
# fuzz/run.sh [SECONDS]: builds the fuzz targets with clang under
# AddressSanitizer and UBSan in a build directory of their own
# ($IMR_FUZZ_BUILD, default build-fuzz), replays every kept regression,
# then fuzzes all targets at once for SECONDS (default 60), the cores
# shared among them.  Fails on any crash, leak, timeout or failed
# regression; the input that did it is left in <build>/fuzz/crashes/<target>/
# and belongs, once fixed, in fuzz/regressions/<target>/.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${IMR_FUZZ_BUILD:-build-fuzz}
targets="jpeg_info gif_copy ini page_names queue_message"

cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIMR_FUZZ=ON -DIMR_SANITIZE=ON -DIMR_TESTS=OFF
cmake --build "$build" -j"$(nproc)" --target imr_fuzz_all
ctest --test-dir "$build/fuzz" --output-on-failure

fuzz="$build/fuzz"
scratch=$(mktemp -d /tmp/imr-fuzz.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
# the targets' scratch folders and libFuzzer's own temp files go there
export TMPDIR="$scratch"

count=0
for t in $targets; do count=$((count + 1)); done
workers=$(( $(nproc) / count ))
[ "$workers" -ge 1 ] || workers=1
# fork mode ignores timeouts and running out of memory unless told not to
parallel=""
[ "$workers" -gt 1 ] && parallel="-fork=$workers -ignore_timeouts=0 -ignore_ooms=0"

echo "fuzzing $targets for $seconds s, $workers worker(s) each"
for t in $targets; do
    mkdir -p "$fuzz/corpus/$t" "$fuzz/crashes/$t"
    rm -f "$fuzz/crashes/$t"/*
    # shellcheck disable=SC2086
    ( "$fuzz/imr_fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 $parallel \
          -artifact_prefix="$fuzz/crashes/$t/" \
          "$fuzz/corpus/$t" "$fuzz/seeds/$t" "fuzz/regressions/$t" >"$fuzz/$t.log" 2>&1
      echo $? >"$fuzz/$t.status" ) &
done
wait

failed=0
for t in $targets; do
    status=$(cat "$fuzz/$t.status")
    crashes=$(find "$fuzz/crashes/$t" -type f | wc -l)
    runs=$(grep -Eo '^#[0-9]+' "$fuzz/$t.log" | tail -n 1)
    echo "$t: exit $status, $crashes crash input(s), ${runs:-#0} runs, corpus $(find "$fuzz/corpus/$t" -type f | wc -l)"
    if [ "$status" -ne 0 ] || [ "$crashes" -ne 0 ]; then
        failed=1
        grep -E -A30 'ERROR|fault|deadly signal|Test unit written' "$fuzz/$t.log" | head -n 60
        ls "$fuzz/crashes/$t"
    fi
done
[ "$failed" -eq 0 ] || { echo "fuzzing found a crash; see $fuzz/<target>.log"; exit 1; }
echo "fuzzing found no crash"
