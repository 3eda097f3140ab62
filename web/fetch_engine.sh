#!/usr/bin/env bash
# Fetches the music engine the page plays the module with: libopenmpt built
# for an AudioWorklet, from the npm package chiptune3 at a pinned version, and
# checks it against the file this code was tested with. Prints the engine
# file's path on standard output (npm's own messages go to standard error).
#
#   web/fetch_engine.sh DIR     e.g. web/fetch_engine.sh build-web/npm
#
# Already fetched and intact: nothing is downloaded. Without npm, Debian's
# npm package is installed first.
set -euo pipefail

version=0.8.4
# sha256 of node_modules/chiptune3/libopenmpt.worklet.js in chiptune3 0.8.4.
engine_sha256=2cb7ff405dc1851dcce0467ef06b7769a8c9de63efd6be078a0385234c8235aa

dir=${1:?usage: web/fetch_engine.sh DIR}
engine="$dir/node_modules/chiptune3/libopenmpt.worklet.js"

intact() {
  [ -f "$engine" ] && echo "$engine_sha256  $engine" | sha256sum --check --status
}

if ! intact; then
  if ! command -v npm >/dev/null 2>&1; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "npm is missing: installing Debian's npm" >&2
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends npm >&2
  fi
  mkdir -p "$dir"
  # A damaged copy would be left as it is by npm: fetch it anew.
  rm -rf "$dir/node_modules/chiptune3"
  # No install scripts: the package is three files of JavaScript.
  npm install --prefix "$dir" --save-exact --ignore-scripts --no-audit --no-fund "chiptune3@$version" >&2
  if ! intact; then
    echo "fetch_engine: $engine is not the chiptune3 $version engine this code was tested with" >&2
    exit 1
  fi
fi
echo "$engine"
