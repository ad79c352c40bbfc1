#!/bin/sh
# inside.sh MODE: run by tests/boot/run.sh once a throwaway Debian system
# is up, with the packages in /imr-boot/debs.  MODE "systemd": systemd is
# the init and the service is driven with systemctl; "sysv": sysvinit is,
# and the service is driven through its init script with invoke-rc.d.
# Installs the packages with apt (which starts the daemon), has the daemon
# build a folder asked for with imr request, reloads it, rotates its log,
# stops it, removes the packages (the daemon and its unit go) and purges
# them: then nothing of theirs may be left anywhere.
set -eu
mode=$1
service=imrd
daemon=/usr/sbin/imrd
magick=/usr/bin/convert
album=/share/Photos/Album
export DEBIAN_FRONTEND=noninteractive

# fail WHY: says why, with what the service said last.
fail() {
    echo "boot test ($mode): $*" >&2
    if [ "$mode" = systemd ]; then
        systemctl status --no-pager "$service" >&2 || true
        journalctl --no-pager -n 30 -u "$service" >&2 || true
    fi
    if [ -n "${log:-}" ]; then tail -n 20 "$log" >&2 || true; fi
    exit 1
}
step() { echo "== $mode: $*"; }

# control ACTION: start, stop, reload or status, the way an operator of
# this kind of system does it
control() {
    case "$mode" in
    systemd)
        if [ "$1" = status ]; then systemctl is-active --quiet "$service"; else systemctl "$1" "$service"; fi
        ;;
    sysv) invoke-rc.d "$service" "$1" ;;
    esac
}

# eventually TEST: polls a condition for up to a minute.
eventually() {
    tries=600
    until eval "$1"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.1
    done
}

