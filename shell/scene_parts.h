// The scene parts of the timeline, PartIndex 1 to 5.
//
// 1 to 3: the heart-cube scene with a heart cloud, under the title fading in (1) and
// out (2), then with the dense cloud under the cube overlay (3). 4 and 5: the scaliheart
// scene drawn unlit into the scene target, blurred into a glow, and added over the
// background picture and the lit scene.
//
//   SceneParts scenes = {heartcube, scaliheart, cloudA, cloudB, sceneTarget, handle, backBuffer};
//   frame.scenes = &scenes;               // timeline_draw hands parts 1 to 5 here
//
// The parts keep nothing between frames. Their one lasting effect is on the scaliheart
// scene's first material: from the first frame of part 4 on, its diffuse red is 1.0.
#pragma once

#include <stdint.h>

#include "platform/gfx/gfx.h"

struct Scene;
struct ParticleSystem;
struct TimelinePictures;
struct Material;

// What start-up made for the scene parts; the demo owns all of it.
struct SceneParts {
    Scene* heartcube;                   // parts 1 to 3
    Scene* scaliheart;                  // parts 4 and 5
    const ParticleSystem* denseCloud;   // A, spread 100: part 3
    const ParticleSystem* sparseCloud;  // B, spread 500: parts 1 and 2
    GfxSurface* sceneTarget;            // level 0 of the 256x256 "rendertexture3.jpg"
    int32_t sceneTargetHandle;          // its texture-table handle, the blur's source
    GfxSurface* backBuffer;             // where the frame goes back to after the target
};

// Draws part 1, 2, 3, 4 or 5 (anything else draws nothing) between BeginScene and
// EndScene, over the frame's clear, with the back buffer as render target.
void scene_parts_draw(GfxDevice* device, const SceneParts* parts, int32_t partIndex, float rowPosition,
                      float musicTime, const TimelinePictures* pictures);

// The glow's strength at a music time: (sin(musicTime) + 1) * 0.2, from 0 to 0.4.
float scene_parts_blur_strength(float musicTime);

// The material whose diffuse red the blurred parts switch off for the unlit render:
// the first subset's of the scene's first mesh; null where there is none.
Material* scene_parts_glow_material(const Scene* scene);
