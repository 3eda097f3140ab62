#!/usr/bin/env bash
# Installs what is missing, builds (also the web page), and runs the test suite
# twice: a normal build, then under AddressSanitizer and UndefinedBehaviorSanitizer.
# Last, a packager's kind of build: Release with clang (what only the
# optimiser or the other compiler warns about stays an error), with the
# tests of the loaders, the data lookup and the installed package.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh" build
# The page for the browser tests (build-web/site/).
"$root/scripts/web.sh" build
(cd "$root/build" && ctest --output-on-failure -j2)
"$root/scripts/build.sh" build-asan -DPLENIVAR_SANITIZE=ON -DPLENIVAR_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
(cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j2)
CC=clang CXX=clang++ "$root/scripts/build.sh" build-clang-release -DCMAKE_BUILD_TYPE=Release -DPLENIVAR_BENCH=OFF
release_tests='^(assets_test|archive_asset_test|material_test|mesh_test|scene_test|scene_inspect_test|zq_writer_test|shell_data_dir_test|install_package_test)$'
(cd "$root/build-clang-release" && ctest --output-on-failure -j2 -R "$release_tests")
