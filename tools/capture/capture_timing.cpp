#include "tools/capture/capture_timing.h"

#include <math.h>

uint64_t capture_frame_start_sample(uint64_t frame, uint32_t fps, uint32_t rate) {
    return (2 * frame * rate + fps) / (2 * (uint64_t)fps);
}

uint64_t capture_first_frame_at(double seconds, uint32_t fps) {
    // A time typed in decimal (0.2 s at 25 fps) lands a hair above or below a whole
    // frame in binary; a millionth of a frame is far below anything anyone asks for.
    double frames = seconds * fps - 1e-6;
    if (frames <= 0) return 0;
    return (uint64_t)ceil(frames);
}
