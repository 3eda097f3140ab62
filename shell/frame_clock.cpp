/*
 * Keeps two rings of recent timings, read-to-presentation leads and presentation-to-presentation
 * intervals, which frame_clock_presented fills and frame_clock_frame_for, frame_clock_lead_usec
 * and frame_clock_pace_usec read. frame_clock_frame_for marks the moment of the read and
 * frame_clock_presented consumes it, so each frame must be asked for before its presentation is
 * reported. The predicted lead is a median of the recent leads and, where the intervals keep to
 * the refresh, snapped onto the refresh grid.
 */
#include "shell/frame_clock.h"

void frame_clock_init(FrameClock* clock, uint32_t rate, int64_t refreshUsec) {
    *clock = FrameClock{};
    clock->rate = rate;
    clock->refreshUsec = refreshUsec > 0 ? refreshUsec : 0;
    // Both -1 so the first presentation records neither a lead nor an interval.
    clock->readUsec = -1;
    clock->lastPresentUsec = -1;
}

// Insertion sort into a local copy; count must be 1 to FRAME_CLOCK_HISTORY. An even count averages
// the middle pair: {10,20,30,40} gives 25.
static int64_t median(const int64_t* values, uint32_t count) {
    int64_t sorted[FRAME_CLOCK_HISTORY];
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = i;
        for (; at > 0 && sorted[at - 1] > values[i]; --at) sorted[at] = sorted[at - 1];
        sorted[at] = values[i];
    }
    return count % 2 ? sorted[count / 2] : (sorted[count / 2 - 1] + sorted[count / 2]) / 2;
}

int frame_clock_waits_for_refresh(const FrameClock* clock) {
    const int64_t refresh = clock->refreshUsec;
    if (refresh <= 0 || clock->intervalCount < 4) return 0;
    uint32_t onGrid = 0;
    for (uint32_t i = 0; i < clock->intervalCount; ++i) {
        const int64_t interval = clock->intervals[i];
        // Distance to the nearest whole number of refreshes: with refresh 16667, an interval of
        // 33100 is off by 15766, distance 901, so it counts.
        const int64_t off = interval % refresh;
        const int64_t distance = off < refresh - off ? off : refresh - off;
        if (interval >= refresh - FRAME_CLOCK_REFRESH_SLACK_USEC && distance <= FRAME_CLOCK_REFRESH_SLACK_USEC)
            ++onGrid;
    }
    // Three quarters or more of the intervals must be on the grid.
    return onGrid * 4 >= clock->intervalCount * FRAME_CLOCK_REFRESH_QUARTERS;
}

int64_t frame_clock_lead_usec(const FrameClock* clock, int64_t nowUsec) {
    if (clock->leadCount == 0) return 0;
    int64_t lead = median(clock->leads, clock->leadCount);
    if (frame_clock_waits_for_refresh(clock) && clock->lastPresentUsec >= 0) {
        // The frames measured waited for refreshes, so the moment they predict lies near
        // one: take the nearest refresh after the last presentation, and never one
        // that has already passed.
        const int64_t refresh = clock->refreshUsec;
        const int64_t since = nowUsec + lead - clock->lastPresentUsec;
        // Example: refresh 16667, last presentation 0, now 5000, median lead 14000: since 19000,
        // steps 1, firstAhead 1, so the lead becomes 11667.
        int64_t steps = (since + refresh / 2) / refresh;
        const int64_t firstAhead = (nowUsec - clock->lastPresentUsec) / refresh + 1;
        if (steps < firstAhead) steps = firstAhead;
        lead = clock->lastPresentUsec + steps * refresh - nowUsec;
    }
    if (lead < 0) lead = 0;
    if (lead > FRAME_CLOCK_MAX_LEAD_USEC) lead = FRAME_CLOCK_MAX_LEAD_USEC;
    return lead;
}

uint64_t frame_clock_frame_for(FrameClock* clock, uint64_t heardFrame, int64_t nowUsec) {
    // Lead is added only while the heard frame advances.
    const int moving = clock->started && heardFrame > clock->lastHeard;
    uint64_t frame = heardFrame;
    // Microseconds to stream frames: 11667 at 44100 per second adds 514.
    if (moving) frame += (uint64_t)(frame_clock_lead_usec(clock, nowUsec) * clock->rate / 1000000);
    // Clamp so the drawn frame never goes back.
    if (clock->started && frame < clock->lastFrame) frame = clock->lastFrame;
    clock->started = 1;
    clock->lastHeard = heardFrame;
    clock->lastFrame = frame;
    clock->readUsec = nowUsec;
    return frame;
}

static void remember(int64_t* ring, uint32_t* count, uint32_t* next, int64_t value) {
    ring[*next] = value;
    *next = (*next + 1) % FRAME_CLOCK_HISTORY;
    if (*count < FRAME_CLOCK_HISTORY) ++*count;
}

void frame_clock_presented(FrameClock* clock, int64_t presentUsec) {
    // A lead is stored only when a read is pending; readUsec is then cleared, so a second report
    // without a read stores none.
    if (clock->readUsec >= 0 && presentUsec >= clock->readUsec)
        remember(clock->leads, &clock->leadCount, &clock->nextLead, presentUsec - clock->readUsec);
    if (clock->lastPresentUsec >= 0 && presentUsec >= clock->lastPresentUsec) {
        const int64_t interval = presentUsec - clock->lastPresentUsec;
        remember(clock->intervals, &clock->intervalCount, &clock->nextInterval, interval);
        // Once set, pacing stays on until frame_clock_init.
        if (clock->refreshUsec > 0 && interval < clock->refreshUsec - FRAME_CLOCK_PACE_SLACK_USEC) clock->pacing = 1;
    }
    clock->readUsec = -1;
    clock->lastPresentUsec = presentUsec;
}

int64_t frame_clock_pace_usec(const FrameClock* clock, int64_t nowUsec) {
    if (!clock->pacing || clock->refreshUsec <= 0 || clock->lastPresentUsec < 0 || clock->leadCount == 0) return 0;
    // The start at which read plus median lead lands one refresh after the last presentation; the
    // wait is capped at one refresh.
    const int64_t start = clock->lastPresentUsec + clock->refreshUsec - median(clock->leads, clock->leadCount);
    const int64_t wait = start - nowUsec;
    if (wait <= 0) return 0;
    return wait < clock->refreshUsec ? wait : clock->refreshUsec;
}
