#!/bin/sh
# The library exports exactly names that the public header declares: no
# internal helper, no C++ symbol.
set -eu
lib=$1
header=$2
declared=$(grep -o 'IMR_EXPORT [^(;]*' "$header" | grep -o '[A-Za-z_][A-Za-z0-9_]*\(\[\]\)\?$' | tr -d '[]' | sort -u)
# __odr_asan.* are AddressSanitizer's own markers for exported data
exported=$(nm -D --defined-only "$lib" | awk '{print $3}' | grep -v '^__odr_asan\.' | sort -u)
[ -n "$exported" ] || { echo "nothing exported"; exit 1; }
status=0
for name in $exported; do
    printf '%s\n' "$declared" | grep -qx "$name" || { echo "exported but not in the header: $name"; status=1; }
done
for name in escape_shell_arg; do
    printf '%s\n' "$exported" | grep -qx "$name" && { echo "internal name exported: $name"; status=1; }
done
readelf -d "$lib" | grep -q 'SONAME.*liboStrel_ImR\.so\.[0-9]' || { echo "no versioned SONAME"; status=1; }
exit $status
