// The capture tool's pieces on their own: the command line, where frames fall on the
// sample clock, the WAV and PNG writers, the frame log's lines and ffmpeg's arguments.
#include <errno.h>
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/shell/show_fixture.h"
#include "tools/capture/capture.h"
#include "tools/capture/capture_encoder.h"
#include "tools/capture/capture_frame.h"
#include "tools/capture/capture_log.h"
#include "tools/capture/capture_png.h"
#include "tools/capture/capture_progress.h"
#include "tools/capture/capture_timing.h"
#include "tools/capture/capture_video.h"
#include "tools/capture/capture_wav.h"

namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Builds a 32-bit value from four bytes stored lowest first. Each byte goes through uint8_t before
// widening, so a char above 0x7F cannot sign-extend into the upper bits; bytes 0x2C, 0x01, 0x00,
// 0x00 give 300.
uint32_t le32(const std::string& b, size_t at) {
  return (uint32_t)(uint8_t)b[at] | (uint32_t)(uint8_t)b[at + 1] << 8 | (uint32_t)(uint8_t)b[at + 2] << 16 |
         (uint32_t)(uint8_t)b[at + 3] << 24;
}
// The 16-bit form of le32, with the same uint8_t cast on each byte for the same reason.
uint16_t le16(const std::string& b, size_t at) { return (uint16_t)((uint8_t)b[at] | (uint8_t)b[at + 1] << 8); }

// The TEST_F tests below take this fixture's dir as their scratch folder and write every file
// beneath it.
class TempDir : public TempDirTest {};

// One command line and what parsing it should give. args leaves out the program name, which the
// test puts in front.
struct ParsedCase {
  std::vector<const char*> args;
  CaptureArgs result;
  const char* message;  // a part of the error text for BAD
};

// Each case is parsed with its error output sent to a temporary file. A BAD result must come with
// a text that contains the expected part, and a RUN result must print nothing at all.
TEST(CaptureArgsTest, AcceptsTheOptionsAndRejectsBadInputWithAMessage) {
  const ParsedCase cases[] = {
      {{"--out", "d"}, CAPTURE_ARGS_RUN, ""},
      {{"--out", "d", "--fps", "30", "--from", "1.5", "--to", "2", "--wav", "w.wav", "--video", "v.mp4"},
       CAPTURE_ARGS_RUN, ""},
      {{"--video", "v.mp4", "--fps", "60"}, CAPTURE_ARGS_RUN, ""},
      {{}, CAPTURE_ARGS_BAD, "--out DIR or --video FILE is required"},
      {{"--fps", "25"}, CAPTURE_ARGS_BAD, "--out DIR or --video FILE is required"},
      {{"--wav", "w.wav"}, CAPTURE_ARGS_BAD, "--out DIR or --video FILE is required"},
      {{"--out"}, CAPTURE_ARGS_BAD, "--out needs a value"},
      {{"--out", ""}, CAPTURE_ARGS_BAD, "non-empty path"},
      {{"--out", "d", "--frames"}, CAPTURE_ARGS_BAD, "unknown argument \"--frames\""},
      {{"--out", "d", "extra"}, CAPTURE_ARGS_BAD, "unknown argument \"extra\""},
      {{"--out", "d", "--fps", "0"}, CAPTURE_ARGS_BAD, "--fps wants a whole number"},
      {{"--out", "d", "--fps", "25.5"}, CAPTURE_ARGS_BAD, "--fps wants a whole number"},
      {{"--out", "d", "--fps", "1001"}, CAPTURE_ARGS_BAD, "--fps wants a whole number"},
      {{"--out", "d", "--fps", "99999999999999999999"}, CAPTURE_ARGS_BAD, "--fps wants a whole number"},
      {{"--out", "d", "--from", "-1"}, CAPTURE_ARGS_BAD, "--from wants a time"},
      {{"--out", "d", "--to", "nan"}, CAPTURE_ARGS_BAD, "--to wants a time"},
      {{"--out", "d", "--to", "inf"}, CAPTURE_ARGS_BAD, "--to wants a time"},
      {{"--out", "d", "--to", "3s"}, CAPTURE_ARGS_BAD, "--to wants a time"},
      {{"--out", "d", "--from", "2", "--to", "2"}, CAPTURE_ARGS_BAD, "must come after"},
      {{"--out", "d", "--from", "1.01", "--to", "1.02"}, CAPTURE_ARGS_BAD, "no frame at 25 fps"},
      {{"--out", "d", "--data", "show"}, CAPTURE_ARGS_RUN, ""},
      {{"--out", "d", "--data"}, CAPTURE_ARGS_BAD, "--data needs a value"},
      {{"--out", "d", "--data", ""}, CAPTURE_ARGS_BAD, "--data needs a non-empty path"},
      {{"--out", "d", "--scale", "4", "--msaa", "8", "--frame", "2561x1921"}, CAPTURE_ARGS_RUN, ""},
      {{"--out", "d", "--scale", "auto", "--frame", "1920x1080", "--video", "v.mp4"}, CAPTURE_ARGS_RUN, ""},
      {{"--out", "d", "--scale", "0"}, CAPTURE_ARGS_BAD, "--scale wants 1 to 4 or auto, not \"0\""},
      {{"--out", "d", "--scale", "9"}, CAPTURE_ARGS_BAD, "--scale wants 1 to 4 or auto, not \"9\""},
      {{"--out", "d", "--scale", "2x"}, CAPTURE_ARGS_BAD, "--scale wants"},
      {{"--out", "d", "--scale", "auto"}, CAPTURE_ARGS_BAD, "--scale auto needs --frame"},
      {{"--out", "d", "--msaa", "3"}, CAPTURE_ARGS_BAD, "--msaa wants 2, 4 or 8 samples (1: none), not \"3\""},
      {{"--out", "d", "--msaa", "16"}, CAPTURE_ARGS_BAD, "--msaa wants"},
      {{"--out", "d", "--frame", "100x100"}, CAPTURE_ARGS_BAD,
       "--frame 100x100 is smaller than the picture (640x480 at --scale 1)"},
      {{"--out", "d", "--scale", "auto", "--frame", "639x480"}, CAPTURE_ARGS_BAD, "smaller than the picture (640x480"},
      {{"--out", "d", "--scale", "2", "--frame", "1920x959"}, CAPTURE_ARGS_BAD,
       "--frame 1920x959 is smaller than the picture (1280x960 at --scale 2)"},
      {{"--out", "d", "--frame", "1920"}, CAPTURE_ARGS_BAD, "--frame wants WIDTHxHEIGHT"},
      {{"--out", "d", "--frame", "1920x1080x2"}, CAPTURE_ARGS_BAD, "--frame wants WIDTHxHEIGHT"},
      {{"--out", "d", "--frame", "x1080"}, CAPTURE_ARGS_BAD, "--frame wants WIDTHxHEIGHT"},
      {{"--out", "d", "--frame", "+1920x1080"}, CAPTURE_ARGS_BAD, "--frame wants WIDTHxHEIGHT"},
      {{"--out", "d", "--frame", "8193x1080"}, CAPTURE_ARGS_BAD, "--frame wants WIDTHxHEIGHT up to 8192x8192"},
      {{"--out", "d", "--frame", "1921x1080", "--video", "v.mp4"}, CAPTURE_ARGS_BAD, "the video needs even sides"},
  };
  for (const ParsedCase& c : cases) {
    // The program name sits in front, so the parser finds the options from index 1 on, as in a
    // real argv.
    std::vector<char*> argv = {const_cast<char*>("plenivar-capture")};
    std::string joined;
    for (const char* a : c.args) {
      argv.push_back(const_cast<char*>(a));
      // joined only labels failures, so that a failing case shows which command line it was.
      joined += std::string(" ") + a;
    }
    // The trailing nullptr matches a real argv, and the count handed to the parser leaves it out.
    argv.push_back(nullptr);
    // A tmpfile holds what the parser prints, so the test can read the message back.
    FILE* err = tmpfile();
    ASSERT_NE(err, nullptr);
    CaptureOptions options;
    EXPECT_EQ(capture_parse_args((int)argv.size() - 1, argv.data(), &options, err), c.result) << joined;
    // Up to 4096 bytes are read, and the string is then cut to the number fread really returned.
    std::string text(4096, '\0');
    // Writing left the position at the end, so the file has to be rewound before it can be read.
    rewind(err);
    text.resize(fread(&text[0], 1, text.size(), err));
    fclose(err);
    if (c.result == CAPTURE_ARGS_BAD) {
      EXPECT_NE(text.find(c.message), std::string::npos) << joined << " said: " << text;
    } else {
      EXPECT_EQ(text, "") << joined;
    }
  }
}

