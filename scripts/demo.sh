#!/bin/sh
# The whole road of a thumbnail request on this machine, in a sandbox:
#   sh scripts/demo.sh [--serve] [OUTPUT_DIR]
# Installs the Debian packages, builds, lays out a throwaway appliance
# (bubblewrap overlay of /: tool kit, platform configuration, users admin
# and guest, a photo folder of about 30 photos), starts the image-resize
# daemon, asks it for page 1 as the web side does, follows the progress,
# lists the page and writes a contact sheet (contact.html, contact.png) to
# OUTPUT_DIR (default: ./imr-demo).  Then it serves the photo pages with
# lighttpd on 127.0.0.1, opens the folder's page in headless Chromium as
# admin and as guest while the daemon builds its thumbnails anew, and
# writes screenshots (photos-admin.png, photos-guest.png, photo-view.png)
# beside the contact sheet.  With --serve the pages stay up, their address
# and logins printed, until Ctrl-C.  Nothing else on the host changes.
set -eu
cd "$(dirname "$0")/.."
src=$(pwd)
serve=no
if [ "${1:-}" = --serve ]; then
    serve=yes
    shift
fi
out=${1:-$src/imr-demo}
sh scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target oStrel_ImR imr_cli imrd imr_kit_all imr_web_cgi
mkdir -p "$out"
out=$(cd "$out" && pwd)
bwrap --overlay-src / --tmp-overlay / --dev /dev --proc /proc --bind "$out" "$out" \
    --unshare-ipc --unshare-pid --unshare-uts --die-with-parent \
    -- sh "$src/scripts/demo-inside.sh" "$src" "$src/build" "$out" "$serve" </dev/null
echo
echo "contact sheet: $out/contact.html and $out/contact.png"
echo "photo pages: $out/photos-admin.png, $out/photos-guest.png and $out/photo-view.png"
