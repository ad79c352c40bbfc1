#!/bin/sh
# The library prints through text/ alone: no object of another area calls
# a function that writes to standard output or standard error (the printf
# and puts families, perror, err/warn, the C++ streams) or names stderr.
# The compiler's own rewrites (printf of a plain line into puts, fprintf
# into fwrite, the _chk forms of fortified builds) are object symbols too,
# so they are caught however the call is spelled.  stdout itself may be
# named: the runners flush it before a tool starts.
#
# prints_test.sh NM "TEXT_OBJECTS" "OTHER_OBJECTS" (lists split by ';')
set -euf
nm=$1
text_objects=$2
other_objects=$3

forbidden='^(_IO_)?(printf|fprintf|vprintf|vfprintf|dprintf|vdprintf|puts|fputs|putchar|putc|fputc|fwrite|putchar_unlocked|putc_unlocked|fputc_unlocked|fputs_unlocked|fwrite_unlocked|__overflow|perror|psignal|psiginfo|err|errx|warn|warnx|verr|verrx|vwarn|vwarnx|error|error_at_line|stderr|__printf_chk|__fprintf_chk|__vprintf_chk|__vfprintf_chk|__dprintf_chk|__vdprintf_chk|_ZSt4cout|_ZSt4cerr|_ZSt4clog|_ZSt5wcout|_ZSt5wcerr|_ZSt5wclog)$'

# The symbols that object references, one a line.
undefined() {
    symbols=$("$nm" -u "$1") || { echo "nm cannot read $1" >&2; return 1; }
    printf '%s\n' "$symbols" | awk '{print $NF}'
}

status=0
count=0
IFS=';'
for object in $other_objects; do
    count=$((count + 1))
    symbols=$(undefined "$object") || exit 1
    found=$(printf '%s\n' "$symbols" | grep -E "$forbidden" | tr '\n' ' ' || true)
    [ -z "$found" ] || { echo "prints outside text/: $object: $found"; status=1; }
done
[ "$count" -gt 10 ] || { echo "too few objects to check: $count"; exit 1; }

# nm sees what a printer references: text/ itself does print
printer=""
for object in $text_objects; do
    symbols=$(undefined "$object") || exit 1
    printer="$printer
$symbols"
done
for name in vfprintf perror; do
    printf '%s\n' "$printer" | grep -qx "$name" || { echo "text/ references no $name: nm saw nothing"; status=1; }
done
exit $status