// The same options struct is used for every call. Each later check therefore shows that the call
// filled or reset that field, and that nothing was left over from an earlier parse.
TEST(CaptureArgsTest, FillsDefaultsAndValues) {
  char* plain[] = {(char*)"x", (char*)"--out", (char*)"frames", nullptr};
  CaptureOptions options;
  ASSERT_EQ(capture_parse_args(3, plain, &options, stderr), CAPTURE_ARGS_RUN);
  EXPECT_STREQ(options.outDir, "frames");
  EXPECT_EQ(options.fps, 25u);
  EXPECT_EQ(options.fromSeconds, 0.0);
  EXPECT_LT(options.toSeconds, 0.0);  // to the music's end
  EXPECT_EQ(options.wavPath, nullptr);
  EXPECT_EQ(options.videoPath, nullptr);
  EXPECT_EQ(options.dataDir, nullptr);  // looked for as the show looks

  // --data given before --out is accepted, so the order of the options does not matter.
  char* withData[] = {(char*)"x", (char*)"--data", (char*)"/srv/show", (char*)"--out", (char*)"o", nullptr};
  ASSERT_EQ(capture_parse_args(5, withData, &options, stderr), CAPTURE_ARGS_RUN);
  EXPECT_STREQ(options.dataDir, "/srv/show");
  EXPECT_STREQ(options.outDir, "o");
  EXPECT_EQ(options.wavPath, nullptr);
  EXPECT_EQ(options.scale, 1);
  EXPECT_EQ(options.msaa, 1);
  EXPECT_EQ(options.frameWidth, 0u);
  EXPECT_EQ(options.frameHeight, 0u);

  // --scale auto takes the largest scale whose picture fits the frame.
  const struct {
    const char* frame;
    int scale;
  } fits[] = {{"640x480", 1}, {"1279x1080", 1}, {"1920x1080", 2}, {"1920x1440", 3}, {"3840x2160", 4}, {"8000x8000", 4}};
  for (const auto& c : fits) {
    char* args[] = {(char*)"x", (char*)"--out", (char*)"o", (char*)"--frame", (char*)c.frame,
                    (char*)"--scale", (char*)"auto", (char*)"--msaa", (char*)"4", nullptr};
    ASSERT_EQ(capture_parse_args(9, args, &options, stderr), CAPTURE_ARGS_RUN) << c.frame;
    EXPECT_EQ(options.scale, c.scale) << c.frame;
    EXPECT_EQ(options.msaa, 4);
  }
  // After the loop, options still holds the last case's frame, which shows that --frame is stored
  // even with --scale auto.
  EXPECT_EQ(options.frameWidth, 8000u);
  EXPECT_EQ(options.frameHeight, 8000u);

  // --from comes after --to here, and the test expects both to be read whatever their order.
  char* full[] = {(char*)"x",    (char*)"--fps",  (char*)"50",    (char*)"--out",  (char*)"o",
                  (char*)"--to", (char*)"0.5",    (char*)"--wav", (char*)"s.wav",  (char*)"--video",
                  (char*)"v.mp4", (char*)"--from", (char*)"0.25", nullptr};
  ASSERT_EQ(capture_parse_args(13, full, &options, stderr), CAPTURE_ARGS_RUN);
  EXPECT_EQ(options.fps, 50u);
  EXPECT_EQ(options.fromSeconds, 0.25);
  EXPECT_EQ(options.toSeconds, 0.5);
  EXPECT_STREQ(options.wavPath, "s.wav");
  EXPECT_STREQ(options.videoPath, "v.mp4");
}

