#!/bin/sh
# Peak resident memory of the show against an empty SDL + OpenGL program, both under
# the same virtual X display (Mesa's software GL), the show to the music's end.
#
#   bench/memory/measure_memory.sh [BUILD_DIR] [SCREEN] [SHOW OPTIONS...]
#                                             (defaults: build, 1024x768x24, none)
#   bench/memory/measure_memory.sh build 1920x1440x24 --scale 3
#
# Needs xvfb-run and GNU time (/usr/bin/time); the show runs in BUILD_DIR/show.
set -eu
build=$(cd "${1:-build}" && pwd)
screen=${2:-1024x768x24}
shift $(($# < 2 ? $# : 2))
peak() { sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$1"; }
log=$(mktemp -d)
trap 'rm -rf "$log"' EXIT

export SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe
xvfb-run -a -s "-screen 0 $screen" /usr/bin/time -v -o "$log/base" "$build/bin/gl_baseline" > /dev/null
(cd "$build/show" && xvfb-run -a -s "-screen 0 $screen" /usr/bin/time -v -o "$log/show" "$build/bin/plenivar" "$@")
base=$(peak "$log/base")
show=$(peak "$log/show")
echo "empty SDL + GL program: $base KiB ($((base / 1024)) MiB)"
echo "show:                   $show KiB ($((show / 1024)) MiB)"
echo "show beyond the driver: $((show - base)) KiB ($(((show - base) / 1024)) MiB)"
