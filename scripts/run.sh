#!/usr/bin/env bash
# Installs what is missing, builds the show and its data, and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh" build
cd "$root/build/show"

# Without any sound output (no sound card, no sound server) the player cannot start;
# SDL's dummy audio driver then keeps the music's clock running in silence.
if [ -z "${SDL_AUDIODRIVER:-}" ]; then
  runtime=${XDG_RUNTIME_DIR:-/run/user/$(id -u)}
  if ! ls /dev/snd/pcm* >/dev/null 2>&1 && [ ! -S "$runtime/pulse/native" ] && [ ! -S "$runtime/pipewire-0" ]; then
    echo "run.sh: no sound device found, the show plays in silence" >&2
    export SDL_AUDIODRIVER=dummy
  fi
fi

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  # No display here: run on a virtual X server.
  exec xvfb-run -a -s "-screen 0 1280x960x24" "$root/build/bin/plenivar"
fi
exec "$root/build/bin/plenivar"
