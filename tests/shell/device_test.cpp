/*
 * Checks the shell's device layer on a real GL context: device_open brings up the display and a
 * gfx device, device_close takes both down, and each test then expects no gfx object left alive.
 * The display's test hooks shape what the device meets: a mode mask hides display formats, pushed
 * events stand in for focus changes, and the recorded swap interval shows what Present asked of
 * the context. All cases share one process, so TearDown puts back the full mode mask before the
 * next case.
 */
#include "shell/device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/display/display.h"
#include "platform/gfx/gfx.h"

// Runs on SDL's offscreen driver with Mesa's software rasteriser (set by ctest).
class DeviceTest : public ::testing::Test {
 protected:
  // Closing first lets the leak check see every object the case made; the all-ones mask offers
  // every format again, undoing a case that hid some.
  void TearDown() override {
    device_close();
    display_test_set_mode_mask(0xFFFFFFFFu);
    EXPECT_EQ(gfx_live_object_count(), 0);
  }
};

// Fetches render target 0, the back buffer; the caller holds a reference and must release it, or
// the live-object count never reaches zero.
static GfxSurface* back_buffer(GfxDevice* dev) {
  GfxSurface* surface = nullptr;
  EXPECT_FALSE(gfx_failed(gfx_get_render_target(dev, 0, &surface)));
  return surface;
}

TEST_F(DeviceTest, FullScreenOpenGives640x480InTheRequestedFormatClearedToBlack) {
  // Each pass opens and closes its own device, so one format's leftovers cannot hide behind the
  // next.
  for (uint32_t format : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5}) {
    GfxDevice* dev = device_open("zub : plenivar", 640, 480, format, 1);
    ASSERT_NE(dev, nullptr) << format;
    GfxSurface* surface = back_buffer(dev);
    ASSERT_NE(surface, nullptr);
    GfxSurfaceDesc desc;
    ASSERT_FALSE(gfx_failed(gfx_surface_get_desc(surface, &desc)));
    EXPECT_EQ(desc.Width, 640u);
    EXPECT_EQ(desc.Height, 480u);
    EXPECT_EQ(desc.Format, format);
    // Four bytes are read per pixel whatever the format; only the first three, the colour bytes,
    // are checked, since the X formats carry no alpha to compare.
    std::vector<uint8_t> pixels(640 * 480 * 4);
    ASSERT_FALSE(gfx_failed(gfx_surface_read_pixels(surface, pixels.data())));
    // First pixel, the centre (row 240, column 320) and the last pixel of the 640x480 frame.
    for (size_t i : {size_t(0), size_t(640 * 240 + 320), size_t(640 * 480 - 1)}) {
      EXPECT_EQ(pixels[i * 4 + 0], 0);
      EXPECT_EQ(pixels[i * 4 + 1], 0);
      EXPECT_EQ(pixels[i * 4 + 2], 0);
    }
    // The count at the end is zero only if this reference is given back before the close.
    gfx_release(reinterpret_cast<GfxObject*>(surface));
    device_close();
    EXPECT_EQ(gfx_live_object_count(), 0) << format;
  }
}

TEST_F(DeviceTest, AFormatWithoutA640x480ModeFailsAndClosesEverything) {
  // The mask bit is the format minus 20, so only A8R8G8B8 keeps its mode and the X8R8G8B8 open
  // below has nothing to switch to.
  display_test_set_mode_mask(1u << (D3DFMT_A8R8G8B8 - 20));
  EXPECT_EQ(device_open("t", 640, 480, D3DFMT_X8R8G8B8, 1), nullptr);
  EXPECT_EQ(gfx_live_object_count(), 0);
  // A failed open leaves no display behind, so even the format the mask allows reports no modes.
  EXPECT_EQ(display_mode_count(D3DFMT_A8R8G8B8), 0);  // the display went with it
  EXPECT_EQ(device_open("t", 800, 600, D3DFMT_A8R8G8B8, 1), nullptr);  // no mode of that size
  GfxDevice* dev = device_open("t", 640, 480, D3DFMT_A8R8G8B8, 1);
  ASSERT_NE(dev, nullptr);
}

TEST_F(DeviceTest, CloseIsSafeInAnyStateAndTwice) {
  // Close with nothing open must be harmless.
  device_close();
  ASSERT_NE(device_open("t", 640, 480, D3DFMT_X8R8G8B8, 1), nullptr);
  device_close();
  device_close();
  EXPECT_EQ(gfx_live_object_count(), 0);
  ASSERT_NE(device_open("t", 640, 480, D3DFMT_X8R8G8B8, 0), nullptr);  // and open again, windowed
}

