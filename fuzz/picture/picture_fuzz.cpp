// Arbitrary bytes into the picture decoder; whatever decodes is also halved
// and resized, so the resamplers see every size the decoders can produce.
#include <stddef.h>
#include <stdint.h>

#include "platform/picture/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Picture picture;
    if (!picture_decode(data, (uint32_t)size, &picture))
        return 0;
    Picture half;
    if (picture_half(&picture, &half))
        picture_free(&half);
    // Small targets keep each run quick while still shrinking and enlarging.
    Picture resized;
    if (picture_resize(&picture, picture.width % 7 + 1, picture.height % 5 + 3, &resized))
        picture_free(&resized);
    picture_free(&picture);
    return 0;
}
