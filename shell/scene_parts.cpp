#include "shell/scene_parts.h"

#include <math.h>

#include "effects/overlay.h"
#include "effects/particles.h"
#include "effects/radial_blur.h"
#include "render/material.h"
#include "render/mesh.h"
#include "scene/scene.h"
#include "scene/scene_render.h"
#include "scene/scene_update.h"
#include "shell/timeline.h"

// Scenes run at 1/200 of the music's rows.
#define MUSIC_TO_SCENE_TIME 0.005f
// The fading title follows the row within the order: 0 at its first row, 1 after 128.
#define ROWS_TO_ALPHA 0.0078125f

float scene_parts_blur_strength(float musicTime) { return (float)((sin((double)musicTime) + 1.0) * 0.2); }

Material* scene_parts_glow_material(const Scene* scene) {
    if (!scene || scene->meshCount == 0 || !scene->meshes || !scene->meshes[0]) return nullptr;
    const Mesh* mesh = scene->meshes[0];
    if (mesh->subsetCount == 0 || !mesh->subsets) return nullptr;
    return mesh->subsets[0].material;
}

static void draw_heartcube(GfxDevice* device, const SceneParts* parts, float musicTime, const ParticleSystem* cloud,
                           int32_t sprite) {
    scene_update(parts->heartcube, musicTime * MUSIC_TO_SCENE_TIME);
    // The scene's own clear replaces the frame's white with its clear colour.
    scene_render(device, parts->heartcube, 0, 1, 0);
    // Same view and projection as the scene, so the cloud sweeps past with the camera.
    if (cloud) particles_draw(device, cloud->particles, cloud->count, sprite);
}

static void draw_blurred_scene(GfxDevice* device, const SceneParts* parts, float musicTime,
                               const TimelinePictures* pictures) {
    Scene* scene = parts->scaliheart;
    scene_update(scene, musicTime * MUSIC_TO_SCENE_TIME);

    // The unlit scene, with the glow material's red taken out, into the small target
    // that feeds the blur; the device's own depth buffer stays bound and is cleared
    // over the region the target covers.
    gfx_set_render_target(device, 0, parts->sceneTarget);
    Material* glow = scene_parts_glow_material(scene);
    if (glow) glow->deviceMaterial.Diffuse.r = 0.0f;
    scene_render(device, scene, 0, 1, 1);
    gfx_set_render_target(device, 0, parts->backBuffer);
    const int32_t blurred = radial_blur_apply(device, 0.0f, 0.0f, scene_parts_blur_strength(musicTime), 0.0f,
                                              parts->sceneTargetHandle, true);
    // Full red again for the lit render, whatever the material file gave.
    if (glow) glow->deviceMaterial.Diffuse.r = 1.0f;

    overlay_draw(device, pictures->ugliest, 0.0f, 0.0f, 1.0f, false);
    // No clear: the lit scene goes over the picture, tested against the depth the
    // unlit render left.
    scene_render(device, scene, 0, 0, 0);
    overlay_draw(device, blurred, 0.0f, 0.0f, 1.0f, true);
}

void scene_parts_draw(GfxDevice* device, const SceneParts* parts, int32_t partIndex, float rowPosition,
                      float musicTime, const TimelinePictures* pictures) {
    switch (partIndex) {
        case 1:
            draw_heartcube(device, parts, musicTime, parts->sparseCloud, pictures->particleSprite);
            overlay_draw(device, pictures->title, 0.0f, 0.0f, rowPosition * ROWS_TO_ALPHA, false);
            break;
        case 2:
            draw_heartcube(device, parts, musicTime, parts->sparseCloud, pictures->particleSprite);
            overlay_draw(device, pictures->title, 0.0f, 0.0f, 1.0f - rowPosition * ROWS_TO_ALPHA, false);
            break;
        case 3:
            draw_heartcube(device, parts, musicTime, parts->denseCloud, pictures->particleSprite);
            overlay_draw(device, pictures->cubeOverlay, 0.0f, 0.0f, 1.0f, false);
            break;
        case 4:
        case 5:
            draw_blurred_scene(device, parts, musicTime, pictures);
            break;
        default:
            break;
    }
}
