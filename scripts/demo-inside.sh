#!/bin/sh
# The demo's appliance, run inside the sandbox by scripts/demo.sh:
#   demo-inside.sh SOURCE BUILD OUTPUT [SERVE]
# SERVE "yes" keeps the photo pages up at the end.
set -eu
src=$1 build=$2 out=$3 serve=${4:-no}
imr=$build/cli/imr
album=/share/Photos/Holiday
magick=/usr/bin/convert

say() { printf '\n== %s\n' "$*"; }

lay_out_appliance() {
    say "laying out the appliance"
    sh "$build/toolkit/install-root.sh" / "$build/toolkit"
    mkdir -p /etc/config /share/VOL1/Photos /share/VOL1/Private /var/run /var/log /etc/init.d
    ln -sfn /share/VOL1/Photos /share/Photos
    ln -sfn /share/VOL1/Private /share/Private
    printf '[Shares]\ndefMultimedia = Photos\n' >/etc/config/nas.conf
    printf '[Photos]\npath = /share/VOL1/Photos\n[Private]\npath = /share/VOL1/Private\n' >/etc/config/smb.conf
    printf '[guest]\nread = Photos\n' >/etc/config/ms_permit.conf
    cp "$build/daemon/ImRd.sh" /etc/init.d/ImRd.sh
    chmod 755 /etc/init.d/ImRd.sh
}

# scene W H NAME [FORMAT]: a landscape with the sun at the top left, so an
# upright thumbnail shows it there.
scene() {
    w=$1 h=$2
    $magick -size "${w}x${h}" gradient:'#6fa8dc'-'#ffffff' \
        -fill '#6aa84f' -draw "rectangle 0,$((h * 2 / 3)) $w,$h" \
        -fill '#e06666' -draw "circle $((w / 6)),$((h / 5)) $((w / 6 + h / 10)),$((h / 5))" \
        -quality 90 "${4:-JPG}:-" >"$album/$3"
}

# exif_rotated W H NAME ORIENTATION TURN: the scene stored turned by TURN
# degrees, with the EXIF orientation that turns it back.
exif_rotated() {
    scene "$1" "$2" .tmp.jpg
    $magick "$album/.tmp.jpg" -rotate "$5" "$album/.tmp2.jpg"
    # APP1 "Exif", little-endian TIFF, IFD0 with one entry: Orientation
    { head -c 2 "$album/.tmp2.jpg"
      printf '\377\341\000\042Exif\000\000II*\000\010\000\000\000\001\000\022\001\003\000\001\000\000\000'
      printf "\\$(printf '%03o' "$4")"
      printf '\000\000\000\000\000\000\000'
      tail -c +3 "$album/.tmp2.jpg"; } >"$album/$3"
    rm -f "$album/.tmp.jpg" "$album/.tmp2.jpg"
}

make_photos() {
    say "filling $album with photos"
    mkdir -p "$album/Older trips" "$album/Scans"
    i=1
    for size in 4000x3000 3000x2000 1600x1200 1024x768 800x600 640x480 2048x1536 1280x720 1920x1080 3264x2448 \
                1000x750 1500x1000 2400x1600 720x540 960x640 1200x900; do
        scene "${size%x*}" "${size#*x}" "IMG_$((1000 + i)).JPG"
        i=$((i + 1))
    done
    for size in 3000x4000 1200x1600 768x1024 600x800; do
        scene "${size%x*}" "${size#*x}" "PORTRAIT_$((2000 + i)).jpg"
        i=$((i + 1))
    done
    exif_rotated 1600 1200 "sideways (EXIF 6).jpg" 6 -90
    exif_rotated 1600 1200 "other way (EXIF 8).jpg" 8 90
    exif_rotated 1600 1200 "upside down (EXIF 3).jpg" 3 180
    scene 800 600 "scan.bmp" BMP3
    scene 1024 768 "scan 2.BMP" BMP3
    $magick -delay 40 -size 320x240 gradient:'#6fa8dc'-'#ffffff' gradient:'#ffd966'-'#ffffff' \
        -fill '#e06666' -draw 'circle 53,48 77,48' -loop 0 "GIF:-" >"$album/animated.gif"
    scene 640 480 "it's a \"test\" \$(id) \`uname\`; rm -rf x | y.jpg"
    scene 640 480 "-leading dash.jpg"
    scene 640 480 "broken.jpg"
    head -c 100 "$album/broken.jpg" >"$album/.cut" && mv "$album/.cut" "$album/broken.jpg"
    printf 'notes about the trip\n' >"$album/notes.txt"
    ls "$album" | wc -l | xargs printf '%s entries\n'
}

