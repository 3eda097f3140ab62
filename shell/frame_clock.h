// Where the music will stand when a frame is seen, not when its drawing begins.
//
// The frame loop reads the heard stream frame as it starts a frame, asks which frame
// to draw for, and says when the frame was presented:
//
//   uint64_t frame = frame_clock_frame_for(&clock, modplayer_get_heard_frame(), now_usec());
//   draw(modplayer_get_position_at(frame));
//   present();
//   frame_clock_presented(&clock, now_usec());
//
// The time from reading the clock to the presentation is predicted from the frames
// before (the median of the recent ones, so one slow frame does not move it) and,
// where presentation waits for the display's refresh, rounded to a refresh. The frame
// drawn for never goes back, never lies more than FRAME_CLOCK_MAX_LEAD_USEC past the
// heard one, and gets no lead at all while the heard clock stands (before the sound
// starts, or when the output ran dry), so the picture does not run ahead of the sound.
// Times are microseconds on one steady clock; nothing here touches a device.
#pragma once

#include <stdint.h>

enum {
    FRAME_CLOCK_HISTORY = 15,
    // A lead beyond this is a stall's echo, not a frame time worth drawing ahead for.
    FRAME_CLOCK_MAX_LEAD_USEC = 100000,
    // Presentation counts as waiting for the refresh when this share (in quarters) of the
    // recent presentation intervals lie within FRAME_CLOCK_REFRESH_SLACK_USEC of a
    // whole number of refreshes.
    FRAME_CLOCK_REFRESH_QUARTERS = 3,
    FRAME_CLOCK_REFRESH_SLACK_USEC = 1000,
    // A presentation this much sooner than a refresh after the one before shows that the
    // display does not hold frames back (see frame_clock_pace_usec).
    FRAME_CLOCK_PACE_SLACK_USEC = 3000,
};

struct FrameClock {
    uint32_t rate;          // stream frames per second
    int64_t refreshUsec;    // the display's refresh period when swaps may wait for it; 0 when not
    int64_t leads[FRAME_CLOCK_HISTORY];      // clock read to presentation, recent frames
    int64_t intervals[FRAME_CLOCK_HISTORY];  // presentation to presentation
    uint32_t leadCount;
    uint32_t intervalCount;
    uint32_t nextLead;
    uint32_t nextInterval;
    int64_t readUsec;        // when the frame being drawn read the clock; < 0: none pending
    int64_t lastPresentUsec; // < 0 before the first presentation
    uint64_t lastHeard;
    uint64_t lastFrame;      // stream frame the last frame was drawn for
    int started;             // a frame has been asked for
    int pacing;              // presentation was seen not to wait for the refresh
};

void frame_clock_init(FrameClock* clock, uint32_t rate, int64_t refreshUsec);

// Microseconds from nowUsec until a frame begun now is expected to be presented,
// 0..FRAME_CLOCK_MAX_LEAD_USEC (0 without any history).
int64_t frame_clock_lead_usec(const FrameClock* clock, int64_t nowUsec);

// 1 when the recent presentations keep to the refresh (see above).
int frame_clock_waits_for_refresh(const FrameClock* clock);

// The stream frame to draw for: heardFrame plus the lead, on the rules above. Marks
// nowUsec as the frame's clock read.
uint64_t frame_clock_frame_for(FrameClock* clock, uint64_t heardFrame, int64_t nowUsec);

// The frame asked for last was presented at presentUsec.
void frame_clock_presented(FrameClock* clock, int64_t presentUsec);

// Where presentation does not wait for the display's refresh (software GL on a virtual
// display, or a driver without vertical sync), frames drawn faster than the display
// shows them only take the cores from the sound, the display server and the frames
// that need them. Once a presentation came sooner than a refresh after the one before
// (by more than FRAME_CLOCK_PACE_SLACK_USEC), this gives the microseconds to wait at
// nowUsec before starting the next frame so that it is presented one refresh after the
// last, on the predicted time from read to presentation; 0 otherwise, and when the
// frame would be late anyway.
int64_t frame_clock_pace_usec(const FrameClock* clock, int64_t nowUsec);