# The pids of the processes of root's that run the daemon's program.
daemon_pids() {
    for p in /proc/[0-9]*; do
        [ "$(readlink "$p/exe" 2>/dev/null)" = "$daemon" ] && [ "$(stat -c %u "$p")" = 0 ] && echo "${p#/proc/}"
    done
    return 0
}
the_daemon() {
    eventually '[ -n "$(daemon_pids)" ]' || true
    pids=$(daemon_pids)
    [ -n "$pids" ] || fail "no daemon runs"
    [ "$(echo "$pids" | wc -l)" = 1 ] || fail "more than one daemon runs: $pids"
    echo "$pids"
}
# the files the daemon holds open
open_files() { for f in /proc/"$1"/fd/*; do readlink "$f"; done; }
# the daemon's log, as it was started: its --log argument
log_of() { tr '\0' '\n' <"/proc/$1/cmdline" | sed -n '/^--log$/{n;p;q;}'; }

# Everything on the root file system but what changes on its own: the
# kernel's and the runtime's trees, the temporary files, the books and
# caches of apt, dpkg, debconf, ldconfig and logrotate (dpkg's list of each
# package's files stays), and the journal.
listing() {
    find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp -o -path /var/tmp \
        -o -path /imr-boot -o -path /imr-out -o -path /var/cache/apt -o -path /var/cache/debconf \
        -o -path /var/cache/ldconfig -o -path /var/lib/apt -o -path /var/log/apt -o -path /var/log/journal \
        -o -path /var/lib/dpkg -o -path /var/lib/logrotate -o -path /var/log/dpkg.log \
        -o -path /var/log/alternatives.log \) -prune -o -print |
        sort
    # dpkg's own books of each package
    ls /var/lib/dpkg/info
}

# the appliance that the daemon serves: its shares and their settings,
# there before the packages come and after they go
lay_out_shares() {
    mkdir -p /etc/config /share/VOL1/Photos
    ln -sfn /share/VOL1/Photos /share/Photos
    printf '[Shares]\ndefMultimedia = Photos\n' >/etc/config/nas.conf
    printf '[Photos]\npath = /share/VOL1/Photos\n' >/etc/config/smb.conf
}

check_installed() {
    step "apt install"
    apt-get install -y -q /imr-boot/debs/*.deb >/tmp/apt.log 2>&1 || { cat /tmp/apt.log; fail "apt could not install the packages"; }
    [ -x "$daemon" ] || fail "no $daemon"
    eventually '[ -n "$(daemon_pids)" ]' || fail "installing did not start the daemon"
    apt-get install -y -q --reinstall /imr-boot/debs/*.deb >/tmp/apt.log 2>&1 || { cat /tmp/apt.log; fail "apt could not reinstall the packages"; }
    eventually '[ -n "$(daemon_pids)" ]' || fail "reinstalling left the daemon stopped"
    # the upstream version, without Debian's revision
    version=$(dpkg-query -W -f '${Version}' "$(dpkg -S "$daemon" | cut -d: -f1)")
    [ "$(imr --version)" = "imr ${version%%-*}" ] || fail "imr --version: $(imr --version), not imr ${version%%-*}"
}

# The daemon, started by the package, runs as the system's service, with
# its pid file and log; under systemd, hardened.
check_started() {
    step "stop and start"
    control stop || fail "$service did not stop"
    [ -z "$(daemon_pids)" ] || fail "the daemon still runs after stop"
    control start || fail "$service did not start"
    control status || fail "$service is not running"
    pid=$(the_daemon)
    log=$(log_of "$pid")
    [ -n "$log" ] || fail "the daemon was started without a log file"
    pid_file=$(open_files "$pid" | grep '\.pid$') || fail "the daemon holds no pid file"
    [ "$(cat "$pid_file")" = "$pid" ] || fail "$pid_file holds $(cat "$pid_file"), not $pid"
    eventually '[ -s "$log" ]' || fail "nothing in its log $log"
    # it names every user's folders: no other user reads it
    [ "$(stat -c %a "$log")" = 640 ] || fail "the log $log has mode $(stat -c %a "$log"), not 640"
    setpriv --reuid=65534 --regid=65534 --clear-groups cat "$log" >/dev/null 2>&1 && fail "another user can read $log"
    [ "$mode" = systemd ] || return 0
    [ "$(systemctl show -p MainPID --value "$service")" = "$pid" ] || fail "the service's main pid is not the daemon"
    [ "$(systemctl show -p PIDFile --value "$service")" = "$pid_file" ] || fail "the unit's PIDFile is not $pid_file"
    unit=$(systemctl show -p FragmentPath --value "$service")
    { dpkg -S "$unit" || dpkg -S "$(readlink -f "$unit")"; } >/dev/null 2>&1 ||
        fail "the service comes from $unit, not a package's unit"
    complaints=$(systemd-analyze verify --man=no "$unit" 2>&1) || fail "systemd-analyze verify $unit: $complaints"
    [ -z "$complaints" ] || fail "systemd-analyze verify $unit: $complaints"
    check_hardened "$pid"
}

# What the unit asks for holds for the running daemon: it cannot write the
# system, gain privileges, or reach the network.
check_hardened() {
    for setting in ProtectSystem=strict NoNewPrivileges=yes PrivateNetwork=yes PrivateTmp=yes; do
        [ "$(systemctl show -p "${setting%%=*}" "$service")" = "$setting" ] ||
            fail "not hardened: $(systemctl show -p "${setting%%=*}" "$service"), not $setting"
    done
    grep -q '^NoNewPrivs:[[:space:]]*1$' "/proc/$1/status" || fail "the daemon may gain privileges"
    nsenter -t "$1" -m sh -c ': >/usr/imr-probe' 2>/dev/null && fail "the daemon can write /usr"
    nsenter -t "$1" -m sh -c ': >/share/imr-probe' || fail "the daemon cannot write /share"
    rm -f /share/imr-probe
    [ "$(readlink "/proc/$1/ns/net")" != "$(readlink /proc/1/ns/net)" ] || fail "the daemon shares the system's network"
    exposure=$(systemd-analyze security "$service" 2>/dev/null | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
    echo "exposure: $exposure"
    awk -v e="$exposure" 'BEGIN { exit !(e != "" && e <= 2.0) }' ||
        fail "systemd-analyze security rates $service $exposure, above 2.0"
}

# photos W H NAME...: JPEG photos of that size in the album
photos() {
    w=$1 h=$2
    shift 2
    for name; do $magick -size "${w}x$h" "gradient:red-blue" -quality 85 "$album/$name"; done
}

# imr request asks; the daemon builds both thumbnails of every photo.
check_request() {
    step "imr request"
    mkdir -p "$album"
    photos 1600 1200 one.jpg two.jpg three.jpg
    photos 600 800 upright.jpg
    imr request "$album" || fail "imr request failed"
    eventually 'grep -q "built 4 photo(s) of $album\$" "$log"' || { cat "$log"; fail "the daemon did not build $album"; }
    for want in "s100one.jpg JPEG 100x75" "s800two.jpg JPEG 800x600" "s100upright.jpg JPEG 75x100" \
                "s800upright.jpg JPEG 600x800"; do
        got=$(identify -format '%m %wx%h' "$album/.@__thumb/${want%% *}" 2>&1) || true
        [ "${want%% *} $got" = "$want" ] || fail "thumbnail ${want%% *}: $got, not ${want#* }"
    done
}

# Reload, and a rotation as logrotate does it: the daemon goes on (the same
# process) and writes to the log at its own path.
check_log_reopened() {
    [ "$(the_daemon)" = "$pid" ] || fail "the daemon was replaced on $1"
    eventually 'grep -q "reopened the log" "$log" 2>/dev/null' || fail "$1: the log was not reopened"
    open_files "$pid" | grep -xF "$log" >/dev/null || fail "$1: the daemon does not write $log"
    open_files "$pid" | grep "^$log." && fail "$1: the daemon still holds the old log open"
    return 0
}
check_reload_and_rotate() {
    step "reload"
    mv "$log" "$log.moved"
    moved=$(cat "$log.moved")
    control reload || fail "reload failed"
    check_log_reopened reload
    [ "$(cat "$log.moved")" = "$moved" ] || fail "reload: the old log was written after it moved"
    rm -f "$log.moved"

    step "logrotate"
    rotation=$(grep -l -F "$log" /etc/logrotate.d/* 2>/dev/null) || fail "no logrotate file names $log"
    logrotate -f "$rotation" || fail "logrotate -f $rotation failed"
    rotated=$(ls "$log".1* 2>/dev/null | head -1)
    [ -n "$rotated" ] || fail "logrotate did not rotate $log"
    check_log_reopened logrotate
    # what the daemon says next goes to the new log
    mkdir -p "$album/More"
    $magick -size 320x240 "gradient:red-blue" "$album/More/small.jpg"
    imr request "$album/More" || fail "imr request failed after the rotation"
    eventually 'grep -q "built 1 photo(s) of $album/More\$" "$log"' || fail "the new log is not written"
}

check_stopped() {
    step "stop"
    control stop || fail "$service did not stop"
    [ -z "$(daemon_pids)" ] || fail "the daemon still runs after stop"
    [ ! -e "$pid_file" ] || fail "the pid file $pid_file is left after stop"
    if [ "$mode" = systemd ]; then
        [ "$(systemctl show -p Result --value "$service")" = success ] ||
            fail "the service ended with $(systemctl show -p Result --value "$service")"
        [ "$(systemctl show -p ExecMainStatus --value "$service")" = 0 ] ||
            fail "the daemon exited with $(systemctl show -p ExecMainStatus --value "$service")"
    fi
}

# apt remove: the daemon goes, and with it its unit.  Its settings and
# init script stay until the purge: systemd makes no unit of that script,
# and run at boot or by hand it starts nothing and does not fail.
check_removed() {
    step "apt remove"
    # the removal has a running daemon to stop
    control start || fail "$service did not start again"
    packages=$(for d in /imr-boot/debs/*.deb; do dpkg-deb -f "$d" Package; done)
    # shellcheck disable=SC2086
    apt-get remove -y -q $packages >/tmp/apt.log 2>&1 || { cat /tmp/apt.log; fail "apt could not remove the packages"; }
    [ -z "$(daemon_pids)" ] || fail "the daemon still runs after apt remove"
    [ ! -e "$daemon" ] || fail "$daemon is left after apt remove"
    [ ! -e "/lib/systemd/system/$service.service" ] || fail "the unit is left after apt remove"
    if [ "$mode" = systemd ]; then
        state=$(systemctl show -p LoadState --value "$service")
        [ "$state" = not-found ] || fail "the service is $state after apt remove"
    else
        control start || fail "$service start fails once the package is removed"
        [ -z "$(daemon_pids)" ] || fail "a daemon runs after apt remove and start"
    fi
}

# apt purge: what is left of the packages (their settings) goes.
purge() {
    step "apt purge"
    # shellcheck disable=SC2086
    left=$(dpkg-query -W -f '${db:Status-Abbrev} ${Package}\n' $packages 2>/dev/null | awk '$1 == "rc" {print $2}')
    [ -n "$left" ] || return 0
    # shellcheck disable=SC2086
    apt-get purge -y -q $left >/tmp/apt.log 2>&1 || { cat /tmp/apt.log; fail "apt could not purge $left"; }
}

lay_out_shares
before=$(listing)
check_installed
check_started
check_request
check_reload_and_rotate
check_stopped
check_removed
purge
# what the daemon built in the share is its users' data, which no purge
# touches: the test's album and the temp area go by hand
rm -rf "$album" /share/.@__thumb_tmp /share/VOL1/.@__thumb_tmp
after=$(listing)
if [ "$before" != "$after" ]; then
    printf '%s\n' "$before" >/tmp/before
    printf '%s\n' "$after" | diff /tmp/before - || true
    fail "the purge left the system changed"
fi
echo "$mode: installed, served, reloaded, rotated, stopped, removed and purged without a trace"