// The picture is 640x480 times scale. The spare width and height are halved, rounding down, so the
// odd pixel goes right and below. For 643x481: x = 3/2 = 1 with 2 columns on the right, and y = 0
// with the one spare row below. For 2561x1923 at scale 4: x = 0 and y = 3/2 = 1.
TEST(CaptureFrameTest, CentresThePictureWithTheOddPixelRightAndBelow) {
  const struct {
    int scale;
    uint32_t width, height;
    uint32_t x, y, pictureWidth, pictureHeight;
  } cases[] = {
      {1, 0, 0, 0, 0, 640, 480},          {2, 0, 0, 0, 0, 1280, 960},       {2, 1920, 1080, 320, 60, 1280, 960},
      {1, 1920, 1080, 640, 300, 640, 480}, {3, 1920, 1440, 0, 0, 1920, 1440}, {1, 643, 481, 1, 0, 640, 480},
      {4, 2561, 1923, 0, 1, 2560, 1920},
  };
  for (const auto& c : cases) {
    CaptureFrame f;
    ASSERT_EQ(capture_frame_place(c.scale, c.width, c.height, &f), 1) << c.width << "x" << c.height;
    EXPECT_EQ(f.x, c.x);
    EXPECT_EQ(f.y, c.y);
    EXPECT_EQ(f.pictureWidth, c.pictureWidth);
    EXPECT_EQ(f.pictureHeight, c.pictureHeight);
    // A width or height of 0 means the frame is the picture's own size.
    EXPECT_EQ(f.width, c.width ? c.width : c.pictureWidth);
    EXPECT_EQ(f.height, c.height ? c.height : c.pictureHeight);
    // The offset is the first picture pixel's byte in a row-major BGRA frame. For scale 2 in
    // 1920x1080 it is (60 * 1920 + 320) * 4 = 462080.
    EXPECT_EQ(capture_frame_picture_offset(&f), ((size_t)f.y * f.width + f.x) * 4);
  }
  CaptureFrame f;
  // A frame one pixel short of the picture in either side is refused, and so is a scale outside 1
  // to 4.
  EXPECT_EQ(capture_frame_place(2, 1279, 960, &f), 0);
  EXPECT_EQ(capture_frame_place(2, 1280, 959, &f), 0);
  EXPECT_EQ(capture_frame_place(0, 1920, 1080, &f), 0);
  EXPECT_EQ(capture_frame_place(5, 4000, 4000, &f), 0);
  // scale_to_fit answers 0 when even scale 1 does not fit. 1280x959 gives only 1, because scale 2
  // needs 960 rows.
  EXPECT_EQ(capture_frame_scale_to_fit(639, 480), 0);
  EXPECT_EQ(capture_frame_scale_to_fit(1280, 959), 1);
  EXPECT_EQ(capture_frame_scale_to_fit(1280, 960), 2);
}

TEST(CaptureFrameTest, BarsAreBlackAndThePictureUntouched) {
  CaptureFrame f;
  // Picture at x 1 to 640 and y 1 to 480: one column left and two right, one row above and two
  // below.
  ASSERT_EQ(capture_frame_place(1, 643, 483, &f), 1);  // bars 1 and 2 pixels wide
  // Every byte starts as 0x55, so any pixel the fill touches inside the picture would show up.
  std::vector<uint8_t> bgra((size_t)f.width * f.height * 4, 0x55);
  capture_frame_fill_bars(&f, bgra.data());
  size_t bars = 0;
  for (uint32_t y = 0; y < f.height; ++y)
    for (uint32_t x = 0; x < f.width; ++x) {
      const uint8_t* p = &bgra[((size_t)y * f.width + x) * 4];
      const bool inPicture = x >= 1 && x < 641 && y >= 1 && y < 481;
      const uint32_t want = inPicture ? 0x55555555u : 0xFF000000u;
      // The four bytes are packed lowest first, so 0xFF000000 means B = G = R = 0 and alpha 255:
      // opaque black.
      const uint32_t got = (uint32_t)p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
      if (got != want) ADD_FAILURE() << x << "," << y;
      bars += !inPicture;
      // The test stops at the first wrong pixel instead of reporting thousands of them.
      if (HasFailure()) return;
    }
  // 643 * 483 = 310569 pixels, minus the 307200 of the picture, leaves 3369 bar pixels.
  EXPECT_EQ(bars, 643u * 483 - 640u * 480);
}

