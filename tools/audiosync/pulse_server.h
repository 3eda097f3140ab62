// A private PulseAudio server with one virtual output (a null sink, whose
// monitor source hands out what it played), for the audio-sync measurement
// and the tests of the live clock. It runs as a child of this process (and is
// ended by the kernel should this thread die first) with its own runtime
// directory, listens only on a unix socket in that directory, and the
// process's PULSE_SERVER points libpulse clients at it while it runs.
//
//   PulseServer server;
//   if (pulse_server_start(&server, 44100)) {
//       ... modplayer_init(-1, ...) plays into server.sinkName ...
//       pulse_server_stop(&server);
//   }
#pragma once

#include <stdint.h>
#include <sys/types.h>

enum { PULSE_SERVER_PATH_MAX = 256 };

struct PulseServer {
    pid_t pid;                            // 0 when not running
    char directory[PULSE_SERVER_PATH_MAX];  // runtime directory, removed at stop
    char socketPath[PULSE_SERVER_PATH_MAX];
    const char* sinkName;                 // the null sink; its monitor is sinkName + ".monitor"
    const char* monitorName;
    int hadAddress;                       // PULSE_SERVER before start, put back at stop
    char previousAddress[PULSE_SERVER_PATH_MAX];
};

// Starts the server and waits (a few seconds at most) until it answers on its
// socket. 1 on success; 0 when pulseaudio is missing or does not come up (then
// nothing is left running). 'why' (may be null) gets a short reason.
int pulse_server_start(PulseServer* server, uint32_t frequency, const char** why = nullptr);

// Stops the server (SIGTERM, then SIGKILL after a bounded wait), reaps it,
// removes its directory and puts PULSE_SERVER back as it was. Safe on a
// stopped server.
void pulse_server_stop(PulseServer* server);
