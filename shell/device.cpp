#include "shell/device.h"

#include <cmath>
#include <cstring>

#include "platform/display/display.h"
#include "platform/gfx/gfx.h"

static struct {
  int width;
  int height;
  int fullscreen;
  int scale;  // 0: the largest that fits the window
  int samples;
  int64_t refreshUsec;
  GfxDevice* device;
} device_state = {0, 0, 0, 1, 1, 0, nullptr};

void device_request_rendering(int scale, int samples) {
  device_state.scale = scale;
  device_state.samples = samples;
}

// The largest scale, up to 4, at which the picture fits the window's drawable size.
static int scale_to_fit_window(int width, int height) {
  int w = 0, h = 0;
  display_drawable_size(&w, &h);
  int scale = 1;
  while (scale < 4 && width * (scale + 1) <= w && height * (scale + 1) <= h) ++scale;
  return scale;
}

static void presenter_drawable_size(void*, int* w, int* h) { display_drawable_size(w, h); }
static void presenter_swap(void*) { display_swap(); }
static int presenter_is_lost(void*) { return display_is_lost(); }

static const GfxPresenter kPresenter = {nullptr, presenter_drawable_size, presenter_swap, presenter_is_lost};

static GfxObject* as_object(GfxDevice* device) { return reinterpret_cast<GfxObject*>(device); }

// The full-screen mode search: a mode of exactly the requested size with a known
// refresh rate; the back buffer takes that mode's format.
static int find_fullscreen_format(uint32_t format, uint32_t* backBufferFormat) {
  int count = display_mode_count(format);
  if (count <= 0) return 0;
  for (int i = 0; i < count; ++i) {
    DisplayMode mode;
    if (!display_enum_mode(format, i, &mode)) continue;
    if (mode.width == device_state.width && mode.height == device_state.height && mode.refreshRate > 0) {
      *backBufferFormat = mode.format;
      return 1;
    }
  }
  return 0;
}

GfxDevice* device_open(const char* title, int width, int height, uint32_t format, int fullscreen) {
  device_state.width = width;
  device_state.height = height;
  device_state.fullscreen = fullscreen ? 1 : 0;

  if (!display_open_window(title, width, height, device_state.fullscreen)) return nullptr;

  uint32_t backBufferFormat = 0;
  if (device_state.fullscreen) {
    if (!find_fullscreen_format(format, &backBufferFormat)) {
      device_close();
      return nullptr;
    }
  } else {
    DisplayMode desktop;
    if (!display_desktop_mode(&desktop)) {
      device_close();
      return nullptr;
    }
    backBufferFormat = desktop.format;
  }

  GfxDevice* device = nullptr;
  const int scale = device_state.scale > 0 ? device_state.scale : scale_to_fit_window(width, height);
  if (gfx_failed(gfx_device_create_on_current_context_scaled(width, height, backBufferFormat, scale,
                                                             device_state.samples, &kPresenter, &device)) ||
      !device) {
    device_close();
    return nullptr;
  }
  device_state.device = device;
  // The default presentation interval: each Present waits for the display's vertical
  // refresh, so no frame tears. Where the driver cannot wait, Present simply does not.
  // Where the driver cannot wait, the refresh is still what the display shows frames
  // at: the frame loop then keeps to it by itself.
  device_state.refreshUsec = 0;
  DisplayMode mode;
  display_set_swap_interval(1);
  if (display_desktop_mode(&mode) && mode.refreshRate > 0) device_state.refreshUsec = 1000000 / mode.refreshRate;

  gfx_clear(device, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  gfx_present(device);
  return device;
}

void device_close(void) {
  if (device_state.device) {
    gfx_evict_managed_resources(device_state.device);
    gfx_release(as_object(device_state.device));
    device_state.device = nullptr;
  }
  device_state.refreshUsec = 0;
  // Also shows the cursor again after a full-screen request.
  display_close_window();
}

int64_t device_refresh_usec(void) { return device_state.refreshUsec; }

void device_default_projection(float out[16]) {
  const float aspect = 1.3333334f;
  const float nearPlane = 1.0f;
  const float farPlane = 1000.0f;
  const float c = 1.0f / tanf(45.0f * 3.14159265f / 180.0f * 0.5f);
  const float q = farPlane / (farPlane - nearPlane);
  memset(out, 0, 16 * sizeof(float));
  out[0] = c / aspect;
  out[5] = c;
  out[10] = q;
  out[11] = 1.0f;
  out[14] = -q * nearPlane;
}

void device_set_defaults(GfxDevice* device) {
  gfx_set_vertex_shader_none(device);

  gfx_set_render_state(device, D3DRS_CULLMODE, D3DCULL_CCW);
  gfx_set_render_state(device, D3DRS_LIGHTING, TRUE);
  gfx_set_render_state(device, D3DRS_ZENABLE, TRUE);
  gfx_set_render_state(device, D3DRS_SPECULARENABLE, TRUE);
  gfx_set_render_state(device, D3DRS_NORMALIZENORMALS, TRUE);

  for (uint32_t stage = 0; stage < 8; ++stage) {
    gfx_set_texture_stage_state(device, stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
    gfx_set_texture_stage_state(device, stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    gfx_set_texture_stage_state(device, stage, D3DTSS_COLORARG2, D3DTA_CURRENT);
    gfx_set_texture_stage_state(device, stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    gfx_set_texture_stage_state(device, stage, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
    gfx_set_sampler_state(device, stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    gfx_set_sampler_state(device, stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    gfx_set_sampler_state(device, stage, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
  }

  float projection[16];
  device_default_projection(projection);
  gfx_set_transform(device, D3DTS_PROJECTION, projection);

  static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  gfx_set_transform(device, D3DTS_VIEW, kIdentity);
}
