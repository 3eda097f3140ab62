// Drawing a loaded and updated scene with the fixed-function pipeline: one of
// its cameras (projection, view, fog), the ambient colour, an optional clear,
// its point lights, then every mesh in pass 0 and again in pass 1.
//
//   scene_update(scene, time);
//   scene_render(device, scene, 0, 1, 0);   // camera 0, cleared, lit
//
// Nothing is saved or restored around the call: the device keeps the camera's
// transforms and fog, the ambient colour and the lights.
#pragma once

#include <stdint.h>

#include "platform/gfx/gfx.h"
#include "scene/scene.h"

// A camera index outside 0 .. cameraCount - 1 leaves transforms and fog as
// they were. unlit: lighting off, device lights untouched. A lit scene with no
// lights is drawn with lighting off and turns it back on afterwards; one with
// more than eight lights touches no device light.
void scene_render(GfxDevice* device, Scene* scene, int32_t cameraIndex, int clear, int unlit);

// Projection (fov, aspect 4/3, zNear, zFar), view, and linear fog or none.
void scene_camera_apply(GfxDevice* device, const SceneCamera* camera);

// Device light index as the scene's white point light at light's position;
// null disables it.
void scene_light_apply(GfxDevice* device, uint32_t index, const SceneLight* light);

// A colour stored blue, green, red as a device colour with alpha 0: each
// component clamped to 0..1 (NaN as 0), times 255, truncated.
GfxColor color_pack(float c0, float c1, float c2);
