// When the show's 3D scenes are seen, in scene time. The parts begin on the
// orders the music module marks (content_music_sync_orders), and the show runs
// its scenes at MusicTime * 0.005 with 128 MusicTime units an order, so every
// scene track is laid out from these figures and moves with the marks.
#pragma once

// MusicTime units in one order of the module, and scene time per unit.
#define CONTENT_MUSIC_TIME_PER_ORDER 128.0
#define CONTENT_SCENE_TIME_PER_MUSIC_TIME 0.005
// Scene time of one bar (32 of an order's 128 rows).
#define CONTENT_SCENE_TIME_PER_BAR (0.25 * CONTENT_MUSIC_TIME_PER_ORDER * CONTENT_SCENE_TIME_PER_MUSIC_TIME)

struct ContentPartTimes {
    double titleIn;      // part 1: heart cube, sparse cloud, title fading in
    double titleOut;     // part 2: the same, title fading out
    double cubeOverlay;  // part 3: heart cube, dense cloud, under the overlay
    double glowFrom;     // parts 4 and 5: the scaliheart
    double glowTo;       // the part after them begins
};

// Scene time at the start of an order.
double content_order_scene_time(int order);

// The parts' scene times from the module's marks. 0 when the module marks
// fewer orders than the scene parts need, or the marks do not ascend.
int content_part_times(ContentPartTimes* out);