// A frame starts on frame * 44100 / fps rounded to the nearest sample, with halves rounded up.
// Each start comes from the frame number itself, so no error builds up: frame 5 at 1000 fps is
// 220.5, giving 221. Frame 1e9 at 7 fps is 6.3e12, which needs the 64-bit result.
TEST(CaptureTimingTest, FramesFallOnRoundedSamplesWithoutDrift) {
  struct Case {
    uint64_t frame;
    uint32_t fps;
    uint64_t sample;
  };
  const Case cases[] = {
      {0, 25, 0},        {1, 25, 1764},       {3375, 25, 5953500}, {1, 24, 1838},  // 1837.5 rounds up
      {2, 24, 3675},     {24, 24, 44100},     {1, 7, 6300},        {1, 1000, 44},  // 44.1
      {5, 1000, 221},    {1000, 1000, 44100}, {3, 30, 4410},       {1, 1, 44100},
      {1000000000, 7, 6300000000000ull},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(capture_frame_start_sample(c.frame, c.fps, 44100), c.sample) << c.frame << " @ " << c.fps;
  }
  // Frame lengths differ by at most one sample and every second adds up exactly.
  for (uint32_t fps : {24u, 25u, 29u, 60u, 97u, 1000u}) {
    uint64_t shortest = UINT64_MAX, longest = 0;
    for (uint64_t k = 0; k < fps; ++k) {
      // Each length is the gap between two neighbouring starts. At 24 fps the frames come out as
      // 1838 and 1837 samples.
      uint64_t length = capture_frame_start_sample(k + 1, fps, 44100) - capture_frame_start_sample(k, fps, 44100);
      shortest = std::min(shortest, length);
      longest = std::max(longest, length);
    }
    EXPECT_LE(longest - shortest, 1u) << fps;
    // Ten seconds must come to exactly 441000 samples at any rate, which shows that the rounding
    // does not pile up.
    EXPECT_EQ(capture_frame_start_sample(10 * fps, fps, 44100), 441000u) << fps;
  }
}

TEST(CaptureTimingTest, FirstFrameAtATime) {
  EXPECT_EQ(capture_first_frame_at(0.0, 25), 0u);
  // Decimal times that are whole frames stay whole frames, whichever way binary rounds.
  EXPECT_EQ(capture_first_frame_at(0.2, 25), 5u);
  EXPECT_EQ(capture_first_frame_at(0.21, 25), 6u);
  EXPECT_EQ(capture_first_frame_at(0.7, 10), 7u);
  EXPECT_EQ(capture_first_frame_at(0.29, 100), 29u);
  EXPECT_EQ(capture_first_frame_at(1.0 / 3.0, 3), 1u);
  EXPECT_EQ(capture_first_frame_at(135.0, 25), 3375u);
}

// Two appends of 2 and 3000 stereo frames, then an empty append with no buffer, which must still
// succeed. Closing writes the header sizes.
TEST_F(TempDir, WavHoldsTheSamplesAndItsSizes) {
  const std::string path = dir + "/s.wav";
  CaptureWav wav;
  ASSERT_EQ(capture_wav_open(&wav, path.c_str(), 44100), 1);
  const int16_t first[] = {0, -1, 32767, -32768};
  std::vector<int16_t> second(2 * 3000);
  for (size_t i = 0; i < second.size(); ++i) second[i] = (int16_t)(i * 7 - 20000);
  ASSERT_EQ(capture_wav_append(&wav, first, 2), 1);
  ASSERT_EQ(capture_wav_append(&wav, second.data(), 3000), 1);  // more than one write's buffer
  ASSERT_EQ(capture_wav_append(&wav, nullptr, 0), 1);
  ASSERT_EQ(capture_wav_close(&wav), 1);

  const std::string b = read_all(path);
  // 3002 frames, two channels of 16 bits each, makes 4 bytes a frame.
  const uint32_t dataBytes = 3002 * 4;
  ASSERT_EQ(b.size(), 44 + dataBytes);
  EXPECT_EQ(b.substr(0, 4), "RIFF");
  // The RIFF size counts everything after its first 8 bytes: 36 bytes of header plus the data.
  EXPECT_EQ(le32(b, 4), 36 + dataBytes);
  EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le32(b, 16), 16u);
  EXPECT_EQ(le16(b, 20), 1);  // PCM
  EXPECT_EQ(le16(b, 22), 2);
  EXPECT_EQ(le32(b, 24), 44100u);
  // Byte rate is 44100 frames of 4 bytes. Block align is 4 and there are 16 bits per sample.
  EXPECT_EQ(le32(b, 28), 44100u * 4);
  EXPECT_EQ(le16(b, 32), 4);
  EXPECT_EQ(le16(b, 34), 16);
  EXPECT_EQ(b.substr(36, 4), "data");
  EXPECT_EQ(le32(b, 40), dataBytes);
  for (int i = 0; i < 4; ++i) EXPECT_EQ((int16_t)le16(b, 44 + 2 * i), first[i]);
  // The second append begins at byte 52, after the 44-byte header and the first append's 4 samples
  // of 2 bytes.
  for (size_t i = 0; i < second.size(); ++i) ASSERT_EQ((int16_t)le16(b, 52 + 2 * i), second[i]) << i;

  // Opening a path in a missing folder fails, and the append and close on that failed wav then
  // report 0 as well.
  EXPECT_EQ(capture_wav_open(&wav, (dir + "/missing/s.wav").c_str(), 44100), 0);
  EXPECT_EQ(capture_wav_append(&wav, first, 2), 0);
  EXPECT_EQ(capture_wav_close(&wav), 0);
}

