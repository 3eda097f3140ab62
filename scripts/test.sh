#!/usr/bin/env bash
# Installs what is missing, builds (also the web page), and runs the test suite
# twice: a normal build, then under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh" build
# The page for the browser tests (build-web/site/).
"$root/scripts/web.sh" build
(cd "$root/build" && ctest --output-on-failure -j2)
"$root/scripts/build.sh" build-asan -DPLENIVAR_SANITIZE=ON -DPLENIVAR_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
(cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j2)
