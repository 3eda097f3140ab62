/*
 * Converts module order numbers into scene time and derives the scene parts' start times from the
 * orders the music module marks.
 */
#include "tools/content/content_timing.h"

#include "tools/content/content_music.h"

double content_order_scene_time(int order)
{
    // Each order spans 128 × 0.005 = 0.64 scene time, so order 3 begins at 1.92.
    return order * CONTENT_MUSIC_TIME_PER_ORDER * CONTENT_SCENE_TIME_PER_MUSIC_TIME;
}

int content_part_times(ContentPartTimes* out)
{
    // Part n begins on the n-th marked order; the scenes need parts 1 to 6.
    int marks[6];
    if (content_music_sync_orders(marks, 6) < 6)
        return 0;
    for (int i = 1; i < 6; i++) {
        if (marks[i] <= marks[i - 1])
            return 0;
    }
    out->titleIn = content_order_scene_time(marks[0]);
    out->titleOut = content_order_scene_time(marks[1]);
    out->cubeOverlay = content_order_scene_time(marks[2]);
    out->glowFrom = content_order_scene_time(marks[3]);
    out->glowTo = content_order_scene_time(marks[5]);
    return 1;
}
