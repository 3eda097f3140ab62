// The display and the graphics device: one window, one device, one default state.
//
//   GfxDevice* dev = device_open("zub : plenivar", 640, 480, D3DFMT_X8R8G8B8, 1);
//   if (!dev) ... try the next back-buffer format ...
//   device_set_defaults(dev);      // the state every frame starts from
//   ...
//   device_close();                // safe in any state, also twice
//
// device_open owns the device it returns: callers never release it themselves.
#pragma once

#include <cstdint>

struct GfxDevice;

// A full-screen request covers the desktop with a borderless window and scales the
// width x height back buffer into it at 4:3; format must be one of the display's modes
// of that size. Null when this format cannot be used; everything made is then closed.
GfxDevice* device_open(const char* title, int width, int height, uint32_t format, int fullscreen);
void device_close(void);
// Asks the next device_open for a back buffer drawn at `scale` (1 to 4) times its
// size, 0 for the largest scale that fits the window as opened, multisampled with
// `samples` (1: none). The show keeps speaking width x height either way.
void device_request_rendering(int scale, int samples);
// The display's refresh period in microseconds (its mode's, 60 Hz where it does not
// say), whether or not the driver makes the swaps wait for it; 0 when closed.
int64_t device_refresh_usec(void);
void device_set_defaults(GfxDevice* device);

// The left-handed 45-degree, 4:3, near 1, far 1000 projection of the default state.
void device_default_projection(float out[16]);