TEST_F(TempDir, PngKeepsEveryPixelInRgbOrder) {
  // B,G,R,A bytes in; the alpha byte is dropped.
  const int w = 3, h = 2;
  std::vector<uint8_t> bgra(w * h * 4);
  for (int i = 0; i < w * h; ++i) {
    bgra[4 * i + 0] = (uint8_t)(10 + i);   // blue
    bgra[4 * i + 1] = (uint8_t)(100 + i);  // green
    bgra[4 * i + 2] = (uint8_t)(200 + i);  // red
    bgra[4 * i + 3] = (uint8_t)(i * 40);
  }
  // Levels 0, 3 and 9 are tried; the pixels must come back the same at each.
  for (int level : {0, 3, 9}) {
    const std::string path = dir + "/f" + std::to_string(level) + ".png";
    ASSERT_EQ(capture_png_write(path.c_str(), bgra.data(), w, h, level), 1);
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0);
    EXPECT_EQ(image.width, (png_uint_32)w);
    EXPECT_EQ(image.height, (png_uint_32)h);
    // With no alpha flag, the file was written as plain RGB.
    EXPECT_EQ(image.format & PNG_FORMAT_FLAG_ALPHA, 0u);
    // libpng is asked for RGB output, so the buffer holds 3 bytes per pixel.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_NE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr), 0);
    for (int i = 0; i < w * h; ++i) {
      // Red is the third byte of each input pixel, so R, G, B come back in the reverse of the B,
      // G, R order they went in.
      EXPECT_EQ(rgb[3 * i + 0], 200 + i) << i;
      EXPECT_EQ(rgb[3 * i + 1], 100 + i) << i;
      EXPECT_EQ(rgb[3 * i + 2], 10 + i) << i;
    }
  }
  // A path inside a missing folder makes the writer return 0.
  EXPECT_EQ(capture_png_write((dir + "/missing/f.png").c_str(), bgra.data(), w, h, 1), 0);
}

// Reads a PNG back as R,G,B bytes; empty when it cannot be read.
std::vector<uint8_t> read_rgb(const std::string& path, int w, int h) {
  png_image image;
  memset(&image, 0, sizeof image);
  // libpng's simplified API needs the struct zeroed and its version set before any read.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  // A size mismatch is recorded as a failure, but the pixels are still returned so the caller's
  // checks can run.
  EXPECT_EQ(image.width, (png_uint_32)w);
  EXPECT_EQ(image.height, (png_uint_32)h);
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  return rgb;
}

TEST_F(TempDir, PngOfNoiseReadsBackExactlyAtEveryEffort) {
  // Bytes that rise and fall from pixel to pixel: each filtered byte wraps both ways.
  const int w = 37, h = 9;
  std::vector<uint8_t> bgra((size_t)w * h * 4);
  uint32_t seed = 12345;
  // The top byte of each step of a linear congruential generator gives values that jump up and
  // down from byte to byte.
  for (uint8_t& byte : bgra) {
    seed = seed * 1664525u + 1013904223u;
    byte = (uint8_t)(seed >> 24);
  }
  // Level 12 goes past zlib's 0 to 9 range, and the test expects the writer to accept it and still
  // write the pixels exactly.
  for (int level : {1, 6, 12}) {
    const std::string path = dir + "/noise" + std::to_string(level) + ".png";
    ASSERT_EQ(capture_png_write(path.c_str(), bgra.data(), w, h, level), 1);
    const std::vector<uint8_t> rgb = read_rgb(path, w, h);
    ASSERT_EQ(rgb.size(), (size_t)w * h * 3) << "level " << level;
    size_t wrong = 0;
    for (int i = 0; i < w * h; ++i)
      for (int c = 0; c < 3; ++c) wrong += rgb[3 * i + c] != bgra[4 * i + 2 - c];
    EXPECT_EQ(wrong, 0u) << "level " << level;
  }
}

