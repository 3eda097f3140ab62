/*
 * Chooses what a frame draws from the part index alone: the announcement fading in at part 0,
 * parts 1 to 5 passed on to scene_parts_draw when scenes are set, slides for 6 to 9, and the end
 * picture from 10 on.
 */
#include "shell/timeline.h"

#include "effects/overlay.h"
#include "shell/scene_parts.h"

// The fading parts follow the row within the order: 0 at its first row, 1
// after 128 rows.
#define ROWS_TO_ALPHA 0.0078125f

void timeline_draw(GfxDevice* device, const TimelineFrame* frame) {
    const int32_t part = frame->partIndex;
    const TimelinePictures* pictures = &frame->pictures;
    if (part == 0) {
        // Alpha climbs with the row, for example row 64 gives 0.5; rows past 128 pass a value
        // above 1 unchanged.
        overlay_draw(device, pictures->announce, 0.0f, 0.0f, frame->rowPosition * ROWS_TO_ALPHA, false);
    } else if (part >= 1 && part <= 5) {
        if (frame->scenes) {
            scene_parts_draw(device, frame->scenes, part, frame->rowPosition, frame->musicTime, pictures);
        }
    } else if (part >= 6 && part <= 9) {
        // Part 6 shows slides[0] and part 9 shows slides[3].
        overlay_draw(device, pictures->slides[part - 6], 0.0f, 0.0f, 1.0f, false);
    } else if (part >= 10) {
        overlay_draw(device, pictures->theEnd, 0.0f, 0.0f, 1.0f, false);
    }
}
