// The native decoder's answer for the pictures test: picture_dump FILE OUT
// writes width, height and hasAlpha (three little-endian 32-bit words), then
// the R,G,B,A rows. Exit 1 when the file does not decode.
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "platform/picture/picture.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: picture_dump FILE OUT\n");
    return 2;
  }
  FILE* in = fopen(argv[1], "rb");
  if (!in) return 1;
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, in)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  fclose(in);
  Picture picture;
  if (!picture_decode(bytes.data(), (uint32_t)bytes.size(), &picture)) return 1;
  FILE* out = fopen(argv[2], "wb");
  int ok = out != nullptr;
  if (out) {
    const uint32_t head[3] = {(uint32_t)picture.width, (uint32_t)picture.height, (uint32_t)picture.hasAlpha};
    ok = fwrite(head, sizeof head, 1, out) == 1 &&
         fwrite(picture.pixels, (size_t)picture.width * picture.height * 4, 1, out) == 1;
    ok = fclose(out) == 0 && ok;
  }
  picture_free(&picture);
  return ok ? 0 : 1;
}
