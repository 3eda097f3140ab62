/*
 * Turns stream frame counts and tracker tick state into the clock's numbers: the heard frame after
 * an audio callback, the heard frame from a PulseAudio timing report, and the position word. The
 * functions keep no state, so any call order works.
 */
#include "platform/music/modplayer_clock.h"

uint64_t modplayer_clock_heard(uint64_t handedOut, uint32_t latencyFrames, uint32_t bufferFrames,
                               uint64_t elapsedFrames)
{
    // Capping at one buffer stops the estimate running on when the next callback comes late.
    if (elapsedFrames > bufferFrames)
        elapsedFrames = bufferFrames;
    uint64_t ahead = handedOut + elapsedFrames;
    return ahead > latencyFrames ? ahead - latencyFrames : 0;
}

uint32_t modplayer_clock_position(uint32_t order, uint32_t row, uint32_t tick, uint32_t speed,
                                  uint32_t offset, uint32_t length, uint32_t scale)
{
    if (speed == 0)
        speed = 1;
    if (length == 0)
        length = 1;
    if (scale == 0)
        scale = 1;
    // Example: tick 2 of speed 6, offset 441 of a 882-frame tick, scale 256 gives
    // (2*882+441)*256/(6*882) = 106.
    uint64_t fraction = ((uint64_t)tick * length + offset) * scale / ((uint64_t)speed * length);
    // A delayed row (EEx) runs longer than its speed: hold at the last step.
    if (fraction >= scale)
        fraction = scale - 1;
    uint64_t high = (uint64_t)row * scale + fraction;
    if (high > 0xFFFF)
        high = 0xFFFF;
    return (order & 0xFFFFu) | ((uint32_t)high << 16);
}

uint64_t modplayer_clock_reported(uint64_t readFrames, uint64_t sinkUsec, int playing, int64_t sinceUsec,
                                  uint32_t frequency)
{
    // In microseconds, so the sink's delay and the elapsed time add exactly.
    int64_t usec = (int64_t)(readFrames * 1000000u / frequency) - (int64_t)sinkUsec;
    // A negative gap, clocks apart, adds nothing.
    if (playing && sinceUsec > 0)
        usec += sinceUsec;
    // When the sink holds more than it has read, the result is frame 0.
    if (usec <= 0)
        return 0;
    return (uint64_t)usec * frequency / 1000000u;
}
