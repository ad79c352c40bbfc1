#!/bin/sh
# cmake --install into a staging root, then a C99 program that finds the
# library once through find_package and once through pkg-config.
set -eu
build=$1
source=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
prefix=/opt/imr
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >/dev/null
root=$stage$prefix
for f in include/ImR.h lib/liboStrel_ImR.so lib/liboStrel_NAS.so lib/liboStrel_ms.so \
         lib/cmake/oStrel_ImR/oStrel_ImRConfig.cmake lib/pkgconfig/oStrel_ImR.pc; do
    [ -e "$root/$f" ] || { echo "not installed: $f"; exit 1; }
done

# The tool kit and the tool root laid out in the staging root, the links
# naming the kit's final place.
kit=$prefix/libexec/oStrel_ImR
for tool in convert identify composite jhead gifinter gifrsize; do
    [ -x "$stage$kit/$tool" ] || { echo "kit program not installed: $tool"; exit 1; }
    [ "$(readlink "$stage/usr/local/sbin/$tool")" = "$kit/$tool" ] || { echo "bad link: $tool"; exit 1; }
done
[ -f "$stage$kit/magick/policy.xml" ] || { echo "no policy"; exit 1; }
for pic in s100photo.png s800photo.png defaultphoto.png; do
    [ -s "$stage/home/httpd/v3_menu/pic/$pic" ] || { echo "no placeholder $pic"; exit 1; }
done

mkdir "$stage/consumer"
cat > "$stage/consumer/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(consumer C)
find_package(oStrel_ImR REQUIRED)
add_executable(consumer $source/tests/c_consumer.c)
set_property(TARGET consumer PROPERTY C_STANDARD 99)
target_link_libraries(consumer PRIVATE oStrel::oStrel_ImR)
CMAKE
cmake -S "$stage/consumer" -B "$stage/consumer/build" -DCMAKE_PREFIX_PATH="$root" >/dev/null
cmake --build "$stage/consumer/build" >/dev/null
LD_LIBRARY_PATH=$root/lib "$stage/consumer/build/consumer" | grep -qx "19700 8204"

# The .pc file names the final prefix; point pkg-config at the staged one.
flags=$(PKG_CONFIG_PATH=$root/lib/pkgconfig pkg-config --define-variable=prefix="$root" --cflags --libs oStrel_ImR)
# shellcheck disable=SC2086
cc -std=c99 -Wall -Wextra -Wpedantic -Werror -o "$stage/pc_consumer" "$source/tests/c_consumer.c" $flags -Wl,-rpath-link,"$root/lib"
LD_LIBRARY_PATH=$root/lib "$stage/pc_consumer" | grep -qx "19700 8204"
echo "installed and found"
