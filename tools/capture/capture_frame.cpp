/*
 * Places the scaled picture centred in an output frame and blackens the bars around it in a
 * B,G,R,A buffer of the frame's size; the picture area itself is left to the caller.
 */
#include "tools/capture/capture_frame.h"

#include <string.h>

int capture_frame_scale_to_fit(uint32_t width, uint32_t height) {
    int scale = 0;
    for (int n = 1; n <= CAPTURE_MAX_SCALE; ++n) {
        // Keeps the largest n that fits both sides, or 0 when none fits: with a 640x480 picture,
        // 1920x1080 gives 2, since 3 would need 1440 rows.
        if ((uint64_t)CAPTURE_PICTURE_WIDTH * n <= width && (uint64_t)CAPTURE_PICTURE_HEIGHT * n <= height) scale = n;
    }
    return scale;
}

int capture_frame_place(int scale, uint32_t width, uint32_t height, CaptureFrame* out) {
    if (scale < 1 || scale > CAPTURE_MAX_SCALE) return 0;
    CaptureFrame f;
    f.pictureWidth = (uint32_t)(CAPTURE_PICTURE_WIDTH * scale);
    f.pictureHeight = (uint32_t)(CAPTURE_PICTURE_HEIGHT * scale);
    // A size of 0x0 makes the frame exactly the picture, with no bars.
    f.width = width == 0 && height == 0 ? f.pictureWidth : width;
    f.height = width == 0 && height == 0 ? f.pictureHeight : height;
    if (f.width < f.pictureWidth || f.height < f.pictureHeight) return 0;
    // Odd leftovers round toward the top left: 1920 - 1280 = 640 gives x = 320, and (1080 - 960) /
    // 2 gives y = 60.
    f.x = (f.width - f.pictureWidth) / 2;
    f.y = (f.height - f.pictureHeight) / 2;
    *out = f;
    return 1;
}

size_t capture_frame_picture_offset(const CaptureFrame* frame) {
    return ((size_t)frame->y * frame->width + frame->x) * 4;
}

static void fill_black(uint8_t* bgra, size_t pixels) {
    memset(bgra, 0, pixels * 4);
    // The bars are opaque black: every colour byte is 0 and every alpha byte is 255.
    for (size_t i = 0; i < pixels; ++i) bgra[4 * i + 3] = 255;
}

void capture_frame_fill_bars(const CaptureFrame* frame, uint8_t* bgra) {
    const size_t w = frame->width;
    const uint32_t bottom = frame->y + frame->pictureHeight, right = frame->x + frame->pictureWidth;
    fill_black(bgra, w * frame->y);
    for (uint32_t row = frame->y; row < bottom; ++row) {
        uint8_t* line = bgra + row * w * 4;
        // On each picture row only the left and right bars are filled, leaving the picture pixels
        // untouched.
        fill_black(line, frame->x);
        fill_black(line + (size_t)right * 4, frame->width - right);
    }
    fill_black(bgra + bottom * w * 4, w * (frame->height - bottom));
}
