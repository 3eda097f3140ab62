/*
 * Checks picture_decode against PNG and JPEG files built in memory by the fixtures, so every pixel
 * fed in is known. PNG cases run make_png to pick samples, fixture_png to encode them and
 * expected_rgba to predict the RGBA output from the same samples. JPEG cases use flat 8x8
 * quadrants so that lossy coding stays within a small tolerance. Further tests damage, truncate or
 * enlarge those files and require picture_decode to return 0 with pixels null and width and height
 * zero. A last test writes pictures with picture_write_png and decodes them back.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <zlib.h>

#include <vector>

#include "platform/picture/picture.h"
#include "platform/picture/picture_internal.h"
#include "tests/picture/picture_fixtures.h"

namespace {

// A deterministic spread of sample values in 0..maxValue.
std::vector<uint16_t> pattern(size_t count, unsigned maxValue, unsigned seed)
{
    std::vector<uint16_t> values(count);
    // A linear congruential sequence in 32-bit unsigned arithmetic that wraps modulo 2^32, so each
    // seed gives a repeatable sequence and the fixtures stay the same from run to run.
    unsigned state = seed * 2654435761u + 1u;
    for (size_t i = 0; i < count; i++) {
        state = state * 1103515245u + 12345u;
        // Drops the low 8 bits of the state, then folds the result into 0..maxValue; maxValue + 1
        // is at most 65536, so it fits in unsigned and is never zero.
        values[i] = (uint16_t)((state >> 8) % (maxValue + 1));
    }
    return values;
}

uint8_t to8(uint16_t value, int bitDepth)
{
    // 65535 / 255 = 257, so adding half of 257 before dividing rounds to nearest: 0x12FF = 4863
    // gives (4863 + 128) / 257 = 19 = 0x13.
    if (bitDepth == 16)
        return (uint8_t)((value + 128) / 257);  // nearest of value * 255 / 65535
    // Depths 1, 2, 4 and 8 have maxima 1, 3, 15 and 255, all of which divide 255, so this scaling
    // is exact: a 2-bit 2 gives 2 * 255 / 3 = 170.
    return (uint8_t)(value * 255 / ((1 << bitDepth) - 1));
}

// The RGBA and hasAlpha that a PNG fixture must decode to, worked out from
// the fixture's own samples.
std::vector<uint8_t> expected_rgba(const PngFixture& f, int* hasAlpha)
{
    std::vector<uint8_t> rgba;
    *hasAlpha = (f.colorType & PNG_COLOR_MASK_ALPHA) || f.hasColorKey || !f.paletteAlpha.empty();
    // Samples per pixel in the fixture's layout; palette and grey images both take one.
    int channels = f.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                 : f.colorType == PNG_COLOR_TYPE_RGB ? 3
                 : f.colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 1;
    for (int i = 0; i < f.width * f.height; i++) {
        // Samples are stored pixel after pixel with channels entries each, rows top-down.
        const uint16_t* s = &f.samples[(size_t)i * channels];
        uint8_t r, g, b, a = 255;
        switch (f.colorType) {
        case PNG_COLOR_TYPE_PALETTE:
            // make_png keeps indices below the palette's entry count, so s[0] * 3 + 2 stays inside
            // the palette bytes.
            r = f.palette[s[0] * 3];
            g = f.palette[s[0] * 3 + 1];
            b = f.palette[s[0] * 3 + 2];
            // Indices past the end of a short tRNS stay opaque at 255.
            if (s[0] < f.paletteAlpha.size())
                a = f.paletteAlpha[s[0]];
            break;
        case PNG_COLOR_TYPE_GRAY:
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            r = g = b = to8(s[0], f.bitDepth);
            if (channels == 2)
                a = to8(s[1], f.bitDepth);
            // The key is compared with the raw sample before scaling, so only pixels sharing the
            // first pixel's exact value turn transparent.
            if (f.hasColorKey && s[0] == f.colorKey[0])
                a = 0;
            break;
        default:
            r = to8(s[0], f.bitDepth);
            g = to8(s[1], f.bitDepth);
            b = to8(s[2], f.bitDepth);
            if (channels == 4)
                a = to8(s[3], f.bitDepth);
            // All three raw samples must equal the key for the pixel to become fully transparent.
            if (f.hasColorKey && s[0] == f.colorKey[0] && s[1] == f.colorKey[1] &&
                s[2] == f.colorKey[2])
                a = 0;
            break;
        }
        rgba.insert(rgba.end(), {r, g, b, a});
    }
    return rgba;
}

// One row of the PNG table: colorType and bitDepth go straight into IHDR, interlaced picks Adam7,
// and the last three fields matter only for the colour types their comments name.
struct PngCase {
    const char* name;
    int colorType;
    int bitDepth;
    int interlaced;
    int paletteEntries;   // palette images: entries in PLTE
    int alphaEntries;     // palette images: entries in tRNS
    int colorKey;         // grey/RGB images: give the first pixel's colour a tRNS key
};

PngFixture make_png(const PngCase& c, int width, int height, unsigned seed)
{
    PngFixture f;
    f.width = width;
    f.height = height;
    f.colorType = c.colorType;
    f.bitDepth = c.bitDepth;
    f.interlaced = c.interlaced;
    f.hasColorKey = 0;
    memset(f.colorKey, 0, sizeof(f.colorKey));
    int channels = c.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                 : c.colorType == PNG_COLOR_TYPE_RGB ? 3
                 : c.colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 1;
    // Palette samples are indices, so they stay below the PLTE entry count (palette4 with 13
    // entries draws 0..12); other samples span the whole bit depth.
    unsigned maxValue = c.colorType == PNG_COLOR_TYPE_PALETTE ? (unsigned)c.paletteEntries - 1
                                                              : (1u << c.bitDepth) - 1;
    f.samples = pattern((size_t)width * height * channels, maxValue, seed);
    if (c.colorType == PNG_COLOR_TYPE_PALETTE) {
        // Palette and alpha draw from offset seeds so they don't repeat the sample sequence;
        // pattern's values up to 255 narrow to bytes without loss.
        std::vector<uint16_t> p = pattern((size_t)c.paletteEntries * 3, 255, seed + 7);
        f.palette.assign(p.begin(), p.end());
        std::vector<uint16_t> a = pattern((size_t)c.alphaEntries, 255, seed + 11);
        f.paletteAlpha.assign(a.begin(), a.end());
    }
    // Keying on the first pixel's samples guarantees that at least pixel 0 becomes transparent; a
    // grey image copies one sample, an RGB image three.
    if (c.colorKey) {
        f.hasColorKey = 1;
        for (int i = 0; i < channels && i < 3; i++)
            f.colorKey[i] = f.samples[i];
    }
    return f;
}

void expect_pixels(const Picture& pic, const std::vector<uint8_t>& rgba, const char* name)
{
    // The size check runs first so the loop can't read past the decoded buffer; ASSERT only leaves
    // this helper, so the calling test continues.
    ASSERT_EQ(rgba.size(), (size_t)pic.width * pic.height * 4) << name;
    for (size_t i = 0; i < rgba.size(); i++)
        ASSERT_EQ(pic.pixels[i], rgba[i]) << name << " pixel " << i / 4 << " channel " << i % 4;
}

TEST(PictureDecode, EveryPngKindDecodesToItsKnownPixels)
{
    const PngCase cases[] = {
        {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, 0, 0, 0, 0},
        {"rgb8", PNG_COLOR_TYPE_RGB, 8, 0, 0, 0, 0},
        {"grey8", PNG_COLOR_TYPE_GRAY, 8, 0, 0, 0, 0},
        {"grey1", PNG_COLOR_TYPE_GRAY, 1, 0, 0, 0, 0},
        {"grey2", PNG_COLOR_TYPE_GRAY, 2, 0, 0, 0, 0},
        {"grey4", PNG_COLOR_TYPE_GRAY, 4, 0, 0, 0, 0},
        {"grey16", PNG_COLOR_TYPE_GRAY, 16, 0, 0, 0, 0},
        {"grey-alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, 0, 0, 0, 0},
        {"grey-alpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, 0, 0, 0, 0},
        {"rgb16", PNG_COLOR_TYPE_RGB, 16, 0, 0, 0, 0},
        {"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, 0, 0, 0, 0},
        {"palette8", PNG_COLOR_TYPE_PALETTE, 8, 0, 200, 0, 0},
        {"palette4", PNG_COLOR_TYPE_PALETTE, 4, 0, 13, 0, 0},
        {"palette2", PNG_COLOR_TYPE_PALETTE, 2, 0, 4, 0, 0},
        {"palette1", PNG_COLOR_TYPE_PALETTE, 1, 0, 2, 0, 0},
        {"palette-trns", PNG_COLOR_TYPE_PALETTE, 8, 0, 16, 16, 0},
        {"palette-short-trns", PNG_COLOR_TYPE_PALETTE, 4, 0, 16, 5, 0},
        {"grey-trns", PNG_COLOR_TYPE_GRAY, 8, 0, 0, 0, 1},
        {"grey4-trns", PNG_COLOR_TYPE_GRAY, 4, 0, 0, 0, 1},
        {"rgb-trns", PNG_COLOR_TYPE_RGB, 8, 0, 0, 0, 1},
        {"rgb16-trns", PNG_COLOR_TYPE_RGB, 16, 0, 0, 0, 1},
        {"interlaced-rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, 1, 0, 0, 0},
        {"interlaced-grey2", PNG_COLOR_TYPE_GRAY, 2, 1, 0, 0, 0},
        {"interlaced-palette-trns", PNG_COLOR_TYPE_PALETTE, 8, 1, 40, 12, 0},
        {"interlaced-rgb16", PNG_COLOR_TYPE_RGB, 16, 1, 0, 0, 0},
    };
    // Each case gets the next seed, so the cases draw different samples.
    unsigned seed = 1;
    for (const PngCase& c : cases) {
        // Odd sizes so that partial bytes at row ends and short Adam7 passes occur.
        PngFixture f = make_png(c, 13, 11, seed++);
        // An empty file means libpng refused the fixture itself, which the assertion keeps apart
        // from a decoder failure.
        std::vector<uint8_t> file = fixture_png(f);
        ASSERT_FALSE(file.empty()) << c.name;
        int hasAlpha = 0;
        std::vector<uint8_t> rgba = expected_rgba(f, &hasAlpha);

        Picture pic;
        ASSERT_EQ(picture_decode(file.data(), (uint32_t)file.size(), &pic), 1) << c.name;
        EXPECT_EQ(pic.width, 13) << c.name;
        EXPECT_EQ(pic.height, 11) << c.name;
        EXPECT_EQ(pic.hasAlpha, hasAlpha) << c.name;
        expect_pixels(pic, rgba, c.name);
        picture_free(&pic);
        // picture_free must reset pixels to null, not only release them.
        EXPECT_EQ(pic.pixels, nullptr);
    }
}

TEST(PictureDecode, SixteenBitSamplesRoundToNearest)
{
    // 0x12FF keeps 0x12 when the low byte is dropped but is nearer 0x13.
    PngFixture f = make_png({"grey16", PNG_COLOR_TYPE_GRAY, 16, 0, 0, 0, 0}, 4, 1, 3);
    // These four values replace make_png's samples so that the results below are exact; 0x8080 =
    // 32896 gives (32896 + 128) / 257 = 128 = 0x80.
    f.samples = {0x0000, 0x12FF, 0x8080, 0xFFFF};
    std::vector<uint8_t> file = fixture_png(f);
    Picture pic;
    ASSERT_EQ(picture_decode(file.data(), (uint32_t)file.size(), &pic), 1);
    const uint8_t expected[4] = {0x00, 0x13, 0x80, 0xFF};
    // Only the red byte of each RGBA pixel is checked, since grey fills all three colour bytes
    // alike.
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(pic.pixels[i * 4], expected[i]) << i;
    picture_free(&pic);
}

// 16x16 in four flat 8x8 quadrants, so every JPEG block is a single colour.
std::vector<uint8_t> quadrants(int components, const uint8_t colors[4][3])
{
    std::vector<uint8_t> pixels;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            // Quadrant index: top-left 0, top-right 1, bottom-left 2, bottom-right 3; the 8-pixel
            // split matches the JPEG block size, so no block straddles two colours.
            const uint8_t* c = colors[(y / 8) * 2 + x / 8];
            // Grey pictures take only the first byte of each triple.
            for (int k = 0; k < components; k++)
                pixels.push_back(c[k]);
        }
    return pixels;
}

TEST(PictureDecode, BaselineProgressiveAndGreyJpegDecodeToTheirColours)
{
    const uint8_t colors[4][3] = {{200, 30, 40}, {20, 180, 60}, {30, 50, 220}, {128, 128, 128}};
    struct JpegCase {
        const char* name;
        int components;
        int progressive;
    } cases[] = {
        {"baseline", 3, 0},
        {"progressive", 3, 1},
        {"grey baseline", 1, 0},
        {"grey progressive", 1, 1},
    };
    for (const JpegCase& c : cases) {
        std::vector<uint8_t> file =
            fixture_jpeg(16, 16, c.components, quadrants(c.components, colors), 100, c.progressive);
        Picture pic;
        ASSERT_EQ(picture_decode(file.data(), (uint32_t)file.size(), &pic), 1) << c.name;
        EXPECT_EQ(pic.width, 16);
        EXPECT_EQ(pic.height, 16);
        EXPECT_EQ(pic.hasAlpha, 0);
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++) {
                // A grey JPEG decodes with r = g = b, so each channel is compared with the
                // triple's first value.
                const uint8_t* want = colors[(y / 8) * 2 + x / 8];
                const uint8_t* got = pic.pixels + (y * 16 + x) * 4;
                for (int k = 0; k < 3; k++) {
                    // Quality 100 without subsampling: flat blocks come back within rounding.
                    int expected = want[c.components == 1 ? 0 : k];
                    ASSERT_NEAR(got[k], expected, 3) << c.name << " at " << x << "," << y;
                }
                // JPEG carries no alpha, so every pixel must come out opaque.
                ASSERT_EQ(got[3], 255) << c.name;
            }
        picture_free(&pic);
    }
}

void expect_refused(const std::vector<uint8_t>& bytes, const char* what)
{
    Picture pic;
    // Fills every field with a non-zero pattern so the checks below prove that the decoder clears
    // pixels, width and height on failure rather than leaving them untouched.
    memset(&pic, 0x5a, sizeof(pic));
    EXPECT_EQ(picture_decode(bytes.data(), (uint32_t)bytes.size(), &pic), 0) << what;
    EXPECT_EQ(pic.pixels, nullptr) << what;
    EXPECT_EQ(pic.width, 0) << what;
    EXPECT_EQ(pic.height, 0) << what;
}

std::vector<uint8_t> small_png()
{
    // The fixed seed keeps this file byte for byte the same on every call.
    return fixture_png(make_png({"rgb8", PNG_COLOR_TYPE_RGB, 8, 0, 0, 0, 0}, 9, 5, 42));
}

std::vector<uint8_t> small_jpeg()
{
    const uint8_t colors[4][3] = {{200, 30, 40}, {20, 180, 60}, {30, 50, 220}, {128, 128, 128}};
    return fixture_jpeg(16, 16, 3, quadrants(3, colors), 90, 0);
}

std::vector<uint8_t> small_progressive_jpeg()
{
    const uint8_t colors[4][3] = {{200, 30, 40}, {20, 180, 60}, {30, 50, 220}, {128, 128, 128}};
    return fixture_jpeg(16, 16, 3, quadrants(3, colors), 90, 1);
}

TEST(PictureDecode, EveryTruncationIsRefused)
{
    struct {
        const char* name;
        std::vector<uint8_t> file;
    } files[] = {{"png", small_png()}, {"jpeg", small_jpeg()}, {"progressive jpeg", small_progressive_jpeg()}};
    for (auto& f : files) {
        Picture whole;
        // The whole file must decode first, so each refusal below is caused by the cut alone.
        ASSERT_EQ(picture_decode(f.file.data(), (uint32_t)f.file.size(), &whole), 1) << f.name;
        picture_free(&whole);
        // Every proper prefix, from zero bytes up to one byte short, must be refused.
        for (size_t length = 0; length < f.file.size(); length++) {
            std::vector<uint8_t> cut(f.file.begin(), f.file.begin() + (long)length);
            expect_refused(cut, f.name);
            // Stops at the first failing length and names it, rather than reporting one failure
            // per byte; the return also skips the remaining files.
            if (HasFailure()) {
                ADD_FAILURE() << f.name << " cut to " << length << " of " << f.file.size();
                return;
            }
        }
    }
}

// Offset of the data of the first chunk of the given type in a PNG file.
size_t png_chunk_data(const std::vector<uint8_t>& file, const char* type)
{
    // Skips the 8-byte signature; each chunk is a 4-byte big-endian length, a 4-byte type, the
    // data and a 4-byte CRC, hence the step of 12 + length.
    size_t at = 8;
    while (at + 8 <= file.size()) {
        uint32_t length = (uint32_t)file[at] << 24 | (uint32_t)file[at + 1] << 16 |
                          (uint32_t)file[at + 2] << 8 | file[at + 3];
        if (memcmp(&file[at + 4], type, 4) == 0)
            return at + 8;
        at += 12 + length;
    }
    // 0 means not found; no chunk's data can start there, because data always follows the
    // signature and a chunk header.
    return 0;
}

// Offset of the first JPEG marker with the given code (the byte after 0xFF).
size_t jpeg_marker(const std::vector<uint8_t>& file, uint8_t code)
{
    // Starts after the 2-byte start-of-image marker; the result is the offset of the 0xFF, and 0
    // stands for not found, since no match starts before offset 2.
    for (size_t i = 2; i + 1 < file.size(); i++)
        if (file[i] == 0xff && file[i + 1] == code)
            return i;
    return 0;
}

TEST(PictureDecode, CorruptAndForeignFilesAreRefused)
{
    std::vector<uint8_t> png = small_png();
    std::vector<uint8_t> jpeg = small_jpeg();

    std::vector<uint8_t> badIdat = png;
    size_t idat = png_chunk_data(png, "IDAT");
    ASSERT_NE(idat, 0u);
    badIdat[idat + 3] ^= 0x40;  // caught by the chunk CRC

    std::vector<uint8_t> badHeader = png;
    size_t ihdr = png_chunk_data(png, "IHDR");
    // IHDR data holds the width at 0..3 and the height at 4..7, then bit depth, colour type,
    // compression, filter and interlace, 13 bytes in all.
    badHeader[ihdr + 8] = 3;   // bit depth 3 does not exist
    // Keep the CRC right so that the header's content is what gets refused.
    uint32_t crc = (uint32_t)crc32(0, &badHeader[ihdr - 4], 17);
    badHeader[ihdr + 13] = (uint8_t)(crc >> 24);
    badHeader[ihdr + 14] = (uint8_t)(crc >> 16);
    badHeader[ihdr + 15] = (uint8_t)(crc >> 8);
    badHeader[ihdr + 16] = (uint8_t)crc;

    std::vector<uint8_t> badFrame = jpeg;
    size_t sof = jpeg_marker(jpeg, 0xc0);
    ASSERT_NE(sof, 0u);
    // An SOF segment is 0xFF 0xC0, two length bytes, then the sample precision at offset 4, the
    // height at 5 and 6 and the width at 7 and 8.
    badFrame[sof + 4] = 3;  // sample precision 3 is not JPEG

    std::vector<uint8_t> badScan = jpeg;
    size_t sos = jpeg_marker(jpeg, 0xda);
    ASSERT_NE(sos, 0u);
    // A marker in the middle of the entropy-coded data: libjpeg only warns and
    // fills the rest in grey.
    size_t middle = (sos + jpeg.size()) / 2;
    // Writes an end-of-image marker over two bytes halfway between the SOS marker and the end of
    // the file.
    badScan[middle] = 0xff;
    badScan[middle + 1] = 0xd9;

    std::vector<uint8_t> bmp = {'B', 'M', 0x3a, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0, 0x28, 0};
    // The 8-byte PNG signature with no chunk after it.
    std::vector<uint8_t> signatureOnly(png.begin(), png.begin() + 8);
    // A start-of-image marker followed by a lone 0xFF.
    std::vector<uint8_t> jpegStartOnly = {0xff, 0xd8, 0xff};
    std::vector<uint8_t> empty;

    expect_refused(badIdat, "png with a damaged IDAT");
    expect_refused(badHeader, "png with an impossible bit depth");
    expect_refused(badFrame, "jpeg with an impossible precision");
    expect_refused(badScan, "jpeg with a marker inside its scan");
    expect_refused(bmp, "bmp");
    expect_refused(signatureOnly, "png signature only");
    expect_refused(jpegStartOnly, "jpeg start only");
    expect_refused(empty, "empty");

    Picture pic;
    // A null buffer with a non-zero length is refused and still leaves pixels null.
    EXPECT_EQ(picture_decode(nullptr, 100, &pic), 0);
    EXPECT_EQ(pic.pixels, nullptr);
}

TEST(PictureDecode, OversizedHeaderIsRefusedBeforeAllocating)
{
    // A valid IHDR announcing 60000 x 60000 with no data behind it.
    std::vector<uint8_t> png = small_png();
    size_t ihdr = png_chunk_data(png, "IHDR");
    // Big-endian width and height; the CRC is recomputed just as in the bad-header case, so only
    // the size can cause the refusal.
    const uint8_t side[4] = {0, 0, 0xea, 0x60};
    memcpy(&png[ihdr], side, 4);
    memcpy(&png[ihdr + 4], side, 4);
    uint32_t crc = (uint32_t)crc32(0, &png[ihdr - 4], 17);
    png[ihdr + 13] = (uint8_t)(crc >> 24);
    png[ihdr + 14] = (uint8_t)(crc >> 16);
    png[ihdr + 15] = (uint8_t)(crc >> 8);
    png[ihdr + 16] = (uint8_t)crc;
    expect_refused(png, "png of 60000 x 60000");

    std::vector<uint8_t> jpeg = small_jpeg();
    size_t sof = jpeg_marker(jpeg, 0xc0);
    // JPEG segments carry no checksum, so overwriting the SOF height and width bytes is enough.
    jpeg[sof + 5] = 0xea;  // height
    jpeg[sof + 6] = 0x60;
    jpeg[sof + 7] = 0xea;  // width
    jpeg[sof + 8] = 0x60;
    expect_refused(jpeg, "jpeg of 60000 x 60000");
}

// Four flat 8x8 quadrants of C,M,Y,K values.
std::vector<uint8_t> cmyk_quadrants(const uint8_t colors[4][4])
{
    std::vector<uint8_t> pixels;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            const uint8_t* c = colors[(y / 8) * 2 + x / 8];
            // Four bytes per pixel: C, M, Y, K in that order.
            pixels.insert(pixels.end(), c, c + 4);
        }
    return pixels;
}

// What other decoders show for one C,M,Y,K quadruple: Adobe's inverted data
// (255 = no ink) multiplies each of C, M, Y by K; ink amounts are inverted first.
void cmyk_to_rgb(const uint8_t cmyk[4], int inverted, double rgb[3])
{
    for (int k = 0; k < 3; k++) {
        // Without inversion the stored value is an ink amount, and 255 minus it gives the scale on
        // which 255 means no ink; for example, inverted {200, 100, 50, 128} gives 200 * 128 / 255
        // = 100.4, then 50.2 and 25.1.
        double ink = inverted ? cmyk[k] : 255 - cmyk[k];
        double black = inverted ? cmyk[3] : 255 - cmyk[3];
        rgb[k] = ink * black / 255.0;
    }
}

TEST(PictureDecode, CmykAndYcckJpegDecodeToTheColoursOtherDecodersShow)
{
    // Quadrants chosen so that reading the data with the wrong polarity, or K
    // from the wrong channel, gives a colour far from the right one.
    const uint8_t inverted[4][4] = {{255, 0, 0, 255}, {200, 100, 50, 128}, {40, 230, 90, 0}, {255, 255, 255, 200}};
    // Each value is 255 minus the matching value in inverted, so both tables describe the same
    // colours and expect the same RGB.
    const uint8_t inks[4][4] = {{0, 255, 255, 0}, {55, 155, 205, 127}, {215, 25, 165, 255}, {0, 0, 0, 55}};
    struct CmykCase {
        const char* name;
        const uint8_t (*colors)[4];
        int ycck;
        int adobeMarker;
    } cases[] = {
        {"Adobe CMYK, inverted as Photoshop writes it", inverted, 0, 1},
        {"Adobe YCCK of inverted CMYK", inverted, 1, 1},
        {"CMYK without the Adobe marker: ink amounts", inks, 0, 0},
    };
    for (const CmykCase& c : cases) {
        std::vector<uint8_t> file = fixture_jpeg_cmyk(16, 16, cmyk_quadrants(c.colors), c.ycck, c.adobeMarker);
        ASSERT_FALSE(file.empty()) << c.name;
        // The file is what the case says: APP14 "Adobe", then version and two flag
        // words, then the transform (0 CMYK, 2 YCCK).
        const size_t app14 = jpeg_marker(file, 0xee);
        // jpeg_marker returns 0 when there is no APP14, which must happen exactly when the case
        // writes no Adobe marker.
        ASSERT_EQ(app14 != 0, c.adobeMarker != 0) << c.name;
        if (app14) {
            // Offset 4 skips the marker and length; the transform byte lies 15 bytes in, after the
            // 5-byte name and three 2-byte words.
            ASSERT_EQ(memcmp(&file[app14 + 4], "Adobe", 5), 0) << c.name;
            ASSERT_EQ(file[app14 + 15], c.ycck ? 2 : 0) << c.name;
        }
        Picture pic;
        ASSERT_EQ(picture_decode(file.data(), (uint32_t)file.size(), &pic), 1) << c.name;
        EXPECT_EQ(pic.width, 16);
        EXPECT_EQ(pic.height, 16);
        EXPECT_EQ(pic.hasAlpha, 0);
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++) {
                double want[3];
                // With the Adobe marker the data is inverted, so adobeMarker also serves as the
                // polarity flag.
                cmyk_to_rgb(c.colors[(y / 8) * 2 + x / 8], c.adobeMarker, want);
                const uint8_t* got = pic.pixels + (y * 16 + x) * 4;
                // Lossy coding moves each of C, M, Y, K by a few steps, and
                // YCCK rounds once more through YCbCr.
                for (int k = 0; k < 3; k++)
                    ASSERT_NEAR(got[k], want[k], 6) << c.name << " at " << x << "," << y << " channel " << k;
                ASSERT_EQ(got[3], 255) << c.name;
            }
        picture_free(&pic);
    }
}

std::vector<uint8_t> insert_before(const std::vector<uint8_t>& file, size_t at, const std::vector<uint8_t>& bytes)
{
    // Copies the bytes before at, then the inserted bytes, then the rest; an at equal to the size
    // appends.
    std::vector<uint8_t> out(file.begin(), file.begin() + (long)at);
    out.insert(out.end(), bytes.begin(), bytes.end());
    out.insert(out.end(), file.begin() + (long)at, file.end());
    return out;
}

// libjpeg warns about these and goes on with every pixel intact: the picture
// must come out exactly as the clean file's does.
TEST(PictureDecode, StrayBytesBeforeAMarkerAndAnUnknownJfifVersionLoad)
{
    const std::vector<uint8_t> clean = small_jpeg();
    const std::vector<uint8_t> stray = {0x00, 0x11, 0x22};
    const size_t dqt = jpeg_marker(clean, 0xdb);
    const size_t sos = jpeg_marker(clean, 0xda);
    ASSERT_NE(dqt, 0u);
    ASSERT_NE(sos, 0u);
    // The clean file must end in the end-of-image marker, so clean.size() - 2 is that marker's
    // offset.
    ASSERT_EQ(clean[clean.size() - 2], 0xff);
    ASSERT_EQ(clean[clean.size() - 1], 0xd9);
    // APP0 "JFIF\0" major minor: the major version sits 9 bytes into the segment.
    ASSERT_EQ(memcmp(&clean[6], "JFIF", 5), 0);
    std::vector<uint8_t> jfif2 = clean;
    // Offset 11 is the 2-byte start marker plus those 9 bytes; only the major version changes.
    jfif2[11] = 2;

    struct {
        const char* name;
        std::vector<uint8_t> file;
    } cases[] = {
        {"stray bytes before a table", insert_before(clean, dqt, stray)},
        {"stray bytes before the scan", insert_before(clean, sos, stray)},
        {"stray bytes after the scan's data, before the end marker", insert_before(clean, clean.size() - 2, stray)},
        {"JFIF version 2.01", jfif2},
    };
    Picture want;
    // The clean file's decode is the reference that every case must reproduce.
    ASSERT_EQ(picture_decode(clean.data(), (uint32_t)clean.size(), &want), 1);
    for (auto& c : cases) {
        Picture pic;
        ASSERT_EQ(picture_decode(c.file.data(), (uint32_t)c.file.size(), &pic), 1) << c.name;
        EXPECT_EQ(pic.width, want.width) << c.name;
        EXPECT_EQ(pic.height, want.height) << c.name;
        // Exact byte equality: these warnings must not change any pixel.
        EXPECT_EQ(memcmp(pic.pixels, want.pixels, (size_t)want.width * want.height * 4), 0) << c.name;
        picture_free(&pic);
    }
    picture_free(&want);
}

// Whatever libjpeg would fill in with grey is refused, also in the files the
// harmless warnings let through.
TEST(PictureDecode, DamagedScanDataIsRefusedInEveryColourSpace)
{
    const uint8_t inverted[4][4] = {{255, 0, 0, 255}, {200, 100, 50, 128}, {40, 230, 90, 0}, {255, 255, 255, 200}};
    struct {
        const char* name;
        std::vector<uint8_t> file;
    } files[] = {
        {"rgb", small_jpeg()},
        {"cmyk", fixture_jpeg_cmyk(16, 16, cmyk_quadrants(inverted), 0, 1)},
        {"ycck", fixture_jpeg_cmyk(16, 16, cmyk_quadrants(inverted), 1, 1)},
        {"stray bytes before the scan",
         insert_before(small_jpeg(), jpeg_marker(small_jpeg(), 0xda), std::vector<uint8_t>{0x00, 0x11})},
    };
    for (auto& f : files) {
        const size_t sos = jpeg_marker(f.file, 0xda);
        ASSERT_NE(sos, 0u) << f.name;
        // The SOS length counts its own two bytes and the header after them, so sos + 2 + length
        // is the first byte of entropy-coded data.
        const size_t scanData = sos + 2 + ((size_t)f.file[sos + 2] << 8 | f.file[sos + 3]);
        // Leaves room for the bytes overwritten below, scanData + 2 through scanData + 9, with
        // space still left before the end marker.
        ASSERT_LT(scanData + 12, f.file.size() - 2) << f.name;

        // Stuffed 0xFF bytes: a run of one-bits no Huffman table assigns.
        std::vector<uint8_t> badCode = f.file;
        for (size_t i = 0; i < 8; i += 2) {
            badCode[scanData + 2 + i] = 0xff;
            badCode[scanData + 3 + i] = 0x00;
        }
        expect_refused(badCode, f.name);

        // The scan cut short: the end marker right after its first bytes.
        std::vector<uint8_t> shortScan(f.file.begin(), f.file.begin() + (long)scanData + 4);
        shortScan.push_back(0xff);
        shortScan.push_back(0xd9);
        expect_refused(shortScan, f.name);

        // And the file cut anywhere in its scan.
        for (size_t length = scanData; length < f.file.size(); length++) {
            std::vector<uint8_t> cut(f.file.begin(), f.file.begin() + (long)length);
            expect_refused(cut, f.name);
            if (HasFailure()) {
                ADD_FAILURE() << f.name << " cut to " << length << " of " << f.file.size();
                return;
            }
        }
    }
}

std::vector<uint8_t> read_whole(const char* path)
{
    std::vector<uint8_t> bytes;
    FILE* f = fopen(path, "rb");
    // An unreadable path yields an empty vector, which the decode then refuses.
    if (!f)
        return bytes;
    uint8_t buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    fclose(f);
    return bytes;
}

TEST(PictureWritePng, WhatIsWrittenDecodesToTheSamePixels)
{
    char path[] = "/tmp/picture_write_XXXXXX";
    // mkstemp creates the file and fills in the XXXXXX; only the path is used afterwards, so the
    // descriptor is closed at once.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // Runs with alpha first, then opaque with alpha held at 255, so the comparison of all four
    // channels still holds after decoding.
    for (int hasAlpha : {1, 0}) {
        Picture pic;
        ASSERT_EQ(picture_alloc(7, 3, hasAlpha, &pic), 1);
        // For i up to 20 the values stay inside 0..255: red at most 220, blue at most 61, alpha at
        // most 240, and green at least 110.
        for (int i = 0; i < 7 * 3; i++) {
            pic.pixels[i * 4 + 0] = (uint8_t)(i * 11);
            pic.pixels[i * 4 + 1] = (uint8_t)(250 - i * 7);
            pic.pixels[i * 4 + 2] = (uint8_t)(i * 3 + 1);
            pic.pixels[i * 4 + 3] = hasAlpha ? (uint8_t)(i * 12) : 255;
        }
        ASSERT_EQ(picture_write_png(&pic, path), 1) << hasAlpha;
        std::vector<uint8_t> file = read_whole(path);
        Picture back;
        ASSERT_EQ(picture_decode(file.data(), (uint32_t)file.size(), &back), 1) << hasAlpha;
        EXPECT_EQ(back.width, 7);
        EXPECT_EQ(back.height, 3);
        // The decoded hasAlpha must match the written picture's, in both runs.
        EXPECT_EQ(back.hasAlpha, hasAlpha);
        EXPECT_EQ(memcmp(back.pixels, pic.pixels, 7 * 3 * 4), 0) << hasAlpha;
        picture_free(&back);
        picture_free(&pic);
    }
    unlink(path);

    Picture empty;
    memset(&empty, 0, sizeof empty);
    // A zeroed record with no pixels and a size of zero must be refused.
    EXPECT_EQ(picture_write_png(&empty, "/tmp/never_written.png"), 0);
    Picture one;
    ASSERT_EQ(picture_alloc(1, 1, 0, &one), 1);
    memset(one.pixels, 0, 4);
    // Writing into a directory that does not exist must return 0.
    EXPECT_EQ(picture_write_png(&one, "/nonexistent-dir/x.png"), 0);
    picture_free(&one);
}

}  // namespace
