// The show's pictures: nine full-screen 640x480 PNG files and the 64x64
// heart sprite of the particle clouds, painted with cairo.
#pragma once

enum { CONTENT_PICTURE_COUNT = 10 };

struct ContentPicture {
    const char* name;  // file name under the data directory
    int width;
    int height;
    int opaque;        // 1: every pixel has alpha 255
};

// The pictures in the order they are written.
extern const ContentPicture CONTENT_PICTURES[CONTENT_PICTURE_COUNT];

// Paints every picture into dir (which must exist). Prints each file written
// to standard output. 1 on success, 0 if a file could not be written (a
// message names it on standard error).
int content_pictures_write(const char* dir);
