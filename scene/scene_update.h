// Bringing a scene to a point in animation time, and the view matrix of its
// cameras.
//
//   scene_update(scene, musicTime * 0.005f);   // tracks write, world matrices rebuilt
//   Matrix4 view = camera_view_matrix(&scene->cameras[0]);
#pragma once

#include "scene/math3d.h"
#include "scene/scene.h"

// Maps time into the loop (loopStart + fmod(time, loopEnd - loopStart); a loop
// of length 0 stands still at loopStart), evaluates every track in order
// (later tracks win on shared fields) and rebuilds every mesh's world matrix.
// Null is ignored.
void scene_update(Scene* scene, float time);

// The time the tracks see for a scene time.
float scene_loop_time(const Scene* scene, float time);

// The inverse of scale * rotation * translation, with the rotation's axes
// swapped so that the camera looks along its own -y axis with +z up. A camera
// whose transform cannot be inverted (a zero scale component, or one so small
// that the inverse overflows) is viewed as if
// its scale were 1; should the rotation itself be singular too (a degenerate,
// unnormalised quaternion), by its position alone; a camera at a position
// that is not finite gets the identity.
Matrix4 camera_view_matrix(const SceneCamera* camera);