// More frames than slots and more writers than slots: every slot is used many times
// over, so a slot handed out again before its frame was written would show up as a
// file holding another frame's pixels.
TEST_F(TempDir, EncoderWritesEveryFrameWithItsOwnPixels) {
  const int w = 40, h = 30, frames = 60;
  // Three writers share two slots, and frames are written at compression level 1. The level
  // matches the direct write further down, so the bytes of the two files can be compared.
  CaptureEncoder* encoder = capture_encoder_start(3, 2, w, h, 1);
  ASSERT_NE(encoder, nullptr);
  for (int f = 0; f < frames; ++f) {
    uint8_t* pixels = capture_encoder_frame(encoder);
    ASSERT_NE(pixels, nullptr) << f;
    for (int i = 0; i < w * h; ++i) {
      // Blue, green and red each hold a different fact, so a frame written from the wrong slot or
      // with mixed-up rows shows which one. All values fit a byte: 60 frames, 40 columns, 30 rows.
      pixels[4 * i + 0] = (uint8_t)f;        // blue: the frame
      pixels[4 * i + 1] = (uint8_t)(i % w);  // green: the column
      pixels[4 * i + 2] = (uint8_t)(i / w);  // red: the row
      pixels[4 * i + 3] = 0;
    }
    // Submitting gives the slot back together with the path its frame is to be written to.
    capture_encoder_submit(encoder, pixels, dir + "/f" + std::to_string(f) + ".png");
  }
  std::string failed = "untouched";
  int error = -1;
  // On success, finish returns 1 and leaves the failure outputs as they were.
  ASSERT_EQ(capture_encoder_finish(encoder, &failed, &error), 1);
  EXPECT_EQ(failed, "untouched");
  EXPECT_EQ(error, -1);
  for (int f = 0; f < frames; ++f) {
    SCOPED_TRACE("frame " + std::to_string(f));
    const std::vector<uint8_t> rgb = read_rgb(dir + "/f" + std::to_string(f) + ".png", w, h);
    ASSERT_EQ(rgb.size(), (size_t)w * h * 3);
    int wrong = 0;
    for (int i = 0; i < w * h; ++i) {
      // When read back as RGB, red holds the row, green the column and blue the frame.
      wrong += rgb[3 * i] != i / w || rgb[3 * i + 1] != i % w || rgb[3 * i + 2] != f;
    }
    EXPECT_EQ(wrong, 0);
  }
  // The same pixels give the same bytes as a frame written on the caller's thread.
  std::vector<uint8_t> last(w * h * 4);
  for (int i = 0; i < w * h; ++i) {
    last[4 * i + 0] = (uint8_t)(frames - 1);
    last[4 * i + 1] = (uint8_t)(i % w);
    last[4 * i + 2] = (uint8_t)(i / w);
    last[4 * i + 3] = 0;
  }
  ASSERT_EQ(capture_png_write((dir + "/direct.png").c_str(), last.data(), w, h, 1), 1);
  // Writing through the encoder must produce exactly the same file bytes as calling
  // capture_png_write directly.
  EXPECT_EQ(read_all(dir + "/direct.png"), read_all(dir + "/f" + std::to_string(frames - 1) + ".png"));
}

// A frame that cannot be written stops the capture: no further slot is handed out and
// the first failing path comes back with the reason.
TEST_F(TempDir, EncoderReportsTheFirstFrameItCouldNotWrite) {
  const int w = 8, h = 8;
  // One writer takes the frames in order, so the bad frame is done before any frame
  // after it, however the threads are scheduled: the loop below can run ahead of it
  // by no more than the three frames in flight.
  CaptureEncoder* encoder = capture_encoder_start(1, 3, w, h, 1);
  ASSERT_NE(encoder, nullptr);
  uint8_t* pixels = capture_encoder_frame(encoder);
  ASSERT_NE(pixels, nullptr);
  memset(pixels, 0x40, (size_t)w * h * 4);
  capture_encoder_submit(encoder, pixels, dir + "/good.png");
  pixels = capture_encoder_frame(encoder);
  ASSERT_NE(pixels, nullptr);
  // This path lies in a folder that does not exist, so writing this frame has to fail.
  const std::string missing = dir + "/no-such-dir/bad.png";
  capture_encoder_submit(encoder, pixels, missing);
  // Once the bad frame is done, the encoder hands out nothing more.
  uint8_t* next = nullptr;
  // The loop is capped at 100 tries. With one writer and three slots, the encoder is expected to
  // return nullptr well before that.
  for (int tries = 0; tries < 100; ++tries) {
    next = capture_encoder_frame(encoder);
    if (!next) break;
    memset(next, 0, (size_t)w * h * 4);
    capture_encoder_submit(encoder, next, dir + "/after" + std::to_string(tries) + ".png");
  }
  EXPECT_EQ(next, nullptr);
  std::string failed;
  int error = 0;
  EXPECT_EQ(capture_encoder_finish(encoder, &failed, &error), 0);
  EXPECT_EQ(failed, missing);
  // The reason given is the errno of the failed open, ENOENT for the missing folder.
  EXPECT_EQ(error, ENOENT);
  // The frame submitted before the bad one was still written in full.
  EXPECT_EQ(read_rgb(dir + "/good.png", w, h).size(), (size_t)w * h * 3);

  // A start with zero writers or zero slots is refused.
  EXPECT_EQ(capture_encoder_start(0, 2, w, h, 1), nullptr);
  EXPECT_EQ(capture_encoder_start(1, 0, w, h, 1), nullptr);
}

TEST_F(TempDir, LogLinesCarryThePositionAsTheShowReadsIt) {
  const std::string path = dir + "/frames.csv";
  FILE* log = capture_log_open(path.c_str());
  ASSERT_NE(log, nullptr);
  // Each row gives frame, seconds, the packed position and the part index. The order is in the low
  // 16 bits and the row in 1/256 steps in the high 16: 4224 / 256 = 16.5.
  const CaptureLogRow rows[] = {
      {0, 0.0, 0, 0},
      {1, 0.04, 3u | (4224u << 16), 2},             // order 3, row 16.5: music time 400.5
      {7, 0.28, 17u | ((127u * 256 + 255) << 16), 10},  // the last 1/256 of a row
  };
  for (const CaptureLogRow& row : rows) ASSERT_EQ(capture_log_write(log, &row), 1);
  ASSERT_EQ(fclose(log), 0);
  // music_time is order * 128 + row: 3 * 128 + 16.5 = 400.5, and 17 * 128 + 127.99609375 =
  // 2303.99609375. Seconds are written with six decimals.
  EXPECT_EQ(read_all(path),
            "frame,seconds,order,row,music_time,part_index\n"
            "0,0.000000,0,0,0,0\n"
            "1,0.040000,3,16.5,400.5,2\n"
            "7,0.280000,17,127.99609375,2303.99609375,10\n");
  EXPECT_EQ(capture_log_open((dir + "/missing/frames.csv").c_str()), nullptr);
}

