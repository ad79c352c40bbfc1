#!/bin/sh
# package_test.sh BUILD VERSION: makes the Debian package from BUILD, then in a
# throwaway sandbox installs it with apt as an operator would, builds a
# folder's thumbnails with it, starts and stops the daemon through its init
# script, and removes the package: nothing of it may stay behind.
set -eu
build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/liboStrel-imr_*.deb)

bwrap --overlay-src / --tmp-overlay / --dev /dev --proc /proc --bind "$work" "$work" \
    --unshare-ipc --unshare-pid --unshare-uts --die-with-parent -- sh -s "$deb" "$version" <<'INSIDE'
set -eu
deb=$1
version=$2
fail() { echo "package: $*"; exit 1; }
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq "$deb" >/tmp/apt.log 2>&1 || { cat /tmp/apt.log; fail "apt could not install it"; }
for f in /usr/bin/imr /usr/sbin/imrd /usr/lib/liboStrel_ImR.so.1 /etc/init.d/ImRd.sh /usr/lib/systemd/system/imrd.service \
         /usr/share/man/man1/imr.1 /usr/share/man/man8/imrd.8 /home/httpd/v3_menu/pic/s100photo.png; do
    [ -e "$f" ] || fail "not installed: $f"
done
[ "$(readlink /usr/local/sbin/convert)" = /usr/libexec/oStrel_ImR/convert ] || fail "no tool root"

mkdir -p /etc/config /share/VOL1/Photos/Album
printf '[Shares]\ndefMultimedia = Photos\n' >/etc/config/nas.conf
printf '[Photos]\npath = /share/VOL1/Photos\n' >/etc/config/smb.conf
/usr/bin/convert -size 640x480 xc:red /share/VOL1/Photos/Album/a.jpg
imr generate /share/VOL1/Photos/Album >/tmp/generate.log 2>&1 || { cat /tmp/generate.log; fail "imr generate failed"; }
[ "$(/usr/bin/identify -format '%m %wx%h' /share/VOL1/Photos/Album/.@__thumb/s100a.jpg)" = "JPEG 100x75" ] ||
    fail "no thumbnail"

[ "$(imr --version)" = "imr $version" ] && [ "$(imrd --version)" = "imrd $version" ] || fail "wrong --version"

# the daemon, started by its init script, builds what imr request asks for
mkdir -p /share/VOL1/Photos/Asked
/usr/bin/convert -size 640x480 xc:blue /share/VOL1/Photos/Asked/b.jpg
/etc/init.d/ImRd.sh start >/dev/null || fail "the daemon did not start"
/etc/init.d/ImRd.sh status >/dev/null || fail "the daemon does not run"
imr request /share/VOL1/Photos/Asked >/dev/null || fail "imr request failed"
tries=600
while [ ! -s /share/VOL1/Photos/Asked/.@__thumb/s800b.jpg ] && [ "$tries" -gt 0 ]; do
    sleep 0.1
    tries=$((tries - 1))
done
[ -s /share/VOL1/Photos/Asked/.@__thumb/s800b.jpg ] || fail "the daemon built nothing"
/etc/init.d/ImRd.sh stop >/dev/null || fail "the daemon did not stop"

apt-get remove -y -qq libostrel-imr >/tmp/apt.log 2>&1 || { cat /tmp/apt.log; fail "apt could not remove it"; }
for f in /usr/bin/imr /usr/lib/liboStrel_ImR.so.1 /usr/libexec/oStrel_ImR/convert /usr/local/sbin/convert \
         /home/httpd/v3_menu/pic/s100photo.png /usr/lib/systemd/system/imrd.service; do
    [ ! -e "$f" ] && [ ! -L "$f" ] || fail "left behind: $f"
done
dpkg --purge libostrel-imr >/dev/null 2>&1 || fail "dpkg could not purge it"
[ ! -e /etc/init.d/ImRd.sh ] || fail "left behind after purge: /etc/init.d/ImRd.sh"
echo "package installed, used and removed"
INSIDE
