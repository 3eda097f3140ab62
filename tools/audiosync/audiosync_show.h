// plenivar-audiosync --show: the picture against the sound as a viewer meets it. The
// show itself plays into the private server's null sink (on whatever display DISPLAY
// names, a virtual one for a machine without), logging each presented frame
// (PLENIVAR_FRAME_LOG); the sink's monitor is recorded. The show's module, rendered
// offline by the same player, places the recording on the stream's frames, so every
// presented frame's picture (the stream frame it was drawn for) is placed against
// when that frame was heard.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct AudiosyncShowOptions {
    std::string program;  // the show's executable
    std::string data;     // the directory it runs in (data.dat or data/)
    int busy = 0;         // busy loops beside it, to load the cores
    int bufferMs = 0;     // the show's stream buffer (PULSE_LATENCY_MSEC for it alone); 0: its own
    double seconds = 0;   // stop the show after this long; 0: let it end
    std::string csv;      // every frame's figures
};

// A stretch where the recording went silent while the music plays: the output ran dry
// and the server played silence. After it the recording is later than the stream by
// shiftAfter frames (recording frame - stream frame).
struct AudiosyncGap {
    uint64_t start;   // recording frame
    uint64_t length;  // frames of silence
    int64_t shiftAfter;
};

// Gaps of at least minFrames frames whose magnitude stays below 'quiet' in the recording
// while the offline render at the same stream frames reaches 'loud' (the music may rest
// on its own). 'shift' lines the two up at the start; after each gap the new shift is
// the one (no less than before, no more than the gap's length on) under which the sound
// just after the gap matches the offline render best.
std::vector<AudiosyncGap> audiosync_find_gaps(const std::vector<int16_t>& recording, const std::vector<int16_t>& offline,
                                              int64_t shift, uint64_t minFrames, int quiet, int loud);

// The recording frame where stream frame 'frame' was heard, across the gaps; -1 before
// the recording.
int64_t audiosync_recording_frame(const std::vector<AudiosyncGap>& gaps, int64_t shift, uint64_t frame);

// The first frame whose magnitude reaches level; size() when none does.
uint64_t audiosync_first_sound(const std::vector<int16_t>& samples, int level);

// Runs the measurement and prints the report; the exit code.
int audiosync_show_run(const AudiosyncShowOptions& options);