TEST(CaptureVideoTest, ArgumentsKeepPathsLiteral) {
  // A frame folder with a "%" in its name, and wav and video paths that begin with "-", check how
  // ffmpeg would read them.
  const CaptureVideoJob job = {"out%d", 50, 10, 25, "-sound.wav", "-v.mp4"};
  const std::vector<std::string> args = capture_video_arguments(&job);
  // An option that is missing gives "(missing)", so the check fails with a clear value instead of
  // reading past the end.
  auto value_after = [&](const char* option) {
    for (size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] == option) return args[i + 1];
    }
    return std::string("(missing)");
  };
  ASSERT_FALSE(args.empty());
  EXPECT_EQ(args[0], "ffmpeg");
  EXPECT_EQ(value_after("-framerate"), "25");
  EXPECT_EQ(value_after("-start_number"), "50");
  EXPECT_EQ(value_after("-frames:v"), "10");
  // The first -i is the frame pattern, with the directory's own "%" doubled; paths that
  // start with "-" are not taken for options.
  EXPECT_EQ(value_after("-i"), "out%%d/frame-%06d.png");
  // Index 0 can never be the wav, because args[0] is "ffmpeg", so 0 here means it was not found.
  size_t wav = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "./-sound.wav") wav = i;
  }
  EXPECT_GT(wav, 0u);
  EXPECT_EQ(args[wav - 1], "-i");
  EXPECT_EQ(args.back(), "./-v.mp4");
}

TEST(CaptureVideoTest, StreamArgumentsNameTheRawInputs) {
  // The fields are 60 fps, a 1280x960 frame, 44100 Hz and the output path.
  const CaptureVideoStream stream = {60, 1280, 960, 44100, "-v.mp4"};
  const std::vector<std::string> args = capture_video_stream_arguments(&stream);
  std::vector<std::string> inputs, sizes, rates;
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "-i") inputs.push_back(args[i + 1]);
    if (args[i] == "-s") sizes.push_back(args[i + 1]);
    // The video rate and then the audio rate are gathered in the order they appear, so the
    // expected list also checks that order.
    if (args[i] == "-framerate" || args[i] == "-ar") rates.push_back(args[i + 1]);
  }
  EXPECT_EQ(inputs, (std::vector<std::string>{"pipe:3", "pipe:4"}));
  EXPECT_EQ(sizes, (std::vector<std::string>{"1280x960"}));  // the frame size as given
  EXPECT_EQ(rates, (std::vector<std::string>{"60", "44100"}));
  EXPECT_EQ(args.back(), "./-v.mp4");
}

// Frames down a stream arrive whole and in the order they were submitted.
TEST_F(TempDir, StreamEncoderWritesFramesInOrder) {
  const int w = 16, h = 4, frames = 40;
  const std::string path = dir + "/stream.raw";
  FILE* out = fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  // Frames go to the open file's descriptor, with three slots in flight.
  CaptureEncoder* encoder = capture_encoder_start_stream(fileno(out), 3, w, h);
  ASSERT_NE(encoder, nullptr);
  for (int f = 0; f < frames; ++f) {
    uint8_t* pixels = capture_encoder_frame(encoder);
    ASSERT_NE(pixels, nullptr);
    // f * 3 + i wraps at 256, so neighbouring frames differ at every byte and a swapped or
    // repeated frame would show.
    for (int i = 0; i < w * h * 4; ++i) pixels[i] = (uint8_t)(f * 3 + i);
    capture_encoder_submit(encoder, pixels, "stream");
  }
  // Finish accepts nullptr for both failure outputs.
  ASSERT_EQ(capture_encoder_finish(encoder, nullptr, nullptr), 1);
  fclose(out);
  const std::string bytes = read_all(path);
  // The stream holds nothing but raw pixels: frames * w * h * 4 bytes, with no header.
  ASSERT_EQ(bytes.size(), (size_t)frames * w * h * 4);
  int wrong = 0;
  for (int f = 0; f < frames; ++f) {
    for (int i = 0; i < w * h * 4; ++i) wrong += (uint8_t)bytes[(size_t)f * w * h * 4 + i] != (uint8_t)(f * 3 + i);
  }
  EXPECT_EQ(wrong, 0);
  // A descriptor of -1 makes the stream start fail.
  EXPECT_EQ(capture_encoder_start_stream(-1, 3, w, h), nullptr);
}

