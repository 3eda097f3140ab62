// Where the show's 4:3 picture sits in a captured frame: at 640N x 480N for render
// scale N, alone or centred on a larger frame with black bars.
//
//   CaptureFrame frame;
//   capture_frame_place(2, 1920, 1080, &frame);        // picture 1280x960 at (320, 60)
//   ... read the picture into pixels + capture_frame_picture_offset(&frame) ...
//   capture_frame_fill_bars(&frame, pixels);
#pragma once

#include <stddef.h>
#include <stdint.h>

enum { CAPTURE_PICTURE_WIDTH = 640, CAPTURE_PICTURE_HEIGHT = 480, CAPTURE_MAX_SCALE = 4 };

struct CaptureFrame {
    uint32_t width, height;                // the whole frame
    uint32_t pictureWidth, pictureHeight;  // the show's picture
    uint32_t x, y;                         // its top-left corner in the frame
};

// The largest scale (1 to CAPTURE_MAX_SCALE) whose picture fits in width x height;
// 0 when not even scale 1 fits.
int capture_frame_scale_to_fit(uint32_t width, uint32_t height);

// The picture at `scale` centred on a width x height frame (0 x 0: the picture's own
// size); a bar one pixel wider goes right or below when the space is odd. 0 when
// the picture does not fit.
int capture_frame_place(int scale, uint32_t width, uint32_t height, CaptureFrame* out);

// Bytes from the frame's start to the picture's first pixel, B,G,R,A rows of the
// frame's width.
size_t capture_frame_picture_offset(const CaptureFrame* frame);

// Paints everything around the picture opaque black.
void capture_frame_fill_bars(const CaptureFrame* frame, uint8_t* bgra);
