#!/usr/bin/env bash
# Installs what is missing, builds the show and its data, and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh" build
cd "$root/build/show"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  # No display here: run on a virtual X server.
  exec xvfb-run -a -s "-screen 0 1280x960x24" "$root/build/bin/plenivar"
fi
exec "$root/build/bin/plenivar"