TEST(CaptureProgressTest, RateAndTimeLeft) {
  struct Case {
    uint64_t done, total;
    double elapsed;
    double rate, left;
  } cases[] = {
      {0, 100, 0.0, 0.0, -1.0},      // nothing known yet
      {50, 100, 2.0, 25.0, 2.0},     // halfway at 25 frames a second
      {100, 100, 4.0, 25.0, 0.0},    // done
      {120, 100, 4.0, 30.0, 0.0},    // past the estimate: nothing left, never negative
      {30, 0, 1.0, 30.0, -1.0},      // the end is not known
      {1, 7201, 0.5, 2.0, 3600.0},   // an hour to go
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(capture_progress_rate(c.done, c.elapsed), c.rate) << c.done << "/" << c.total;
    EXPECT_DOUBLE_EQ(capture_progress_seconds_left(c.done, c.total, c.elapsed), c.left) << c.done << "/" << c.total;
  }
  char text[32];
  const struct {
    double seconds;
    const char* shown;
  } clocks[] = {{0.0, "0:00"}, {0.2, "0:01"}, {59.0, "0:59"}, {61.0, "1:01"}, {3600.0, "1:00:00"},
                {3725.0, "1:02:05"}, {-1.0, "?"}};
  for (const auto& c : clocks) {
    capture_progress_clock(c.seconds, text, sizeof text);
    EXPECT_STREQ(text, c.shown) << c.seconds;
  }
}

TEST(CaptureProgressTest, LineAndWhenItIsShown) {
  CaptureProgress progress;
  capture_progress_start(&progress, stderr, 0, 10.0, 0, 3600, 60);
  char line[CAPTURE_PROGRESS_LINE];
  // Frame 1199 done 20 s in: 1200 frames at 60 a second, 2400 to go.
  capture_progress_line(&progress, 1199, 20.0, line, sizeof line);
  // 1199 / 60 = 19.98 s of show. 1200 frames in 20 s is 60 a second, and 2400 more frames at that
  // rate take 0:40.
  EXPECT_STREQ(line, "plenivar-capture: frame 1199  19.98 s of show  60.0 frames/s  0:40 left");
  EXPECT_EQ(capture_progress_due(&progress, 10.0), 1);  // the first line comes at once
  // lastShown is set by hand, as if a line had been shown at 10.0. A plain stream then waits a
  // full CAPTURE_PROGRESS_PLAIN_SECONDS.
  progress.lastShown = 10.0;
  EXPECT_EQ(capture_progress_due(&progress, 10.0 + CAPTURE_PROGRESS_PLAIN_SECONDS - 0.01), 0);
  EXPECT_EQ(capture_progress_due(&progress, 10.0 + CAPTURE_PROGRESS_PLAIN_SECONDS), 1);
  // On a terminal, 0.25 s after the last line is enough for the next, but 0.2 s is not.
  progress.terminal = 1;  // rewritten in place: more often
  EXPECT_EQ(capture_progress_due(&progress, 10.2), 0);
  EXPECT_EQ(capture_progress_due(&progress, 10.25), 1);
}

TEST_F(TempDir, ProgressRewritesInPlaceOnlyOnATerminal) {
  // The same frames are reported once to a plain file and once marked as a terminal.
  for (int terminal = 0; terminal < 2; ++terminal) {
    const std::string path = dir + "/progress" + std::to_string(terminal);
    FILE* out = fopen(path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    CaptureProgress progress;
    capture_progress_start(&progress, out, terminal, 0.0, 0, 100, 10);
    // Frame 0 is shown because the first line is always due.
    capture_progress_frame(&progress, 0, 0.0, 0);
    capture_progress_frame(&progress, 1, 0.1, 0);   // not due either way
    capture_progress_frame(&progress, 50, 6.0, 0);  // due either way
    capture_progress_frame(&progress, 99, 6.1, 1);  // the last one always
    fclose(out);
    const std::string text = read_all(path);
    size_t lines = 0, returns = 0;
    for (char c : text) {
      lines += c == '\n';
      returns += c == '\r';
    }
    if (terminal) {
      // On a terminal each of the three lines shown (frames 0, 50 and 99) begins with a return,
      // and only the last line ends with a newline.
      EXPECT_EQ(returns, 3u) << text;
      EXPECT_EQ(lines, 1u) << text;  // one newline, after the last
    } else {
      EXPECT_EQ(returns, 0u) << text;
      EXPECT_EQ(lines, 3u) << text;
    }
    // 99 frames at 10 fps is 9.90 s of show.
    EXPECT_NE(text.find("frame 99  9.90 s of show"), std::string::npos) << text;
  }
}

TEST_F(TempDir, FindsOnlyExecutableFilesOnThePath) {
  ASSERT_TRUE(write_file(dir + "/bin/tool", "#!/bin/sh\n"));
  ASSERT_TRUE(write_file(dir + "/bin/plain", "text"));
  ASSERT_EQ(chmod((dir + "/bin/tool").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir + "/bin/folder").c_str(), 0755), 0);
  // PATH is saved so it can be put back after the lookups.
  const char* old = getenv("PATH");
  const std::string saved = old ? old : "";
  // The PATH has a folder that does not exist and an empty entry in front of the real one; neither
  // may stop the search.
  setenv("PATH", ("/nonexistent::" + dir + "/bin").c_str(), 1);
  EXPECT_EQ(capture_find_program("tool"), dir + "/bin/tool");
  // Only an executable regular file counts. A file without the execute bit, a folder or a missing
  // name all give an empty string.
  EXPECT_EQ(capture_find_program("plain"), "");
  EXPECT_EQ(capture_find_program("folder"), "");
  EXPECT_EQ(capture_find_program("absent"), "");
  setenv("PATH", saved.c_str(), 1);
}

}  // namespace