TEST_F(DeviceTest, DefaultsReachTheDevice) {
  GfxDevice* dev = device_open("t", 640, 480, D3DFMT_X8R8G8B8, 1);
  ASSERT_NE(dev, nullptr);
  device_set_defaults(dev);

  struct { uint32_t state, value; } renderStates[] = {
      {D3DRS_CULLMODE, D3DCULL_CCW}, {D3DRS_LIGHTING, 1}, {D3DRS_ZENABLE, 1},
      {D3DRS_SPECULARENABLE, 1},     {D3DRS_NORMALIZENORMALS, 1},
  };
  for (auto rs : renderStates) {
    // The sentinel makes a getter that writes nothing fail the comparison.
    uint32_t value = 0xDEADBEEF;
    gfx_get_render_state(dev, rs.state, &value);
    EXPECT_EQ(value, rs.value) << rs.state;
  }
  for (uint32_t stage = 0; stage < 8; ++stage) {
    struct { uint32_t type, value; } stageStates[] = {
        {D3DTSS_COLOROP, D3DTOP_DISABLE}, {D3DTSS_COLORARG1, D3DTA_TEXTURE}, {D3DTSS_COLORARG2, D3DTA_CURRENT},
        {D3DTSS_ALPHAOP, D3DTOP_DISABLE}, {D3DTSS_ALPHAARG1, D3DTA_CURRENT},
    };
    for (auto ts : stageStates) {
      uint32_t value = 0xDEADBEEF;
      gfx_get_texture_stage_state(dev, stage, ts.type, &value);
      EXPECT_EQ(value, ts.value) << "stage " << stage << " type " << ts.type;
    }
    struct { uint32_t type, value; } samplerStates[] = {
        {D3DSAMP_MAGFILTER, D3DTEXF_LINEAR}, {D3DSAMP_MINFILTER, D3DTEXF_LINEAR}, {D3DSAMP_MIPFILTER, D3DTEXF_POINT},
    };
    for (auto ss : samplerStates) {
      uint32_t value = 0xDEADBEEF;
      gfx_get_sampler_state(dev, stage, ss.type, &value);
      EXPECT_EQ(value, ss.value) << "sampler " << stage << " type " << ss.type;
    }
  }

  // 45 degrees, 4:3, near 1, far 1000: c = 1 / tan(22.5 deg) = 2.41421356, Q = 1000 / 999.
  const float c = 2.41421356f, q = 1000.0f / 999.0f;
  // Row-major: element 0 is c scaled by 3/4 for the aspect, element 11 carries z into w, and
  // element 14 is -near times Q with near 1.
  const float projection[16] = {c * 0.75f, 0, 0, 0, 0, c, 0, 0, 0, 0, q, 1, 0, 0, -q, 0};
  float got[16];
  gfx_get_transform(dev, D3DTS_PROJECTION, got);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], projection[i], 1e-5f) << i;
  gfx_get_transform(dev, D3DTS_VIEW, got);
  // Indices 0, 5, 10 and 15 are the diagonal: the view is the identity.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(got[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
}

TEST_F(DeviceTest, LosingFocusMakesPresentReportALostDevice) {
  GfxDevice* dev = device_open("t", 640, 480, D3DFMT_X8R8G8B8, 1);
  ASSERT_NE(dev, nullptr);
  // Before any focus event the device presents normally.
  EXPECT_EQ(gfx_present(dev), D3D_OK);
  ASSERT_EQ(display_test_push_event(DISPLAY_TEST_FOCUS_GAINED), 1);
  ASSERT_EQ(display_test_push_event(DISPLAY_TEST_FOCUS_LOST), 1);
  // A focus change is no quit, so the pump returns 0 while still marking the display lost.
  EXPECT_EQ(display_pump_messages(), 0);
  EXPECT_EQ(gfx_present(dev), D3DERR_DEVICELOST);
}

// The default presentation interval waits for one vertical refresh per Present; the
// offscreen device of headless runs and capture has no display to wait for.
TEST_F(DeviceTest, TheOnScreenDeviceAsksForOneRefreshPerPresentAndTheOffscreenOneNothing) {
  // Full screen and windowed both ask the context for interval 1.
  for (int fullscreen : {1, 0}) {
    ASSERT_NE(device_open("t", 640, 480, D3DFMT_X8R8G8B8, fullscreen), nullptr) << fullscreen;
    EXPECT_EQ(display_test_requested_swap_interval(), 1) << fullscreen;
    device_close();
  }

  // A window is opened so a display exists whose swap interval could be asked; -1 afterwards shows
  // the offscreen Present left it alone.
  ASSERT_EQ(display_open_window("t", 640, 480, 0), 1);
  GfxDevice* offscreen = nullptr;
  ASSERT_EQ(gfx_device_create_offscreen(640, 480, D3DFMT_X8R8G8B8, &offscreen), D3D_OK);
  EXPECT_EQ(gfx_present(offscreen), D3D_OK);
  EXPECT_EQ(display_test_requested_swap_interval(), -1);
  gfx_release(reinterpret_cast<GfxObject*>(offscreen));
  display_close_window();
}
