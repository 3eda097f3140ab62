#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh DIR [cmake options...]
# Warnings are errors here (a developer's and CI's build); later options win.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build}; shift || true
cmake -S "$root" -B "$root/$dir" -DPLENIVAR_WERROR=ON "$@" >/dev/null
cmake --build "$root/$dir" -j"$(nproc)"
