// Lifetime helpers shared inside the graphics device.
#pragma once

#include "platform/gfx/gfx.h"

// 0 when fault injection says the next resource must fail; counts a success otherwise.
int gfx_resource_allowed(void);
// refs = 1, counted as live, holds the device (when given).
void gfx_object_init(GfxObject* o, uint32_t kind, GfxDevice* dev);
void gfx_object_hold(GfxObject* o);
void gfx_object_unhold(GfxObject* o);
// Points *slot at o, holding o and dropping the hold on the old value.
void gfx_object_bind(GfxObject** slot, GfxObject* o);
// Drops every binding the device's current state keeps.
void gfx_device_unbind_all(GfxDevice* dev);

template <class T> inline void gfx_object_hold(T* o) { gfx_object_hold(reinterpret_cast<GfxObject*>(o)); }
template <class T> inline void gfx_object_unhold(T* o) { gfx_object_unhold(reinterpret_cast<GfxObject*>(o)); }
