#!/bin/sh
# serve.sh PORT RUN_DIR LOGINS
#
# Serves the photo pages (laid out under /home/httpd) on 127.0.0.1:PORT
# with lighttpd, in the foreground, until it is ended.  RUN_DIR gets the
# filled-in lighttpd.conf, the password file and the logs.  LOGINS holds one
# login a line, "USER PASSWORD"; the password file keeps only their hashes
# (SHA-512 crypt), readable by the server's user alone.  Run it as root:
# lighttpd binds, then runs as www-data.
set -eu
PATH=/usr/sbin:/usr/bin:/sbin:/bin
prog=serve.sh
die() {
    printf '%s: %s\n' "$prog" "$*" >&2
    exit 1
}
[ "$#" -eq 3 ] || { printf 'usage: %s PORT RUN_DIR LOGINS\n' "$prog" >&2; exit 2; }
port=$1 run=$2 logins=$3
here=$(cd "$(dirname "$0")" && pwd)
case $port in '' | *[!0-9]*) die "PORT must be a number, not '$port'" ;; esac
case $run in /*) ;; *) die "RUN_DIR must be an absolute path" ;; esac
case $run in *[!A-Za-z0-9/._-]*) die "RUN_DIR may hold only letters, digits and / . _ -" ;; esac
[ -r "$logins" ] || die "no logins in '$logins'"

mkdir -p "$run"
chmod 755 "$run"
passwords=$run/htpasswd
umask 077
: >"$passwords.new"
while read -r user password; do
    [ -n "$user" ] || continue
    hash=$(printf '%s' "$password" | openssl passwd -6 -stdin) || die "could not hash the password of $user"
    printf '%s:%s\n' "$user" "$hash" >>"$passwords.new"
done <"$logins"
chgrp www-data "$passwords.new"
chmod 640 "$passwords.new"
mv -f "$passwords.new" "$passwords"
umask 022
# the server opens its logs as its own user
for log in error.log programs.log; do
    : >>"$run/$log"
    chown www-data:www-data "$run/$log"
done

sed -e "s|@PORT@|$port|g" -e "s|@RUN_DIR@|$run|g" "$here/lighttpd.conf.in" >"$run/lighttpd.conf"
lighttpd -tt -f "$run/lighttpd.conf" >/dev/null
exec lighttpd -D -f "$run/lighttpd.conf"
