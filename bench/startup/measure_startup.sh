#!/bin/sh
# Start-up as a viewer meets it: launch to the first presented frame of the show, minus
# the same for an empty SDL2 + OpenGL 3.3 program opening the same (full-screen) window
# and presenting one frame, both on one virtual X display, alternated RUNS times.
#
#   bench/startup/measure_startup.sh [BUILD_DIR] [RUNS] [SHOW_BUILD_DIR]
#
# (defaults: build, 5, BUILD_DIR). SHOW_BUILD_DIR times another build's show (an older
# one, for a before-and-after) with this build's probe and yardstick. Needs xvfb-run.
# Sound goes to SDL's dummy driver, so no sound server's answer is waited for. Each
# run's own step times (PLENIVAR_STARTUP_TIMES=1) are printed as they come.
set -eu
build=$(cd "${1:-build}" && pwd)
runs=${2:-5}
show=$(cd "${3:-$build}" && pwd)
export SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$show/show"
xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
  build=$1; runs=$2; show=$3; work=$4
  i=0
  while [ $i -lt $runs ]; do
    "$build/bin/startup_probe" "$build/bin/gl_baseline" 1 > "$work/ms" 2> /dev/null
    echo "empty $(cat "$work/ms")"
    "$build/bin/startup_probe" "$show/bin/plenivar" > "$work/ms" 2> "$work/err"
    echo "show $(cat "$work/ms")"
    grep "^startup ms" "$work/err" || true
    i=$((i + 1))
  done
' sh "$build" "$runs" "$show" "$work" > "$work/out"
grep "^startup ms" "$work/out" || true
awk '
  $1 == "empty" { empty[++e] = $2 }
  $1 == "show"  { show[++s] = $2 }
  function median(a, n,   i, j, t) {
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  END {
    for (i = 1; i <= s; i++) {
      d[i] = show[i] - empty[i]
      printf "run %d: empty %.1f ms, show %.1f ms, show - empty %.1f ms\n", i, empty[i], show[i], d[i]
    }
    printf "median: empty %.1f ms, show %.1f ms, the show'"'"'s own start-up %.1f ms (goal: at most 50)\n", median(empty, e), median(show, s), median(d, s)
  }' "$work/out"