run_request() {
    say "starting the image-resize daemon"
    /etc/init.d/ImRd.sh start --poll 5
    say "the photo page asks for page 1 (imr request)"
    "$imr" request "$album" --page 1
    say "progress"
    while :; do
        status=$("$imr" status "$album" --page 1)
        printf '\r%s   ' "$(printf '%s' "$status" | tr '\n' ' ')"
        case $status in *"count: none"*) break ;; esac
        sleep 0.5
    done
    # the daemon goes on with the rest of the folder after the page
    while [ -e "$album/.@__mylock_file" ]; do sleep 0.2; done
    echo
    /etc/init.d/ImRd.sh stop
    say "page 1 as the web interface lists it (imr list)"
    "$imr" list "$album" --page 1
    say "page 1 for the user guest, at the share level"
    "$imr" list /share --user guest
}

contact_sheet() {
    say "contact sheet"
    rm -rf "$out/thumbs"
    mkdir -p "$out/thumbs"
    html=$out/contact.html
    printf '<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>Thumbnails of %s</title>\n' "$album" >"$html"
    printf '<style>figure{display:inline-block;width:120px;margin:6px;font:11px sans-serif;word-wrap:break-word}</style>\n' >>"$html"
    printf '</head><body><h1>%s</h1>\n' "$album" >>"$html"
    n=0
    for thumb in "$album"/.@__thumb/s100*; do
        n=$((n + 1))
        name=${thumb##*/s100}
        file=$(printf '%02d.%s' "$n" "${name##*.}" | tr 'A-Z' 'a-z')
        cp -- "$thumb" "$out/thumbs/$file"
        label=$(printf '%s' "$name" | sed 's/&/\&amp;/g; s/</\&lt;/g; s/>/\&gt;/g; s/"/\&quot;/g')
        printf '<figure><img src="thumbs/%s"><figcaption>%s</figcaption></figure>\n' "$file" "$label" >>"$html"
    done
    printf '</body></html>\n' >>"$html"
    # the first frame of an animated thumbnail stands for it
    set --
    for file in "$out"/thumbs/*; do set -- "$@" "$file[0]"; done
    /usr/bin/montage "$@" -background '#333333' -tile 8x -geometry 100x100+4+4 "$out/contact.png"
    echo "$n thumbnails"
}

# The photo pages, installed from the build as on the appliance, served by
# lighttpd on a free port of 127.0.0.1 with throwaway logins.
web=/usr/local/share/oStrel_ImR/web
logins=/etc/photos-logins
server=

new_password() { head -c 12 /dev/urandom | base64 | tr '+/' 'xy'; }

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

start_web() {
    say "the photo pages on lighttpd"
    cmake --install "$build" --prefix /usr/local --component lib >/dev/null
    cmake --install "$build" --prefix /usr/local --component web >/dev/null
    ldconfig
    (umask 077 && printf 'admin %s\nguest %s\n' "$(new_password)" "$(new_password)" >"$logins")
    port=$(free_port)
    sh "$web/serve.sh" "$port" /run/photos "$logins" >/run/photos-server.log 2>&1 &
    server=$!
    url=http://127.0.0.1:$port/cgi-bin/photos.cgi
    tries=100
    until curl -s -o /dev/null "http://127.0.0.1:$port/"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || { cat /run/photos-server.log; exit 1; }
        sleep 0.2
    done
    echo "serving $url"
}

# shoot USER QUERY WAIT PNG: the page in headless Chromium once WAIT holds.
shoot() {
    python3 "$web/browser.py" "$url?$2" --user "$1" --logins "$logins" --wait "$3" --timeout 90 \
        --width 1200 --height 900 --screenshot "$out/$4"
    echo "$4: $2 as $1"
}

web_pages() {
    start_web
    say "the folder's page in a browser while the daemon builds its thumbnails anew"
    rm -rf "$album/.@__thumb"
    /etc/init.d/ImRd.sh start
    all_shown="!document.querySelector('li.photo.waiting') &&
        Array.from(document.querySelectorAll('img.thumb')).every(i => i.complete && i.naturalWidth > 0)"
    shoot admin "p=$album" "$all_shown" photos-admin.png
    shoot guest "p=$album&page=2" "$all_shown" photos-guest.png
    shoot admin "a=view&p=$album/sideways%20%28EXIF%206%29.jpg" \
        "document.querySelector('figure.large img').complete" photo-view.png
    while [ -e "$album/.@__mylock_file" ]; do sleep 0.2; done
    /etc/init.d/ImRd.sh stop
}

serve_on() {
    say "the photo pages stay up until Ctrl-C"
    /etc/init.d/ImRd.sh start
    echo "open $url"
    sed 's/^\([^ ]*\) \(.*\)/  login \1, password \2/' "$logins"
    wait "$server"
}

lay_out_appliance
make_photos
run_request
contact_sheet
web_pages
if [ "$serve" = yes ]; then
    serve_on
else
    kill "$server"
fi
