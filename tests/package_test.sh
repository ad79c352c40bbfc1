#!/bin/sh
# package_test.sh SOURCE: builds the Debian packages of SOURCE once
# (scripts/build-debs.sh) and checks them as an operator meets them:
#   - what each package holds (dpkg-deb -c): its files where Debian keeps
#     them, nothing in /usr/local, /home or /srv; the kit's wrappers linked
#     dynamically; the header and the unit naming Debian's places; the unit
#     hardened (systemd-analyze security, exposure 2.0 at most);
#   - lintian -EvIL +pedantic: no error and no warning, and an override only
#     with its reason in a comment above it;
#   - in a throwaway sandbox (an overlay of this host, no systemd): apt
#     installs them beside an admin's own /usr/local/sbin/convert, which
#     stays, and root's convert stays what it was; imr builds a folder's
#     thumbnails; the daemon, started by the install and restarted by a
#     reinstall through its init script, builds what imr request asks and
#     reopens its log after logrotate; apt remove stops it and takes it
#     away, apt purge the rest: the file system is then as it was before
#     the install.
set -eu
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "package: $*"
    exit 1
}

sh "$source/scripts/build-debs.sh" "$work/debs" >/dev/null
ma=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

# package, then a path it must hold
while read -r package path; do
    dpkg-deb -c "$work"/debs/"${package}"_*.deb | awk '{print $6}' | grep -qx "$path" ||
        fail "$package does not hold $path"
done <<EOF
libostrel-imr1 ./usr/lib/$ma/liboStrel_ImR.so.1
libostrel-imr1 ./usr/lib/$ma/liboStrel_NAS.so.1
libostrel-imr1 ./usr/lib/$ma/liboStrel_ms.so.1
libostrel-imr-dev ./usr/include/ImR.h
libostrel-imr-dev ./usr/include/oStrel_platform.h
libostrel-imr-dev ./usr/lib/$ma/liboStrel_ImR.so
libostrel-imr-dev ./usr/lib/$ma/pkgconfig/oStrel_ImR.pc
libostrel-imr-dev ./usr/lib/$ma/cmake/oStrel_ImR/oStrel_ImRConfig.cmake
imrd ./usr/sbin/imrd
imrd ./usr/bin/imr
imrd ./usr/libexec/imrd/convert
imrd ./usr/libexec/imrd/jhead
imrd ./usr/libexec/imrd/gifrsize
imrd ./usr/libexec/imrd/dcraw
imrd ./usr/libexec/imrd/magick/policy.xml
imrd ./usr/share/imrd/pic/s100photo.png
imrd ./usr/share/imrd/pic/s800photo.png
imrd ./usr/share/imrd/pic/defaultphoto.png
imrd ./lib/systemd/system/imrd.service
imrd ./etc/init.d/imrd
imrd ./etc/default/imrd
imrd ./etc/logrotate.d/imrd
imrd ./usr/share/man/man1/imr.1.gz
imrd ./usr/share/man/man8/imrd.8.gz
imrd ./usr/share/bash-completion/completions/imr
imr-web ./usr/lib/cgi-bin/photos.cgi
imr-web ./usr/share/imr-web/photos/photos.css
imr-web ./etc/lighttpd/conf-available/50-imr-web.conf
EOF
for deb in "$work"/debs/*.deb; do
    held=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -E '^\./(usr/local|home|srv)(/|$)' || true)
    [ -z "$held" ] || fail "$(basename "$deb") holds $held"
done

# the kit and the programs as installed: dynamic wrappers, no run paths,
# the places of Debian's layout
root=$work/root
for deb in "$work"/debs/*.deb; do
    case $deb in *-dbgsym_*) ;; *) dpkg-deb -x "$deb" "$root" ;; esac
done
for program in convert identify composite cjpeg jhead gifinter gifrsize; do
    readelf -d "$root/usr/libexec/imrd/$program" | grep -q NEEDED || fail "the kit's $program is linked statically"
done
for binary in "$root/usr/bin/imr" "$root/usr/sbin/imrd" "$root/usr/lib/$ma/liboStrel_ImR.so.1"; do
    ! readelf -d "$binary" | grep -q 'RPATH\|RUNPATH' || fail "$binary has a run path"
done
readelf -d "$root/usr/lib/$ma/liboStrel_ImR.so.1" | grep -q 'NEEDED.*\[liboStrel_NAS\.so\.1\]' ||
    fail "the library does not need the platform library by its versioned SONAME"
lib_deb=$(ls "$work"/debs/libostrel-imr1_*.deb)
dpkg-deb -I "$lib_deb" triggers | grep -qx 'activate-noawait ldconfig' || fail "no ldconfig trigger"
dpkg-deb -I "$lib_deb" symbols | grep -q '^ ImR_Get_Page_Content@Base' || fail "no symbols file"
grep -q '^#define IMR_DAEMON_PID_FILE "/run/imrd/imrd.pid"$' "$root/usr/include/ImR.h" &&
    grep -q '^#define IMR_DAEMON_INIT_SCRIPT "/etc/init.d/imrd"$' "$root/usr/include/ImR.h" ||
    fail "the installed header names other places than the library's"
exposure=$(systemd-analyze security --offline=yes --root="$root" imrd.service 2>/dev/null |
    sed -n 's/.*Overall exposure level for imrd.service: \([0-9.]*\).*/\1/p')
