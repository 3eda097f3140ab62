// The generated show drawn at render scales 2 and 3 and with multisampling, against
// the scale-1 frames of the same music times: box-filtered back down to 640x480 the
// pictures match, and the 3D scenes differ only along their edges.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "effects/particles.h"
#include "platform/display/display.h"
#include "platform/gfx/gfx.h"
#include "platform/music/modplayer.h"
#include "shell/demo.h"
#include "tools/content/content_music.h"

namespace {

int host_scale = 1, host_samples = 1;
GfxDevice* host_device = nullptr;

GfxDevice* scaled_open(uint32_t format) {
  if (gfx_failed(gfx_device_create_offscreen_scaled(640, 480, format, host_scale, host_samples, &host_device)))
    host_device = nullptr;
  return host_device;
}
void scaled_close(void) {
  if (host_device) gfx_release(reinterpret_cast<GfxObject*>(host_device));
  host_device = nullptr;
}
int offline_music(void) { return modplayer_init_offline(44100); }
void print_message(const char* text) { fprintf(stderr, "%s\n", text); }
const DemoHost kScaledHost = {scaled_open, scaled_close, offline_music, print_message, 0};

class KeepGlLoaded : public ::testing::Environment {
 public:
  void SetUp() override {
    if (display_open_window("t", 640, 480, 0)) display_close_window();
  }
};
const ::testing::Environment* const kKeepGlLoaded = ::testing::AddGlobalTestEnvironment(new KeepGlLoaded);

struct Frame {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> bgra;
  const uint8_t* at(uint32_t x, uint32_t y) const { return &bgra[4 * ((size_t)y * width + x)]; }
};

// One frame per part 0 to 10, half way into the part's first order, where its
// mark in the module starts it.
std::vector<uint32_t> part_positions(void) {
  int orders[16];
  const int marked = content_music_sync_orders(orders, 16);
  EXPECT_GE(marked, 10);
  std::vector<uint32_t> positions = {0u | (64u * 256u) << 16};
  for (int part = 1; part <= 10 && part <= marked; ++part) positions.push_back((uint32_t)orders[part - 1] | (64u * 256u) << 16);
  return positions;
}

// Draws every position at the scale and samples asked for and returns the frames as
// drawn (640N x 480N).
std::vector<Frame> draw_show(const std::string& show, int scale, int samples, const std::vector<uint32_t>& positions) {
  host_scale = scale;
  host_samples = samples;
  std::vector<Frame> frames;
  char previous[4096];
  if (!getcwd(previous, sizeof previous) || chdir(show.c_str()) != 0) return frames;
  // Every start-up places the same clouds.
  particles_reset_random_for_tests();
  demo_startup(&kScaledHost);
  for (size_t part = 0; part < positions.size(); ++part) {
    PartIndex.store((int32_t)part);
    demo_draw_frame(positions[part]);
    Frame f;
    f.width = 640u * (uint32_t)scale;
    f.height = 480u * (uint32_t)scale;
    f.bgra.resize((size_t)f.width * f.height * 4);
    EXPECT_EQ(gfx_device_read_frame(demo_device(), f.bgra.data(), f.width * 4), D3D_OK);
    frames.push_back(std::move(f));
  }
  demo_shutdown();
  EXPECT_EQ(chdir(previous), 0);
  return frames;
}

Frame box_filter(const Frame& big, uint32_t n) {
  Frame small;
  small.width = big.width / n;
  small.height = big.height / n;
  small.bgra.resize((size_t)small.width * small.height * 4);
  for (uint32_t y = 0; y < small.height; ++y)
    for (uint32_t x = 0; x < small.width; ++x)
      for (int c = 0; c < 4; ++c) {
        uint32_t sum = 0;
        for (uint32_t dy = 0; dy < n; ++dy)
          for (uint32_t dx = 0; dx < n; ++dx) sum += big.at(x * n + dx, y * n + dy)[c];
        small.bgra[4 * ((size_t)y * small.width + x) + c] = (uint8_t)((sum + n * n / 2) / (n * n));
      }
  return small;
}

// What a scale-1 frame's pictures become at scale n, box-filtered back down: the
// show magnifies them with linear filtering, so each of the n x n samples of a
// pixel interpolates between its texel and the neighbours; averaged, that is the
// texel blurred with weights 1/n^2 * sum over the samples, separably per axis.
Frame linear_magnified_then_boxed(const Frame& one, uint32_t n) {
  // Sample k of n lies (k + 0.5) / n - 0.5 texels off the centre.
  double w[3] = {0, 0, 0};
  for (uint32_t k = 0; k < n; ++k) {
    const double off = (k + 0.5) / n - 0.5;
    w[0] += off < 0 ? -off / n : 0;
    w[2] += off > 0 ? off / n : 0;
    w[1] += (1 - fabs(off)) / n;
  }
  Frame out = one;
  for (uint32_t y = 0; y < one.height; ++y)
    for (uint32_t x = 0; x < one.width; ++x)
      for (int c = 0; c < 3; ++c) {
        double v = 0;
        for (int j = -1; j <= 1; ++j)
          for (int i = -1; i <= 1; ++i) {
            const uint32_t sx = (uint32_t)std::min(std::max((int)x + i, 0), (int)one.width - 1);
            const uint32_t sy = (uint32_t)std::min(std::max((int)y + j, 0), (int)one.height - 1);
            v += w[i + 1] * w[j + 1] * one.at(sx, sy)[c];
          }
        out.bgra[4 * ((size_t)y * one.width + x) + c] = (uint8_t)lround(v);
      }
  return out;
}

bool pixel_within(const Frame& a, const Frame& b, size_t i, int tolerance) {
  bool near = true;
  for (int c = 0; c < 3; ++c) near &= abs(a.bgra[4 * i + c] - b.bgra[4 * i + c]) <= tolerance;
  return near;
}

// Share of pixels whose every colour channel is within `tolerance` of b's, or of
// or_c's where that is given.
double share_within(const Frame& a, const Frame& b, int tolerance, const Frame* or_c = nullptr) {
  size_t close = 0, count = (size_t)a.width * a.height;
  for (size_t i = 0; i < count; ++i)
    close += pixel_within(a, b, i, tolerance) || (or_c && pixel_within(a, *or_c, i, tolerance));
  return (double)close / (double)count;
}

std::string show_dir(void) {
  const char* binary = getenv("PLENIVAR_BINARY_DIR");
  return std::string(binary ? binary : ".") + "/show";
}

bool have_show(const std::string& show) {
  struct stat info;
  return stat((show + "/data/" CONTENT_MODULE_NAME).c_str(), &info) == 0;
}

TEST(ScaleFramesTest, ScaledFramesBoxFilteredDownMatchScaleOne) {
  const std::string show = show_dir();
  if (!have_show(show)) GTEST_SKIP() << "no generated show data in " << show;
  const std::vector<uint32_t> positions = part_positions();
  ASSERT_EQ(positions.size(), 11u);
  const std::vector<Frame> one = draw_show(show, 1, 1, positions);
  ASSERT_EQ(one.size(), 11u);
  for (uint32_t n : {2u, 3u}) {
    const std::vector<Frame> scaled = draw_show(show, (int)n, 1, positions);
    ASSERT_EQ(scaled.size(), 11u);
    for (size_t part = 0; part < scaled.size(); ++part) {
      SCOPED_TRACE("scale " + std::to_string(n) + ", part " + std::to_string(part));
      ASSERT_EQ(scaled[part].width, 640u * n);
      const Frame down = box_filter(scaled[part], n);
      const Frame model = linear_magnified_then_boxed(one[part], n);
      const bool scene = part >= 1 && part <= 5;
      printf("scale %u part %2zu: within 2 / 8 of scale 1: %.4f / %.4f, of its pictures magnified: %.4f / %.4f, "
             "of either: %.4f / %.4f\n",
             n, part, share_within(down, one[part], 2), share_within(down, one[part], 8), share_within(down, model, 2),
             share_within(down, model, 8), share_within(down, one[part], 2, &model),
             share_within(down, one[part], 8, &model));
      // A picture pixel matches its magnified model, a scene pixel the scale-1
      // frame itself but for the edges, which are what the scale is for.
      if (scene) {
        EXPECT_GE(share_within(down, one[part], 8, &model), 0.97);
      } else {
        EXPECT_GE(share_within(down, model, 2), 0.99);
      }
    }
  }
}

// Pixels next to a step: some channel differs by more than `step` from a neighbour.
std::vector<bool> near_steps(const Frame& f, int step) {
  std::vector<bool> near((size_t)f.width * f.height, false);
  for (uint32_t y = 0; y < f.height; ++y)
    for (uint32_t x = 0; x < f.width; ++x) {
      bool steep = false;
      for (int dy = -1; dy <= 1 && !steep; ++dy)
        for (int dx = -1; dx <= 1 && !steep; ++dx) {
          const int nx = (int)x + dx, ny = (int)y + dy;
          if (nx < 0 || ny < 0 || nx >= (int)f.width || ny >= (int)f.height) continue;
          for (int c = 0; c < 3; ++c) steep |= abs(f.at(x, y)[c] - f.at((uint32_t)nx, (uint32_t)ny)[c]) > step;
        }
      near[(size_t)y * f.width + x] = steep;
    }
  return near;
}

TEST(ScaleFramesTest, MultisamplingSoftensTheSceneEdgesAndMovesNothingElse) {
  const std::string show = show_dir();
  if (!have_show(show)) GTEST_SKIP() << "no generated show data in " << show;
  const std::vector<uint32_t> all = part_positions();
  ASSERT_EQ(all.size(), 11u);
  // The heart cube under the dense cloud (part 3) and the glowing scene (part 4).
  const std::vector<uint32_t> positions(all.begin(), all.begin() + 5);
  const std::vector<Frame> plain = draw_show(show, 1, 1, positions);
  const std::vector<Frame> soft = draw_show(show, 1, 4, positions);
  ASSERT_EQ(soft.size(), positions.size());
  for (size_t part : {0u, 3u, 4u}) {
    SCOPED_TRACE("part " + std::to_string(part));
    // Edges: a step in either picture (thin parts of a mesh that one sample a pixel
    // misses show as steps only where multisampling catches them).
    const std::vector<bool> plainSteps = near_steps(plain[part], 24), softSteps = near_steps(soft[part], 24);
    size_t softened = 0, movedElsewhere = 0;
    int mostElsewhere = 0;
    for (uint32_t y = 0; y < 480; ++y)
      for (uint32_t x = 0; x < 640; ++x) {
        const uint8_t* a = plain[part].at(x, y);
        const uint8_t* b = soft[part].at(x, y);
        const int most = std::max({abs(a[0] - b[0]), abs(a[1] - b[1]), abs(a[2] - b[2])});
        if (most == 0) continue;
        if (plainSteps[(size_t)y * 640 + x] || softSteps[(size_t)y * 640 + x]) {
          softened += most > 8;
        } else {
          movedElsewhere += most > 2;
          mostElsewhere = std::max(mostElsewhere, most);
        }
      }
    if (part == 0) {
      // The announcement is one picture over the frame: no edge to soften.
      EXPECT_EQ(softened, 0u);
    } else {
      EXPECT_GT(softened, 500u);
    }
    // Away from the colour steps only the faint edges of sprites and of the glow
    // copy move, by a few levels: the surfaces themselves are shaded as before.
    printf("part %zu: %zu edge pixels softened, %zu others moved by more than 2, at most by %d\n", part, softened,
           movedElsewhere, mostElsewhere);
    EXPECT_LT(movedElsewhere, 640u * 480 / 200);
    EXPECT_LE(mostElsewhere, 24);
  }
}

}  // namespace
