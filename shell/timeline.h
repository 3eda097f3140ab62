// The frame timeline: what one frame draws for the part counter's value.
//
// The frame loop has set the back buffer as target, applied the default state,
// cleared to white and begun the scene; it then fills a TimelineFrame from the
// music clock and calls timeline_draw once.
//
//   TimelineFrame frame = {};
//   frame.partIndex = partIndex;        // read once per frame
//   frame.rowPosition = rowPosition;
//   frame.musicTime = musicTime;
//   frame.pictures = pictures;          // handles from start-up
//   frame.scenes = &sceneParts;         // what the scene parts draw with
//   timeline_draw(device, &frame);
//
// The timeline keeps nothing between frames.
#pragma once

#include <stdint.h>

#include "platform/gfx/gfx.h"

struct SceneParts;

// Texture-table handles of the pictures loaded at start-up.
struct TimelinePictures {
    int32_t cubeOverlay;     // "cubeoverlay.png"
    int32_t ugliest;         // "ugliest.png"
    int32_t theEnd;          // "the_end.png"
    int32_t announce;        // "announce.png"
    int32_t title;           // "title.png"
    int32_t slides[4];       // "slide0.png" ... "slide3.png"
    int32_t particleSprite;  // "hjertepartikkel.png"
};

struct TimelineFrame {
    int32_t partIndex;  // sync events played so far
    float rowPosition;  // row within the current order, with fraction
    float musicTime;    // order * 128 + rowPosition
    TimelinePictures pictures;
    const SceneParts* scenes;  // null: parts 1 to 5 draw nothing over the clear
};

// Part index 0: the announcement fading in with the rows of the order; 6 to 9: the
// slides; 10 and above: the end picture. Part indices 1 to 5 are the scene parts
// (shell/scene_parts.h); negative values draw nothing.
void timeline_draw(GfxDevice* device, const TimelineFrame* frame);