[ -n "$exposure" ] && awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' ||
    fail "the unit's exposure is ${exposure:-unknown}, above 2.0"

lintian -EvIL +pedantic --tag-display-limit 0 "$work"/debs/*.changes >"$work/lintian.log" 2>&1 || true
! grep -E '^(E|W): ' "$work/lintian.log" || fail "lintian finds the errors and warnings above"
for overrides in "$source"/debian/*lintian-overrides "$source"/debian/source/lintian-overrides; do
    [ -e "$overrides" ] || continue
    awk '/^[^#[:space:]]/ && prev !~ /^#/ { print FILENAME ": " $0 " has no reason above it"; bad = 1 }
         { prev = $0 } END { exit bad }' "$overrides" || fail "an override without its reason"
done

cp "$source/tests/c_consumer.c" "$work/"
debs=$(ls "$work"/debs/*.deb | grep -v -- '-dbgsym_')
bwrap --overlay-src / --tmp-overlay / --dev /dev --proc /proc --bind "$work" "$work" \
    --unshare-ipc --unshare-pid --unshare-uts --unshare-net --die-with-parent -- sh -s "$work" $debs <<'INSIDE'
set -eu
work=$1
shift
fail() { echo "package: $*"; exit 1; }
export DEBIAN_FRONTEND=noninteractive

# a host that runs its services from init scripts, in runlevel 2: the
# maintainer scripts start and stop the daemon through invoke-rc.d (this
# machine's policy-rc.d, which forbids that in containers, is taken away)
rm -f /usr/sbin/policy-rc.d /sbin/runlevel
printf '#!/bin/sh\necho "N 2"\n' >/sbin/runlevel
chmod 755 /sbin/runlevel
# an admin's own convert, and the appliance's files the test brings
mkdir -p /usr/local/sbin /etc/config /share/VOL1/Photos
printf '#!/bin/sh\necho ours\n' >/usr/local/sbin/convert
chmod 755 /usr/local/sbin/convert
printf '[Shares]\ndefMultimedia = Photos\n' >/etc/config/nas.conf
printf '[Photos]\npath = /share/VOL1/Photos\n' >/etc/config/smb.conf
# the system's part of the file system as the package finds it (the rest
# is this machine's and changes meanwhile); apt's and dpkg's books, the
# caches and logrotate's state are theirs
snapshot() {
    find /etc /usr /var /opt /srv /home \( -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/cache \
        -o -path /var/tmp -o -path /var/log/apt -o -path /var/log/dpkg.log -o -path /var/lib/logrotate -o -path /var/log/lighttpd \) \
        -prune -o -print 2>/dev/null | sort
}
snapshot >"$work/before.txt"
convert_before=$(command -v convert)

apt-get install -y -qq --no-install-recommends "$@" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt could not install them"; }
[ "$(cat /usr/local/sbin/convert)" = '#!/bin/sh
echo ours' ] || fail "the admin's /usr/local/sbin/convert was replaced"
# nothing of the kit's in root's search path: convert is what it was, and
# ImageMagick's own is unrestricted
[ "$(command -v convert)" = "$convert_before" ] || fail "root's convert is now $(command -v convert)"
/usr/bin/convert -size 10x10 xc:red "$work/red.png" || fail "ImageMagick's convert cannot make a picture"
imr --version >/dev/null && imrd --version >/dev/null || fail "the programs do not run"

# a program of the admin's links with the -dev package's .pc file or its
# CMake package and runs, the library found where the loader looks
mkdir "$work/consumer"
cc -std=c99 -Wall -Werror -o "$work/consumer/pc" "$work/c_consumer.c" $(pkg-config --cflags --libs oStrel_ImR) ||
    fail "no build with pkg-config"
[ "$("$work/consumer/pc")" = "19700 8204" ] || fail "the pkg-config build does not run"
cat >"$work/consumer/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(consumer C)
find_package(oStrel_ImR REQUIRED)
add_executable(consumer $work/c_consumer.c)
target_link_libraries(consumer PRIVATE oStrel::oStrel_ImR)
CMAKE
{ cmake -S "$work/consumer" -B "$work/consumer/build" && cmake --build "$work/consumer/build"; } >"$work/cmake.log" 2>&1 ||
    { cat "$work/cmake.log"; fail "no build with the CMake package"; }
[ "$("$work/consumer/build/consumer")" = "19700 8204" ] || fail "the CMake build does not run"

mkdir /share/VOL1/Photos/Album /share/VOL1/Photos/Asked
/usr/bin/convert -size 640x480 xc:red /share/VOL1/Photos/Album/a.jpg
/usr/bin/convert -size 640x480 xc:blue /share/VOL1/Photos/Asked/b.jpg
imr generate /share/VOL1/Photos/Album >"$work/generate.log" 2>&1 || { cat "$work/generate.log"; fail "imr generate failed"; }
[ "$(/usr/bin/identify -format '%m %wx%h' /share/VOL1/Photos/Album/.@__thumb/s100a.jpg)" = "JPEG 100x75" ] ||
    fail "imr generate built no thumbnail"

# the photo pages on Debian's lighttpd, once the snippet is enabled: the
# static files and placeholders through its aliases, the program through
# mod_cgi (which asks for the login the snippet leaves to the admin)
lighty-enable-mod cgi imr-web >/dev/null || fail "lighty-enable-mod failed"
lighttpd -tt -f /etc/lighttpd/lighttpd.conf || fail "lighttpd does not take the snippet"
lighttpd -D -f /etc/lighttpd/lighttpd.conf &
server=$!
tries=50
until curl -s -o /dev/null http://127.0.0.1/ || [ "$tries" -eq 0 ]; do
    sleep 0.1
    tries=$((tries - 1))
done
while read -r url status type; do
    got=$(curl -s -o /dev/null -w '%{http_code} %{content_type}' "http://127.0.0.1$url")
    case $got in "$status $type"*) ;; *) fail "$url: $got, not $status $type" ;; esac
done <<PAGES
/photos/photos.css 200 text/css
/v3_menu/pic/s100photo.png 200 image/png
/cgi-bin/photos.cgi 401 text/plain
PAGES
kill "$server"
wait "$server" || true
lighty-disable-mod cgi imr-web >/dev/null || fail "lighty-disable-mod failed"

# the install started the daemon; a reinstall (as an upgrade) restarts it
running() { /etc/init.d/imrd status >/dev/null && cat /run/imrd/imrd.pid; }
first=$(running) || fail "the install did not start the daemon"
imrd_deb=$(printf '%s\n' "$@" | grep '/imrd_')
apt-get install -y -qq --reinstall "$imrd_deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt could not reinstall imrd"; }
pid=$(running) || fail "the reinstall left the daemon stopped"
[ "$pid" != "$first" ] || fail "the reinstall did not restart the daemon"

# it builds what imr request asks for
imr request /share/VOL1/Photos/Asked >/dev/null || fail "imr request failed"
tries=600
while [ ! -s /share/VOL1/Photos/Asked/.@__thumb/s800b.jpg ] && [ "$tries" -gt 0 ]; do
    sleep 0.1
    tries=$((tries - 1))
done
[ -s /share/VOL1/Photos/Asked/.@__thumb/s800b.jpg ] || { cat /var/log/imrd/imrd.log; fail "the daemon built nothing"; }

# a rotation: logrotate moves the log away and has the daemon reopen it
logrotate -f /etc/logrotate.d/imrd || fail "logrotate failed"
[ -s /var/log/imrd/imrd.log.1 ] || fail "logrotate did not rotate the log"
tries=50
while ! grep -q 'reopened the log' /var/log/imrd/imrd.log 2>/dev/null && [ "$tries" -gt 0 ]; do
    sleep 0.1
    tries=$((tries - 1))
done
grep -q 'reopened the log' /var/log/imrd/imrd.log || fail "the daemon did not reopen its log after the rotation"
[ "$(cat /run/imrd/imrd.pid)" = "$pid" ] && kill -0 "$pid" || fail "the reload ended the daemon"

apt-get remove -y -qq imr-web imrd libostrel-imr-dev libostrel-imr1 >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log"; fail "apt could not remove them"; }
! kill -0 "$pid" 2>/dev/null || fail "apt remove left the daemon running"
for f in /usr/sbin/imrd /usr/bin/imr /usr/libexec/imrd /usr/lib/cgi-bin/photos.cgi /lib/systemd/system/imrd.service \
         /run/imrd/imrd.pid; do
    [ ! -e "$f" ] || fail "left behind by apt remove: $f"
done
# what is left of them: the ones with configuration files
left=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' imr-web imrd libostrel-imr-dev libostrel-imr1 2>/dev/null |
    awk '$1 == "rc" { print $2 }')
[ -n "$left" ] || fail "apt remove took the configuration files too"
# shellcheck disable=SC2086
apt-get purge -y -qq $left >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log"; fail "apt could not purge them"; }
snapshot | diff "$work/before.txt" - || fail "the purge left the file system changed (above)"
[ ! -e /run/imrd ] || fail "the purge left /run/imrd"
echo "packages installed, used, removed and purged"
INSIDE
