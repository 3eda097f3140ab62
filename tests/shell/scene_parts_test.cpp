// The scene parts 1 to 5 after the shell's own start-up on the fixture show: what each
// part draws, in which order and with which values, read from the null device's record
// of draws; and the pictures the offscreen device makes of the parts where the
// picture itself is the point.
#include "shell/scene_parts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "effects/particles.h"
#include "platform/display/display.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/gfx_null.h"
#include "platform/music/modplayer.h"
#include "render/material.h"
#include "render/mesh.h"
#include "render/texture_table.h"
#include "scene/scene.h"
#include "shell/demo.h"
#include "shell/timeline.h"
#include "tests/shell/show_fixture.h"

namespace {

GfxDevice* test_device = nullptr;
bool use_null = true;

GfxDevice* test_open(uint32_t format) {
  GfxResult made = use_null ? gfx_device_create_null(640, 480, format, &test_device)
                            : gfx_device_create_offscreen(640, 480, format, &test_device);
  if (gfx_failed(made)) test_device = nullptr;
  return test_device;
}
void test_close(void) {
  if (test_device) gfx_release(reinterpret_cast<GfxObject*>(test_device));
  test_device = nullptr;
}
int test_music(void) { return modplayer_init_offline(44100); }
void test_message(const char* text) { fprintf(stderr, "%s\n", text); }
const DemoHost kTestHost = {test_open, test_close, test_music, test_message, 0};

// Keeps the GL driver loaded between the offscreen devices of the tests (as the other
// shell tests do).
class KeepGlLoaded : public ::testing::Environment {
 public:
  void SetUp() override {
    if (display_open_window("t", 640, 480, 0)) display_close_window();
  }
};
const ::testing::Environment* const kKeepGlLoaded = ::testing::AddGlobalTestEnvironment(new KeepGlLoaded);

const float kPi = 3.14159265358979f;

GfxTexture* texture_named(const char* name) {
  const TextureTable* table = texture_table_state();
  for (int32_t i = 0; i < table->count; ++i) {
    if (strcmp(table->entries[i].name, name) == 0) return table->entries[i].texture;
  }
  return nullptr;
}

GfxSurface* surface_of(const char* name) {
  GfxSurface* surface = nullptr;
  GfxTexture* texture = texture_named(name);
  if (!texture || gfx_failed(gfx_texture_get_surface_level(texture, 0, &surface))) return nullptr;
  gfx_release(reinterpret_cast<GfxObject*>(surface));  // the texture keeps it
  return surface;
}

class ScenePartsTest : public TempDirTest {
 protected:
  void start(bool nullDevice) {
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    home = here;
    ASSERT_TRUE(make_show_data(dir, ShowModule{}));
    ASSERT_EQ(chdir(dir.c_str()), 0);
    use_null = nullDevice;
    demo_startup(&kTestHost);
    started = true;
    device = demo_device();
  }
  void TearDown() override {
    if (started) {
      demo_shutdown();
      EXPECT_EQ(gfx_live_object_count(), 0);
      EXPECT_EQ(material_cache_state()->count, 0u);
      EXPECT_EQ(chdir(home.c_str()), 0);
    }
    TempDirTest::TearDown();
  }
  // The draws one part makes at a row and music time, between BeginScene and EndScene
  // of a frame whose default state and white clear the frame loop has set.
  std::vector<GfxNullDraw> draw_part(int32_t part, float row, float time) {
    int before = 0;
    gfx_null_draws(device, &before);
    TimelineFrame frame{};
    frame.partIndex = part;
    frame.rowPosition = row;
    frame.musicTime = time;
    frame.pictures = *demo_pictures();
    frame.scenes = demo_scene_parts();
    gfx_set_render_target(device, 0, demo_back_buffer());
    gfx_begin_scene(device);
    timeline_draw(device, &frame);
    gfx_end_scene(device);
    int after = 0;
    const GfxNullDraw* draws = gfx_null_draws(device, &after);
    EXPECT_LT(after, GFX_NULL_MAX_DRAWS);
    return std::vector<GfxNullDraw>(draws + before, draws + after);
  }
  std::string home;
  bool started = false;
  GfxDevice* device = nullptr;
};

bool is_mesh(const GfxNullDraw& d) { return d.state.fvf == MESH_FVF; }
bool is_particles(const GfxNullDraw& d) { return d.state.fvf == (D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1); }
bool shows(const GfxNullDraw& d, const char* picture) { return d.state.texture[0] == texture_named(picture); }
uint32_t factor_alpha(const GfxNullDraw& d) { return d.state.renderState[D3DRS_TEXTUREFACTOR] >> 24; }

// The largest distance from the origin along x of the quads in the particle buffer:
// the clouds are centred there, spread 100 (A) or 500 (B).
float cloud_reach(const GfxNullDraw& d) {
  void* data = nullptr;
  GfxVertexBuffer* buffer = d.state.streamBuffer;
  if (!buffer || gfx_failed(gfx_vertex_buffer_lock(buffer, 0, 0, &data, D3DLOCK_READONLY))) return -1.0f;
  float reach = 0.0f;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  for (uint32_t v = 0; v < 4 * 1000; ++v) {
    float x;
    memcpy(&x, bytes + v * 24, sizeof x);
    reach = std::max(reach, std::fabs(x));
  }
  gfx_vertex_buffer_unlock(buffer);
  return reach;
}

// The heart-cube part indices 1 to 3: the scene, then one cloud of 1000 sprites, then the picture at its alpha.
TEST_F(ScenePartsTest, HeartCubePartsDrawSceneCloudAndPictureInOrder) {
  start(true);
  struct Case {
    int32_t part;
    float row;
    const char* picture;
    int alphaByte;  // of the picture's draw; -1: no draw
    bool sparse;    // cloud B, spread 500
  } cases[] = {
      {1, 0.0f, "title.png", -1, true},     // alpha 0: nothing drawn
      {1, 64.0f, "title.png", 127, true},   // 0.5
      {1, 128.0f, "title.png", 255, true},
      {2, 0.0f, "title.png", 255, true},
      {2, 32.0f, "title.png", 191, true},   // 0.75
      {2, 128.0f, "title.png", -1, true},
      {3, 0.0f, "cubeoverlay.png", 255, false},
      {3, 100.0f, "cubeoverlay.png", 255, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("part " + std::to_string(c.part) + " row " + std::to_string(c.row));
    const std::vector<GfxNullDraw> draws = draw_part(c.part, c.row, 300.0f);
    ASSERT_GE(draws.size(), 2u);
    EXPECT_TRUE(is_mesh(draws[0]));
    size_t cloud = 0;
    while (cloud < draws.size() && is_mesh(draws[cloud])) ++cloud;
    ASSERT_LT(cloud, draws.size());
    ASSERT_TRUE(is_particles(draws[cloud]));
    EXPECT_EQ(draws[cloud].draw.primitiveCount, 2000u);
    EXPECT_EQ(draws[cloud].state.texture[0], texture_named("hjertepartikkel.png"));
    EXPECT_EQ(draws[cloud].renderTarget, demo_back_buffer());
    const float reach = cloud_reach(draws[cloud]);
    if (c.sparse) {
      EXPECT_GT(reach, 200.0f);
    } else {
      EXPECT_GT(reach, 40.0f);
      EXPECT_LT(reach, 65.0f);
    }
    for (size_t i = 0; i < cloud; ++i) EXPECT_EQ(draws[i].renderTarget, demo_back_buffer()) << i;
    if (c.alphaByte < 0) {
      EXPECT_EQ(draws.size(), cloud + 1);
    } else {
      ASSERT_EQ(draws.size(), cloud + 2);
      EXPECT_TRUE(shows(draws.back(), c.picture));
      EXPECT_EQ(factor_alpha(draws.back()), (uint32_t)c.alphaByte);
      EXPECT_EQ(draws.back().state.renderState[D3DRS_DESTBLEND], (uint32_t)D3DBLEND_INVSRCALPHA);
    }
  }
}

// The glowing part indices 4 and 5: the unlit scene into the scene target with the glow material's red
// at 0 (the material's own state turns lighting back on for its draws, which is why
// the red matters), the blur's 16 draws at the strength of the music time, then on the back
// buffer the background picture, the lit scene with red at 1, the glow added.
TEST_F(ScenePartsTest, BlurredPartsDrawTheUnlitSceneIntoTheTargetAndAddItsGlow) {
  start(true);
  GfxSurface* sceneTarget = surface_of("rendertexture3.jpg");
  GfxSurface* blur0 = surface_of("radialblur_rtt_dill0.jpg");
  GfxSurface* blur1 = surface_of("radialblur_rtt_dill1.jpg");
  ASSERT_NE(sceneTarget, nullptr);
  Material* glow = scene_parts_glow_material(demo_scene_parts()->scaliheart);
  ASSERT_NE(glow, nullptr);
  // As the file gave it.
  EXPECT_FLOAT_EQ(glow->deviceMaterial.Diffuse.r, kShowScaliheart.diffuse[0]);

  struct Case {
    int32_t part;
    float time;
    uint32_t blurAlpha;  // texture factor alpha of the blur layers
  } cases[] = {
      {4, 3 * kPi / 2, 0},     // sin -1: strength 0
      {4, kPi / 2, 102},       // sin 1: strength 0.4
      {5, kPi / 2 + 2 * kPi, 102},
      {5, 0.0f, 51},           // strength 0.2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("part " + std::to_string(c.part) + " time " + std::to_string(c.time));
    const std::vector<GfxNullDraw> draws = draw_part(c.part, 0.0f, c.time);
    size_t i = 0;
    // The unlit scene into the target, red off.
    ASSERT_LT(i, draws.size());
    ASSERT_TRUE(is_mesh(draws[i]));
    for (; i < draws.size() && is_mesh(draws[i]); ++i) {
      EXPECT_EQ(draws[i].renderTarget, sceneTarget);
      EXPECT_EQ(draws[i].state.material.Diffuse.r, 0.0f);
      EXPECT_FLOAT_EQ(draws[i].state.material.Diffuse.g, kShowScaliheart.diffuse[1]);
    }
    // Four passes of four layers, ping-pong between the blur targets, source first.
    ASSERT_GE(draws.size(), i + 16);
    EXPECT_EQ(draws[i].state.texture[0], texture_named("rendertexture3.jpg"));
    for (int layer = 0; layer < 16; ++layer, ++i) {
      EXPECT_EQ(draws[i].renderTarget, (layer / 4) % 2 == 0 ? blur0 : blur1) << layer;
      if (layer % 4 != 0) {
        EXPECT_EQ(factor_alpha(draws[i]), c.blurAlpha) << layer;
      }
      EXPECT_EQ(draws[i].state.renderState[D3DRS_DESTBLEND], (uint32_t)D3DBLEND_ONE) << layer;
    }
    // Back on the back buffer: the picture, the lit scene with red 1, the glow added.
    ASSERT_LT(i, draws.size());
    EXPECT_TRUE(shows(draws[i], "ugliest.png"));
    EXPECT_EQ(draws[i].renderTarget, demo_back_buffer());
    EXPECT_EQ(factor_alpha(draws[i]), 255u);
    ++i;
    ASSERT_LT(i, draws.size());
    ASSERT_TRUE(is_mesh(draws[i]));
    for (; i < draws.size() && is_mesh(draws[i]); ++i) {
      EXPECT_EQ(draws[i].renderTarget, demo_back_buffer());
      EXPECT_EQ(draws[i].state.material.Diffuse.r, 1.0f);
    }
    ASSERT_EQ(draws.size(), i + 1);
    EXPECT_EQ(draws[i].state.texture[0], texture_named("radialblur_rtt_dill1.jpg"));
    EXPECT_EQ(draws[i].renderTarget, demo_back_buffer());
    EXPECT_EQ(draws[i].state.renderState[D3DRS_SRCBLEND], (uint32_t)D3DBLEND_ONE);
    EXPECT_EQ(draws[i].state.renderState[D3DRS_DESTBLEND], (uint32_t)D3DBLEND_ONE);
    // Red stays at 1 after the frame, whatever the file gave.
    EXPECT_EQ(glow->deviceMaterial.Diffuse.r, 1.0f);
  }
}

// Values other than 1 to 5 are not the scene parts' business.
TEST_F(ScenePartsTest, OtherPartsDrawNoScene) {
  start(true);
  for (int32_t part : {0, 6, 9, 10, -1}) {
    for (const GfxNullDraw& d : draw_part(part, 64.0f, 300.0f)) EXPECT_FALSE(is_mesh(d)) << part;
  }
}

// A frame as the loop draws it (white clear, then the part) at a chosen row and time.
std::vector<uint8_t> frame_pixels(GfxDevice* device, int32_t part, float row, float time) {
  TimelineFrame frame{};
  frame.partIndex = part;
  frame.rowPosition = row;
  frame.musicTime = time;
  frame.pictures = *demo_pictures();
  frame.scenes = demo_scene_parts();
  gfx_set_render_target(device, 0, demo_back_buffer());
  gfx_clear(device, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00FFFFFFu, 1.0f, 0);
  gfx_begin_scene(device);
  timeline_draw(device, &frame);
  gfx_end_scene(device);
  std::vector<uint8_t> pixels(640 * 480 * 4);
  EXPECT_FALSE(gfx_failed(gfx_surface_read_pixels(demo_back_buffer(), pixels.data())));
  return pixels;
}

uint32_t rgb_at(const std::vector<uint8_t>& bgra, int x, int y) {
  const uint8_t* p = &bgra[(y * 640 + x) * 4];
  return (uint32_t)p[2] << 16 | p[1] << 8 | p[0];
}

void expect_rgb_near(uint32_t actual, uint32_t expected, int tolerance, const std::string& what) {
  for (int shift = 0; shift <= 16; shift += 8) {
    const int a = (int)(actual >> shift & 0xFF), e = (int)(expected >> shift & 0xFF);
    EXPECT_LE(std::abs(a - e), tolerance) << what << std::hex << ": got " << actual << ", want " << expected;
  }
}

// The fixture's pictures are one colour each: cubeoverlay 0x204080, ugliest 0x305090,
// title 0x6080C0 (the show data's order, each 0x101010 on).
TEST_F(ScenePartsTest, PicturesOfTheParts) {
  start(false);
  const int corners[4][2] = {{2, 2}, {637, 2}, {2, 477}, {637, 477}};
  // Opaque pictures cover the scene and the cloud.
  struct Opaque {
    int32_t part;
    float row;
    uint32_t rgb;
  } opaque[] = {{1, 128.0f, 0x6080C0}, {2, 0.0f, 0x6080C0}, {3, 50.0f, 0x204080}};
  for (const Opaque& c : opaque) {
    const std::vector<uint8_t> pixels = frame_pixels(device, c.part, c.row, 300.0f);
    for (const auto& xy : corners) expect_rgb_near(rgb_at(pixels, xy[0], xy[1]), c.rgb, 1, "part " + std::to_string(c.part));
    expect_rgb_near(rgb_at(pixels, 320, 240), c.rgb, 1, "centre, part " + std::to_string(c.part));
  }

  // Part index 4 where the square is not: the background picture plus the glow of the
  // target's clear colour, added at full strength; at strength 0 the glow is a plain
  // copy of the target.
  const std::vector<uint8_t> blurred = frame_pixels(device, 4, 0.0f, 3 * kPi / 2);
  const uint32_t clear = kShowScaliheart.clearRgb;
  const uint32_t sum = (std::min(0x30u + (clear >> 16), 255u) << 16) | (std::min(0x50u + (clear >> 8 & 0xFF), 255u) << 8) |
                       std::min(0x90u + (clear & 0xFF), 255u);
  for (const auto& xy : corners) expect_rgb_near(rgb_at(blurred, xy[0], xy[1]), sum, 2, "part 4 corner");
  // The square itself (lit, red 1 over the picture, plus its own unlit glow) is
  // neither the background nor the clear.
  const uint32_t centre = rgb_at(blurred, 320, 240);
  EXPECT_NE(centre, sum);

  // The scene moves with the music: the square slides along x.
  const std::vector<uint8_t> later = frame_pixels(device, 4, 0.0f, 3 * kPi / 2 + 200.0f);
  int changed = 0;
  for (size_t i = 0; i < later.size(); i += 4) changed += later[i] != blurred[i] || later[i + 1] != blurred[i + 1];
  EXPECT_GT(changed, 1000);
}

}  // namespace
