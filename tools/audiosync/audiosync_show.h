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
    double seconds = 0;   // stop the show after this long; 0: let it end
    std::string csv;      // every frame's figures
};

// Where the recording goes silent while the music plays: runs of at least minFrames
// frames whose magnitude stays below 'quiet' in the recording while the offline render
// at the same stream frames reaches 'loud'. recordingFirst/offlineFirst: the frames of
// the first sound in each, which line the two up. Returns [start, length) pairs in
// recording frames.
std::vector<std::pair<uint64_t, uint64_t>> audiosync_find_gaps(const std::vector<int16_t>& recording,
                                                               uint64_t recordingFirst,
                                                               const std::vector<int16_t>& offline,
                                                               uint64_t offlineFirst, uint64_t minFrames, int quiet,
                                                               int loud);

// The first frame whose magnitude reaches level; size() when none does.
uint64_t audiosync_first_sound(const std::vector<int16_t>& samples, int level);

// Runs the measurement and prints the report; the exit code.
int audiosync_show_run(const AudiosyncShowOptions& options);
