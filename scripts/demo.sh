#!/bin/sh
# The whole road of a thumbnail request on this machine, in a sandbox:
#   sh scripts/demo.sh [OUTPUT_DIR]
# Installs the Debian packages, builds, lays out a throwaway appliance
# (bubblewrap overlay of /: tool kit, platform configuration, users admin
# and guest, a photo folder of about 30 photos), starts the image-resize
# daemon, asks it for page 1 as the web side does, follows the progress,
# lists the page and writes a contact sheet (contact.html, contact.png) to
# OUTPUT_DIR (default: ./imr-demo).  Nothing else on the host changes.
set -eu
cd "$(dirname "$0")/.."
src=$(pwd)
out=${1:-$src/imr-demo}
sh scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target oStrel_ImR imr_cli imrd imr_kit_all
mkdir -p "$out"
out=$(cd "$out" && pwd)
bwrap --overlay-src / --tmp-overlay / --dev /dev --proc /proc --bind "$out" "$out" \
    --unshare-ipc --unshare-pid --unshare-uts --die-with-parent \
    -- sh "$src/scripts/demo-inside.sh" "$src" "$src/build" "$out" </dev/null
echo
echo "contact sheet: $out/contact.html and $out/contact.png"
