// Records a PulseAudio source (the null sink's monitor: what the sink played)
// and places every recorded frame on CLOCK_MONOTONIC.
//
// Time base: after each read the record stream's latency (signed: a monitor
// sees sound before the sink's clock says it is played) gives when the frame
// just after the read data is played: now - latency. Frame 0 then played at
// now - latency - framesRead / rate, if the recording ran without a break.
// It does not always: when a stream joins, the sink rewinds what it had
// rendered ahead, but the monitor has already handed that out. So each read's
// estimate holds for the frames around it (audiosync_origin_near).
#pragma once

#include "tools/audiosync/audiosync_analysis.h"

#include <stdint.h>

#include <vector>

struct AudiosyncRecording {
    uint32_t rate;
    std::vector<int16_t> left;                   // the left channel, frame by frame
    std::vector<AudiosyncOriginRead> origins;    // one per read
};

// Starts recording 'source' of the server PULSE_SERVER names (or the default
// one); at most maxSeconds are kept. 1 when the stream runs.
int audiosync_record_start(const char* source, uint32_t rate, double maxSeconds);

// Stops and hands over what was recorded.
void audiosync_record_stop(AudiosyncRecording* out);

// Seconds on CLOCK_MONOTONIC, the clock libpulse's own timing uses.
double audiosync_now(void);
