#!/bin/sh
# Plays the whole show under a virtual X display (Mesa's software GL) and reports per
# part the frames, the median and worst time between presentations and the stalls
# (bench/live/live_report.cpp says which frames count).
#
#   bench/live/live_figures.sh [BUILD_DIR] [RUNS]      (defaults: build, 1)
#
# Sound goes to SDL's dummy driver (the show keeps its clock on it); for the picture
# against real sound, see plenivar-audiosync --show. Needs xvfb-run.
set -eu
build=$(cd "${1:-build}" && pwd)
runs=${2:-1}
export SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe
log=$(mktemp)
trap 'rm -f "$log"' EXIT
i=1
while [ "$i" -le "$runs" ]; do
  echo "run $i of $runs:"
  (cd "$build/show" && PLENIVAR_FRAME_LOG="$log" xvfb-run -a -s "-screen 0 1024x768x24" "$build/bin/plenivar" --window > /dev/null)
  "$build/bin/live_report" "$log"
  i=$((i + 1))
done
