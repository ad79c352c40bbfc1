#!/bin/sh
# install-root.sh ROOT KITDIR
#
# Lays out the photo service's tool root under ROOT, in the places the
# build was configured with (cmake/places.cmake; TOOLS and PICS below):
#   - TOOLS/{convert,identify,composite,jhead,cjpeg,gifinter,gifrsize} as
#     symbolic links to the kit's programs in KITDIR, unless TOOLS is
#     KITDIR itself;
#   - TOOLS/{dcraw,djpeg} as links to Debian's programs;
#   - /bin/{grep,awk,cut,rm,ln} as links to Debian's, only where missing (and
#     never with IMR_ROOT_NO_BIN set, as for a package);
#   - the placeholder pictures in PICS.
# KITDIR is the absolute path of the kit on the target system; links point
# there and the kit must already be in place under ROOT.  Running the step
# again gives the same tree.  Nothing is written outside ROOT: a directory
# that resolves elsewhere (through a symbolic link) stops the step.  With
# IMR_ROOT_LIST set, the path (on the target system) of each link and
# picture laid out is appended to that file.
set -eu

prog=install-root.sh
tool_dir=@IMR_TOOL_DIR@
pic_dir=@IMR_PLACEHOLDER_DIR@
tmp_file=

die() {
    printf '%s: %s\n' "$prog" "$*" >&2
    exit 1
}

# laid PATH: PATH (on the target system) is now in place.
laid() {
    if [ -n "${IMR_ROOT_LIST:-}" ]; then printf '%s\n' "$1" >>"$IMR_ROOT_LIST"; fi
}

cleanup() {
    if [ -n "$tmp_file" ]; then rm -f -- "$tmp_file"; fi
}
trap cleanup EXIT

# Succeeds when directory $1 resolves inside ROOT.
inside_root() {
    real=$(cd -P -- "$1" && pwd) || return 1
    [ -z "$base" ] && return 0
    case $real/ in
        "$root_real"/*) return 0 ;;
    esac
    return 1
}

make_dir() {
    existing=$1
    while [ ! -d "$existing" ]; do existing=$(dirname -- "$existing"); done
    inside_root "$existing" || die "$existing resolves outside $root_real"
    mkdir -p -- "$1"
    inside_root "$1" || die "$1 resolves outside $root_real"
}

# link PATH TARGET: PATH (inside ROOT) becomes a link to TARGET.
link() {
    make_dir "$base$(dirname -- "$1")"
    ln -sfT -- "$2" "$base$1"
    laid "$1"
    if [ -z "$base" ] && [ ! -e "$1" ]; then
        printf '%s: warning: %s points to missing %s\n' "$prog" "$1" "$2" >&2
    fi
}

# placeholder NAME WIDTH HEIGHT SKY LAND: a small landscape picture, drawn
# to standard output so that ROOT never reaches ImageMagick's file name
# parsing, then moved into place.
placeholder() {
    w=$2 h=$3
    tmp_file=$(mktemp -- "$base$pic_dir/.$1.XXXXXX")
    env -u MAGICK_CONFIGURE_PATH /usr/bin/convert -size "${w}x${h}" "gradient:$4-white" \
        -fill "$5" -draw "polygon 0,$h 0,$((h * 6 / 10)) $((w * 3 / 10)),$((h * 4 / 10)) \
$((w * 5 / 10)),$((h * 6 / 10)) $((w * 7 / 10)),$((h * 35 / 100)) $w,$((h * 55 / 100)) $w,$h" \
        -fill '#fff6c8' -draw "circle $((w * 8 / 10)),$((h / 5)) $((w * 8 / 10 + h / 12)),$((h / 5))" \
        -define png:exclude-chunks=date,time png:- >"$tmp_file" ||
        die "could not draw $1"
    chmod 644 -- "$tmp_file"
    mv -fT -- "$tmp_file" "$base$pic_dir/$1"
    tmp_file=
    laid "$pic_dir/$1"
}

if [ "$#" -ne 2 ]; then
    printf 'usage: %s ROOT KITDIR\n' "$prog" >&2
    exit 2
fi
root=$1
kit=$2
case $kit in
    /*) ;;
    *) die "KITDIR must be an absolute path, not '$kit'" ;;
esac
[ -d "$root" ] || die "ROOT '$root' is not a directory"
root_real=$(cd -P -- "$root" && pwd)
base=${root_real%/}
[ -x "$base$kit/jhead" ] && [ -f "$base$kit/magick/policy.xml" ] ||
    die "no kit programs and policy in '$base$kit'"
[ -x /usr/bin/convert ] || die "Debian's ImageMagick (/usr/bin/convert) is needed to draw the placeholders"

if [ "$tool_dir" != "${kit%/}" ]; then
    for tool in convert identify composite jhead cjpeg gifinter gifrsize; do
        link "$tool_dir/$tool" "$kit/$tool"
    done
fi
for tool in dcraw djpeg; do
    link "$tool_dir/$tool" "/usr/bin/$tool"
done
for tool in grep awk cut rm ln; do
    # a package leaves /bin to the system's own packages
    if [ -z "${IMR_ROOT_NO_BIN:-}" ] && [ ! -e "$base/bin/$tool" ] && [ ! -L "$base/bin/$tool" ]; then
        link "/bin/$tool" "/usr/bin/$tool"
    fi
done

make_dir "$base$pic_dir"
placeholder s100photo.png 100 75 '#b9cde4' '#5f7f5a'
placeholder s800photo.png 800 600 '#e9c9a8' '#7a5c48'
placeholder defaultphoto.png 200 150 '#c8c8d4' '#6a6a7a'
