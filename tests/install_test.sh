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

# The programs run from any prefix as they are: they find the libraries
# from where they lie, with no ldconfig and no LD_LIBRARY_PATH.
"$root/bin/imr" --version >/dev/null || { echo "imr does not run from $prefix"; exit 1; }
"$root/sbin/imrd" --version >/dev/null || { echo "imrd does not run from $prefix"; exit 1; }

# A plain install leaves the tool root alone; the init script and the
# systemd unit name the daemon under the prefix given now.
[ ! -e "$stage/usr/local/sbin/convert" ] && [ ! -e "$root/libexec/oStrel_ImR" ] ||
    { echo "a plain install laid out the tool root"; exit 1; }
for f in bin/imr sbin/imrd share/man/man1/imr.1 share/man/man8/imrd.8 share/bash-completion/completions/imr \
         lib/systemd/system/imrd.service; do
    [ -e "$root/$f" ] || { echo "not installed: $f"; exit 1; }
done
grep -qx "IMRD=\${IMRD:-$prefix/sbin/imrd}" "$stage/etc/init.d/ImRd.sh" || { echo "init script names another imrd"; exit 1; }
grep -q "^ExecStart=$prefix/sbin/imrd --log " "$root/lib/systemd/system/imrd.service" || { echo "unit names another imrd"; exit 1; }

# The tool kit and the tool root, a component of their own, laid out in the
# staging root, the links naming the kit's final place.
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" --component toolroot >/dev/null
kit=$prefix/libexec/oStrel_ImR
for tool in convert identify composite jhead cjpeg gifinter gifrsize; do
    [ -x "$stage$kit/$tool" ] || { echo "kit program not installed: $tool"; exit 1; }
    [ "$(readlink "$stage/usr/local/sbin/$tool")" = "$kit/$tool" ] || { echo "bad link: $tool"; exit 1; }
done
[ -f "$stage$kit/magick/policy.xml" ] || { echo "no policy"; exit 1; }
for pic in s100photo.png s800photo.png defaultphoto.png; do
    [ -s "$stage/home/httpd/v3_menu/pic/$pic" ] || { echo "no placeholder $pic"; exit 1; }
done
# the manifest of that install lists the links and pictures laid out too
grep -qx "/usr/local/sbin/convert" "$build/install_manifest_toolroot.txt" || { echo "links not in the manifest"; exit 1; }
grep -qx "/home/httpd/v3_menu/pic/s100photo.png" "$build/install_manifest_toolroot.txt" ||
    { echo "pictures not in the manifest"; exit 1; }

# a build at the default places installs the header as it is
cmp -s "$root/include/ImR.h" "$source/include/ImR.h" || { echo "the installed ImR.h differs from include/ImR.h"; exit 1; }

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

# The .pc file finds the prefix from where it lies, wherever the tree is.
flags=$(PKG_CONFIG_PATH=$root/lib/pkgconfig pkg-config --cflags --libs oStrel_ImR)
case $flags in *"-I$root/lib/pkgconfig/../../include"*|*"-I$root/include"*) ;; *) echo "pkg-config: $flags"; exit 1 ;; esac
# shellcheck disable=SC2086
# it links with the flags alone: the library finds its platform libraries
cc -std=c99 -Wall -Wextra -Wpedantic -Werror -o "$stage/pc_consumer" "$source/tests/c_consumer.c" $flags
LD_LIBRARY_PATH=$root/lib "$stage/pc_consumer" | grep -qx "19700 8204"
# The uninstall removes what the toolroot install laid out, links and all.
DESTDIR=$stage cmake --build "$build" --target uninstall >/dev/null
[ ! -e "$root/bin/imr" ] && [ ! -e "$root/lib/liboStrel_ImR.so.1" ] && [ ! -e "$stage/etc/init.d/ImRd.sh" ] ||
    { echo "the uninstall left the programs or libraries"; exit 1; }
[ ! -e "$stage/usr/local/sbin/convert" ] && [ ! -L "$stage/usr/local/sbin/convert" ] &&
    [ ! -e "$stage$kit/jhead" ] && [ ! -e "$stage/home/httpd/v3_menu/pic/s100photo.png" ] ||
    { echo "the uninstall left files"; exit 1; }
echo "installed, found and uninstalled"
