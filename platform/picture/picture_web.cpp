// PNG and JPEG through the browser's own decoders, read back exactly through a
// WebGL 2 context on an OffscreenCanvas, uploaded with neither premultiplied
// alpha nor colour-space conversion (a 2D canvas would keep the pixels
// premultiplied and lose colour under low alpha). The image loads from a blob
// URL, which the show waits for here (Asyncify), so start-up stays the same
// sequence of calls as natively; the upload then decodes it at once. (Not
// createImageBitmap: headless screenshots on virtual time wait for loads but
// not for its decoding, and would be taken before the first frame.)
#include <emscripten.h>
#include <stdlib.h>
#include <string.h>

#include "platform/picture/picture_internal.h"

// Decodes into fresh malloc'd R,G,B,A rows top-down; the pixels' address, or 0
// when the browser cannot decode the bytes. *width and *height are set on success.
EM_ASYNC_JS(uint8_t*, picture_web_decode, (const uint8_t* data, uint32_t size, int jpeg, int* width, int* height), {
  const blob = new Blob([HEAPU8.slice(data, data + size)], {type : jpeg ? "image/jpeg" : "image/png"});
  const url = URL.createObjectURL(blob);
  const image = new Image();
  try {
    await new Promise((resolve, reject) => {
      image.onload = resolve;
      image.onerror = reject;
      image.src = url;
    });
  } catch (e) {
    return 0;
  } finally {
    URL.revokeObjectURL(url);
  }
  const w = image.naturalWidth;
  const h = image.naturalHeight;
  let reader = Module["pictureReader"];
  if (!reader) {
    const canvas = new OffscreenCanvas(1, 1);
    const gl = canvas.getContext("webgl2", {premultipliedAlpha : false, antialias : false});
    if (!gl) return 0;
    reader = {gl : gl, texture : gl.createTexture(), framebuffer : gl.createFramebuffer()};
    Module["pictureReader"] = reader;
  }
  const gl = reader.gl;
  gl.bindTexture(gl.TEXTURE_2D, reader.texture);
  gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
  gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE);
  gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
  // The upload decodes the image right here, as stored in the file.
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, w, h, 0, gl.RGBA, gl.UNSIGNED_BYTE, image);
  gl.bindFramebuffer(gl.FRAMEBUFFER, reader.framebuffer);
  gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, reader.texture, 0);
  if (gl.getError() != gl.NO_ERROR || gl.checkFramebufferStatus(gl.FRAMEBUFFER) != gl.FRAMEBUFFER_COMPLETE) return 0;
  const pixels = _malloc(w * h * 4);
  if (!pixels) return 0;
  // Straight into the heap; the texture's row 0 is the picture's top row.
  gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, HEAPU8.subarray(pixels, pixels + w * h * 4));
  // Keep the reader small between pictures.
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, 1, 1, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
  HEAP32[width >> 2] = w;
  HEAP32[height >> 2] = h;
  return pixels;
});

static uint32_t read_be32(const uint8_t* p) {
  return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

// Whether a PNG carries alpha: a colour type with alpha, or a tRNS chunk.
static int png_has_alpha(const uint8_t* data, uint32_t size) {
  uint32_t at = 8;
  while (at + 8 <= size) {
    uint32_t length = read_be32(data + at);
    const uint8_t* type = data + at + 4;
    if (memcmp(type, "IHDR", 4) == 0 && length >= 13 && at + 8 + 13 <= size) {
      uint8_t colorType = data[at + 8 + 9];
      if (colorType == 4 || colorType == 6) return 1;
    }
    if (memcmp(type, "tRNS", 4) == 0) return 1;
    if (memcmp(type, "IDAT", 4) == 0 || length > size - at - 8) return 0;
    at += 12 + length;
  }
  return 0;
}

static int decode(const uint8_t* data, uint32_t size, int jpeg, Picture* out) {
  memset(out, 0, sizeof(*out));
  int width = 0, height = 0;
  uint8_t* pixels = picture_web_decode(data, size, jpeg, &width, &height);
  if (!pixels) return 0;
  if (width < 1 || height < 1 || width > PICTURE_MAX_SIDE || height > PICTURE_MAX_SIDE) {
    free(pixels);
    return 0;
  }
  out->width = width;
  out->height = height;
  out->hasAlpha = jpeg ? 0 : png_has_alpha(data, size);
  out->pixels = pixels;
  if (!out->hasAlpha)
    for (size_t i = 0; i < (size_t)width * height; i++) pixels[4 * i + 3] = 255;
  return 1;
}

int picture_decode_png(const uint8_t* data, uint32_t size, Picture* out) { return decode(data, size, 0, out); }

int picture_decode_jpeg(const uint8_t* data, uint32_t size, Picture* out) { return decode(data, size, 1, out); }
