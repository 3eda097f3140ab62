// The arithmetic of the player's clock, kept apart so it can be checked on
// its own.
#pragma once

#include <stdint.h>

// Frame of the output stream being heard at a moment 'elapsedFrames' after the
// audio callback handed out the frames from 'handedOut' on. The device keeps
// 'latencyFrames' queued ahead of the ear, so at the callback the ear is
// latencyFrames behind; it then advances with time but never past the point
// the next callback would be due (one buffer on), and never below frame 0.
uint64_t modplayer_clock_heard(uint64_t handedOut, uint32_t latencyFrames, uint32_t bufferFrames,
                               uint64_t elapsedFrames);

// Position word of a frame 'offset' frames into a tick of 'length' frames: tick
// 'tick' of a row of 'speed' ticks. The fraction is counted in 1/scale steps
// and never reaches the next row; the high word stops at 0xFFFF.
uint32_t modplayer_clock_position(uint32_t order, uint32_t row, uint32_t tick, uint32_t speed,
                                  uint32_t offset, uint32_t length, uint32_t scale);

// Frame of a PulseAudio playback stream leaving the speaker 'sinceUsec' after
// the server's timing report: the sink had taken 'readFrames' from the stream
// and held 'sinkUsec' of them ahead of the speaker. Only a playing stream
// moves on with time (a negative 'sinceUsec', clocks apart, counts as 0);
// never below frame 0.
uint64_t modplayer_clock_reported(uint64_t readFrames, uint64_t sinkUsec, int playing, int64_t sinceUsec,
                                  uint32_t frequency);
