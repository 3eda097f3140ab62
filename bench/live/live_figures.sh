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
pauses=$(mktemp)
watch=
trap '[ -z "$watch" ] || kill "$watch" 2> /dev/null; rm -f "$log" "$pauses"' EXIT
i=1
while [ "$i" -le "$runs" ]; do
  echo "run $i of $runs:"
  # Beside the show, a watch for moments the whole machine stood still (a virtual
  # machine's host stopping it), so that stalls the show did not make are told apart.
  "$build/bin/pause_watch" "$pauses" &
  watch=$!
  (cd "$build/show" && PLENIVAR_FRAME_LOG="$log" xvfb-run -a -s "-screen 0 1024x768x24" "$build/bin/plenivar" --window > /dev/null)
  kill "$watch"
  wait "$watch" || true
  watch=
  "$build/bin/live_report" "$log" "$pauses"
  i=$((i + 1))
done
