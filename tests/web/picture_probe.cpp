// The browser's picture decoding as the show does it (platform/picture on the
// web), for the pictures test: the page hands it a file's bytes and gets the
// decoded R,G,B,A back.
#include <emscripten.h>
#include <stdint.h>
#include <stdlib.h>

#include "platform/picture/picture.h"

static Picture decoded;

// Decodes size bytes at data; 1 on success, then probe_* describe the picture.
extern "C" EMSCRIPTEN_KEEPALIVE int probe_decode(const uint8_t* data, uint32_t size) {
  picture_free(&decoded);
  return picture_decode(data, size, &decoded);
}

extern "C" EMSCRIPTEN_KEEPALIVE int probe_width(void) { return decoded.width; }
extern "C" EMSCRIPTEN_KEEPALIVE int probe_height(void) { return decoded.height; }
extern "C" EMSCRIPTEN_KEEPALIVE int probe_has_alpha(void) { return decoded.hasAlpha; }
extern "C" EMSCRIPTEN_KEEPALIVE const uint8_t* probe_pixels(void) { return decoded.pixels; }

int main(void) { return 0; }
