#!/bin/sh
# run.sh DEBS WORK: the packages in the folder DEBS tried as an operator
# would on Debian 12, booted in throwaway containers (systemd-nspawn --boot):
#   systemd  with systemd as its init, the service driven with systemctl
#   sysv     with sysvinit, the service driven through its init script with
#            invoke-rc.d
# Each run installs the packages with apt, has the daemon build a folder
# that imr request asks for, reloads it, rotates its log, stops it, removes
# and purges the packages, and checks that the system is then as it was
# (tests/boot/inside.sh).
#
# Each root comes from mmdebstrap with the packages' dependencies already
# installed, so that the containers need no network; it is kept in
# WORK/root-MODE.tar and made again only when what it needs changes.
# IMR_BOOT_MODES picks the runs (default "systemd sysv").
set -eu
# systemd-nspawn keeps its state under /run/systemd/nspawn and cannot clean
# it up where /run is no tmpfs: this test keeps it in a /run of its own
if [ -z "${IMR_BOOT_OWN_RUN:-}" ]; then
    IMR_BOOT_OWN_RUN=1 exec unshare --mount --propagation private \
        sh -c 'mount -t tmpfs -o mode=755 tmpfs /run && exec sh "$0" "$@"' "$0" "$@"
fi
debs=$(cd "$1" && pwd)
mkdir -p "$2"
work=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
modes=${IMR_BOOT_MODES:-systemd sysv}

say() { printf '%s boot: %s\n' "$(date -u +%T)" "$*"; }

# The packages' dependencies, first alternative each, less the packages
# themselves, plus what the test itself runs.
dependencies() {
    own=$(for d in "$debs"/*.deb; do dpkg-deb -f "$d" Package; done)
    for d in "$debs"/*.deb; do dpkg-deb -f "$d" Pre-Depends Depends; done |
        sed -e 's/^[A-Za-z-]*: //' | tr ',' '\n' | sed -e 's/|.*//' -e 's/(.*)//' -e 's/:any//' -e 's/[[:space:]]//g' |
        grep -v '^$' | grep -vxF "$own" || true
    printf '%s\n' logrotate imagemagick
}

# Each kind of system and its init.
init_packages() {
    case "$1" in
    systemd) echo systemd systemd-sysv dbus ;;
    sysv) echo sysvinit-core ;;
    esac
}

# make_root MODE: WORK/root-MODE.tar, made again when what it holds changes.
make_root() {
    tar=$work/root-$1.tar
    wanted=$({ dependencies; init_packages "$1" | tr ' ' '\n'; } | sort -u | tr '\n' ',' | sed 's/,$//')
    if [ -s "$tar" ] && [ "$(cat "$tar.packages" 2>/dev/null)" = "$wanted" ]; then
        say "$1: Debian root kept from before"
        return
    fi
    say "$1: making the Debian root with mmdebstrap: $wanted"
    rm -f "$tar" "$tar.packages"
    # the host's own sources; the packages its apt has already fetched are
    # not fetched again (where they can be linked)
    sources=/etc/apt/sources.list.d/debian.sources
    [ -r "$sources" ] || sources=/etc/apt/sources.list
    mmdebstrap --variant=minbase --include="$wanted" --skip=download/empty \
        --setup-hook='mkdir -p "$1/var/cache/apt/archives"; ln /var/cache/apt/archives/*.deb "$1/var/cache/apt/archives/" 2>/dev/null || true' \
        bookworm "$work/root-$1.new.tar" "$sources" >"$work/mmdebstrap-$1.log" 2>&1 ||
        { cat "$work/mmdebstrap-$1.log"; say "$1: mmdebstrap failed"; return 1; }
    mv "$work/root-$1.new.tar" "$tar" && printf '%s' "$wanted" >"$tar.packages" && say "$1: Debian root made"
}

# The test's runner, started once the system is up; it ends the container.
runner() { echo "/bin/sh /imr-boot/inside.sh $1 >/imr-out/log 2>&1; echo \$? >/imr-out/status"; }

# install_runner_systemd ROOT: a unit after multi-user.target.  Timers that
# would touch apt, dpkg or the logs meanwhile are masked.
install_runner_systemd() {
    for t in apt-daily apt-daily-upgrade dpkg-db-backup logrotate e2scrub_all systemd-tmpfiles-clean; do
        ln -sf /dev/null "$1/etc/systemd/system/$t.timer" || return 1
    done
    mkdir -p "$1/etc/systemd/system/multi-user.target.wants" &&
        printf '%s\n' "[Unit]" "Description=Trying the photo service's packages" "After=multi-user.target" "" \
            "[Service]" "Type=oneshot" "ExecStart=/bin/sh -c '$(runner systemd); systemctl --no-block poweroff'" \
            >"$1/etc/systemd/system/imr-boot-test.service" &&
        ln -sf ../imr-boot-test.service "$1/etc/systemd/system/multi-user.target.wants/imr-boot-test.service"
}

# install_runner_sysv ROOT: a line of inittab, once runlevel 2 is up; there
# are no terminals for gettys.
install_runner_sysv() {
    sed -i '/getty/d' "$1/etc/inittab" &&
        echo "imr:2:once:/bin/sh -c '$(runner sysv); /sbin/halt'" >>"$1/etc/inittab"
}

# run_mode MODE: a fresh copy of its root booted; the console goes to
# WORK/MODE.console.  A failed run's root stays there to be looked at.
run_mode() {
    mode=$1
    root=$work/root-$mode
    out=$work/out-$mode
    { rm -rf "$root" "$out" && mkdir -p "$root" "$out" && tar -C "$root" -xf "$work/root-$mode.tar" &&
        mkdir -p "$root/imr-boot" "$root/imr-out" && "install_runner_$mode" "$root"; } ||
        { say "$mode: could not lay out $root"; return 1; }
    say "$mode: booting"
    # no machined, no system bus on a host whose init is not systemd: the
    # container stays in this process's cgroup and registers nowhere
    timeout 600 systemd-nspawn --quiet --register=no --keep-unit --private-network --machine="imr-boot-$mode" \
        -D "$root" --bind-ro="$debs:/imr-boot/debs" --bind-ro="$here/inside.sh:/imr-boot/inside.sh" \
        --bind="$out:/imr-out" --boot </dev/null >"$work/$mode.console" 2>&1 || true
    cat "$out/log" 2>/dev/null || true
    status=$(cat "$out/status" 2>/dev/null || echo none)
    if [ "$status" != 0 ]; then
        say "$mode: failed (status $status); the container's console:"
        tail -n 60 "$work/$mode.console"
        return 1
    fi
    rm -rf "$root"
    say "$mode: passed"
}

# the roots are made side by side
pids=""
for mode in $modes; do
    make_root "$mode" &
    pids="$pids $!"
done
for pid in $pids; do
    wait "$pid" || { say "no Debian root"; exit 1; }
done
failed=""
for mode in $modes; do
    run_mode "$mode" || failed="$failed $mode"
done
if [ -n "$failed" ]; then
    say "failed:$failed"
    exit 1
fi
say "the packages installed, served, were removed and purged cleanly ($modes)"
