#!/usr/bin/env bash
# The show in a web browser: installs what is missing (Debian packages, and the
# music engine from npm), makes the data with the native tools when it is
# missing, builds the page with Debian's emscripten into build-web/site/ (a
# self-contained folder for any static web host) and serves it on 127.0.0.1.
#
#   scripts/web.sh           build, then serve (the address is printed)
#   scripts/web.sh build     build only
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-serve}
case "$mode" in
  serve|build) ;;
  *) echo "usage: scripts/web.sh [build]" >&2; exit 2 ;;
esac

"$root/scripts/deps.sh"

# The show's data comes from the content generator and the packer.
if [ ! -f "$root/build/show/data.dat" ]; then
  cmake -S "$root" -B "$root/build" >/dev/null
  cmake --build "$root/build" -j"$(nproc)" --target plenivar-data
fi

engine=$("$root/web/fetch_engine.sh" "$root/build-web/npm")

# emcc runs on node; where node is not Debian's own it needs Debian's modules.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
emcmake cmake -S "$root" -B "$root/build-web" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
cmake --build "$root/build-web" -j"$(nproc)"

site="$root/build-web/site"
cp "$engine" "$site/libopenmpt.worklet.js"
cp "$root/build/show/data.dat" "$site/data.dat"
echo "web.sh: the page is in $site" >&2

if [ "$mode" = serve ]; then
  exec node "$root/scripts/web_serve.mjs" "$site"
fi
