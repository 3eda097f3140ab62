// Scaling for textures: a tent filter for arbitrary sizes (the loader's
// default "triangle" filter) and a 2x2 box for mip levels. Both work on
// straight RGBA channels and round to nearest.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "platform/picture/picture_internal.h"

// The taps of one output sample along one axis: source indices first..first+count-1
// with weights that sum to 1.
struct ResampleTaps {
    int first;
    int count;
    int weightOffset;
};

struct ResampleAxis {
    ResampleTaps* taps;
    float* weights;
};

static void resample_axis_free(ResampleAxis* axis)
{
    free(axis->taps);
    free(axis->weights);
    axis->taps = NULL;
    axis->weights = NULL;
}

// Tent of radius max(1, scale) source pixels around each output centre mapped
// into source coordinates; taps outside 0..srcSize-1 are dropped.
static int resample_axis_build(int srcSize, int dstSize, ResampleAxis* axis)
{
    double scale = (double)srcSize / (double)dstSize;
    double radius = scale > 1.0 ? scale : 1.0;
    int maxTaps = (int)ceil(radius * 2.0) + 2;
    axis->taps = (ResampleTaps*)malloc(sizeof(ResampleTaps) * (size_t)dstSize);
    axis->weights = (float*)malloc(sizeof(float) * (size_t)dstSize * (size_t)maxTaps);
    if (!axis->taps || !axis->weights) {
        resample_axis_free(axis);
        return 0;
    }
    for (int d = 0; d < dstSize; d++) {
        double centre = (d + 0.5) * scale - 0.5;
        int lo = (int)floor(centre - radius) + 1;
        int hi = (int)ceil(centre + radius) - 1;
        if (lo < 0)
            lo = 0;
        if (hi > srcSize - 1)
            hi = srcSize - 1;
        ResampleTaps* taps = &axis->taps[d];
        taps->first = lo;
        taps->count = 0;
        taps->weightOffset = d * maxTaps;
        float* weights = axis->weights + taps->weightOffset;
        double sum = 0.0;
        for (int s = lo; s <= hi && taps->count < maxTaps; s++) {
            double w = 1.0 - fabs(s - centre) / radius;
            if (w < 0.0)
                w = 0.0;
            weights[taps->count++] = (float)w;
            sum += w;
        }
        // The nearest pixel is always inside the tent, so sum > 0.
        for (int i = 0; i < taps->count; i++)
            weights[i] = (float)(weights[i] / sum);
    }
    return 1;
}

static uint8_t resample_to_byte(float value)
{
    if (value <= 0.0f)
        return 0;
    if (value >= 255.0f)
        return 255;
    return (uint8_t)(value + 0.5f);
}

int picture_resize(const Picture* src, int width, int height, Picture* out)
{
    if (!out)
        return 0;
    memset(out, 0, sizeof(*out));
    if (!src || !src->pixels || src->width < 1 || src->height < 1)
        return 0;
    if (!picture_alloc(width, height, src->hasAlpha, out))
        return 0;
    if (width == src->width && height == src->height) {
        memcpy(out->pixels, src->pixels, (size_t)width * (size_t)height * 4);
        return 1;
    }

    ResampleAxis across = {NULL, NULL};
    ResampleAxis down = {NULL, NULL};
    // Horizontal pass into floats (src->height rows of the new width), then vertical.
    float* between = (float*)malloc(sizeof(float) * (size_t)width * (size_t)src->height * 4);
    if (!between || !resample_axis_build(src->width, width, &across) ||
        !resample_axis_build(src->height, height, &down)) {
        free(between);
        resample_axis_free(&across);
        resample_axis_free(&down);
        picture_free(out);
        return 0;
    }

    for (int y = 0; y < src->height; y++) {
        const uint8_t* row = src->pixels + (size_t)y * (size_t)src->width * 4;
        float* dest = between + (size_t)y * (size_t)width * 4;
        for (int x = 0; x < width; x++) {
            const ResampleTaps* taps = &across.taps[x];
            const float* weights = across.weights + taps->weightOffset;
            float sum[4] = {0, 0, 0, 0};
            for (int i = 0; i < taps->count; i++) {
                const uint8_t* p = row + (size_t)(taps->first + i) * 4;
                for (int c = 0; c < 4; c++)
                    sum[c] += weights[i] * p[c];
            }
            memcpy(dest + (size_t)x * 4, sum, sizeof(sum));
        }
    }
    for (int y = 0; y < height; y++) {
        const ResampleTaps* taps = &down.taps[y];
        const float* weights = down.weights + taps->weightOffset;
        uint8_t* dest = out->pixels + (size_t)y * (size_t)width * 4;
        for (int x = 0; x < width; x++) {
            float sum[4] = {0, 0, 0, 0};
            for (int i = 0; i < taps->count; i++) {
                const float* p = between + ((size_t)(taps->first + i) * (size_t)width + (size_t)x) * 4;
                for (int c = 0; c < 4; c++)
                    sum[c] += weights[i] * p[c];
            }
            for (int c = 0; c < 4; c++)
                dest[x * 4 + c] = resample_to_byte(sum[c]);
        }
    }

    free(between);
    resample_axis_free(&across);
    resample_axis_free(&down);
    return 1;
}

// Source rows (or columns) folded into output index d of a halved axis: 2d and
// 2d+1, plus the odd one left over at the end; a side of 1 stays 1.
static void half_span(int srcSize, int dstSize, int d, int* first, int* count)
{
    if (srcSize == 1) {
        *first = 0;
        *count = 1;
        return;
    }
    *first = 2 * d;
    *count = (d == dstSize - 1 && (srcSize & 1)) ? 3 : 2;
}

int picture_half(const Picture* src, Picture* out)
{
    if (!out)
        return 0;
    memset(out, 0, sizeof(*out));
    if (!src || !src->pixels || src->width < 1 || src->height < 1)
        return 0;
    int width = src->width > 1 ? src->width / 2 : 1;
    int height = src->height > 1 ? src->height / 2 : 1;
    if (!picture_alloc(width, height, src->hasAlpha, out))
        return 0;
    for (int y = 0; y < height; y++) {
        int y0, ny;
        half_span(src->height, height, y, &y0, &ny);
        uint8_t* dest = out->pixels + (size_t)y * (size_t)width * 4;
        for (int x = 0; x < width; x++) {
            int x0, nx;
            half_span(src->width, width, x, &x0, &nx);
            unsigned sum[4] = {0, 0, 0, 0};
            for (int sy = y0; sy < y0 + ny; sy++) {
                const uint8_t* p = src->pixels + ((size_t)sy * (size_t)src->width + (size_t)x0) * 4;
                for (int sx = 0; sx < nx; sx++)
                    for (int c = 0; c < 4; c++)
                        sum[c] += p[sx * 4 + c];
            }
            unsigned n = (unsigned)(nx * ny);
            for (int c = 0; c < 4; c++)
                dest[x * 4 + c] = (uint8_t)((sum[c] + n / 2) / n);
        }
    }
    return 1;
}
