/*
 * Draws a scene through the fixed-function device. scene_render applies the chosen camera through
 * scene_camera_apply (projection, view, fog) and sets the ambient colour. It then optionally
 * clears with the clear colour and sets up to eight device lights through scene_light_apply. Last,
 * it draws every mesh in pass 0 and then every mesh in pass 1. Every colour goes through
 * color_pack, which turns the file's blue, green, red floats into one packed device colour; float
 * render states are handed over as their raw bits.
 */
#include "scene/scene_render.h"

#include <float.h>
#include <math.h>
#include <string.h>

#include "render/mesh.h"
#include "scene/scene_update.h"

// The display is 640x480; the aspect is fixed rather than read from the target.
static const float SCENE_ASPECT = 4.0f / 3.0f;
// Every scene light is this same bright white point light.
static const float SCENE_LIGHT_DIFFUSE = 400.0f;
static const float SCENE_LIGHT_ATTENUATION1 = 1.7f;
// The number of device light slots scene_render manages: slots from lightCount up to this one are
// switched off.
enum { SCENE_MAX_LIGHTS = 8 };

static uint32_t color_byte(float c)
{
    // The negated test also catches NaN, which fails every comparison, so NaN gives 0 like a
    // negative value; 0.5 becomes 127.5 and truncates to 127.
    if (!(c > 0.0f))
        return 0;
    if (c > 1.0f)
        return 255;
    return (uint32_t)(c * 255.0f);
}

GfxColor color_pack(float c0, float c1, float c2)
{
    // c2 lands in bits 16 to 23, c1 in bits 8 to 15 and c0 in bits 0 to 7, with alpha 0; since
    // colours are stored blue, green, red, (0, 0, 1) packs to 0x00FF0000, pure red.
    return (color_byte(c2) << 16) | (color_byte(c1) << 8) | color_byte(c0);
}

static uint32_t float_bits(float value)
{
    uint32_t bits;
    // Render states take 32-bit words, and the fog distances must arrive as a float's bit pattern,
    // not as a converted integer; memcpy copies the bits without breaking aliasing rules.
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

void scene_camera_apply(GfxDevice* device, const SceneCamera* camera)
{
    const Matrix4 view = camera_view_matrix(camera);
    Matrix4 projection;
    matrix_perspective_fov(&projection, camera->fov, SCENE_ASPECT, camera->zNear, camera->zFar);
    gfx_set_transform(device, D3DTS_PROJECTION, projection.m);
    gfx_set_transform(device, D3DTS_VIEW, view.m);
    if (camera->fogEnable) {
        gfx_set_render_state(device, D3DRS_FOGCOLOR,
                             color_pack(camera->fogColor[0], camera->fogColor[1], camera->fogColor[2]));
        gfx_set_render_state(device, D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
        gfx_set_render_state(device, D3DRS_FOGSTART, float_bits(camera->fogStart));
        gfx_set_render_state(device, D3DRS_FOGEND, float_bits(camera->fogEnd));
        gfx_set_render_state(device, D3DRS_FOGENABLE, TRUE);
    } else {
        // Fog is switched off explicitly; otherwise a fogged camera applied earlier would keep
        // fogging this one.
        gfx_set_render_state(device, D3DRS_FOGENABLE, FALSE);
    }
}

void scene_light_apply(GfxDevice* device, uint32_t index, const SceneLight* light)
{
    if (!light) {
        gfx_light_enable(device, index, FALSE);
        return;
    }
    GfxLight l;
    memset(&l, 0, sizeof l);
    l.Type = D3DLIGHT_POINT;
    l.Diffuse = GfxColorValue{SCENE_LIGHT_DIFFUSE, SCENE_LIGHT_DIFFUSE, SCENE_LIGHT_DIFFUSE, 0.0f};
    l.Specular = GfxColorValue{1.0f, 1.0f, 1.0f, 0.0f};
    l.Ambient = GfxColorValue{1.0f, 1.0f, 1.0f, 0.0f};
    l.Position = GfxVector{light->position.x, light->position.y, light->position.z};
    // The square root of FLT_MAX is the largest range the device accepts, so distance never cuts
    // the light off.
    l.Range = sqrtf(FLT_MAX);
    // With Attenuation0 and Attenuation2 left at 0 by the memset, intensity falls as 1 / (1.7 *
    // d): at distance 100 the diffuse 400 becomes 400 / 170, about 2.35.
    l.Attenuation1 = SCENE_LIGHT_ATTENUATION1;
    gfx_set_light(device, index, &l);
    gfx_light_enable(device, index, TRUE);
}

void scene_render(GfxDevice* device, Scene* scene, int32_t cameraIndex, int clear, int unlit)
{
    if (!scene || !scene->meshes)
        return;
    // A negative index fails the first test, so the cast to unsigned never turns it into a large
    // valid index.
    if (cameraIndex >= 0 && (uint32_t)cameraIndex < scene->cameraCount)
        scene_camera_apply(device, &scene->cameras[cameraIndex]);
    gfx_set_render_state(device, D3DRS_AMBIENT,
                         color_pack(scene->ambientColor[0], scene->ambientColor[1], scene->ambientColor[2]));
    if (clear)
        gfx_clear(device, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER,
                  color_pack(scene->clearColor[0], scene->clearColor[1], scene->clearColor[2]), 1.0f, 0);
    if (unlit) {
        gfx_set_render_state(device, D3DRS_LIGHTING, FALSE);
    } else {
        // Without lights the ambient colour alone would darken everything.
        if (scene->lightCount == 0)
            gfx_set_render_state(device, D3DRS_LIGHTING, FALSE);
        // With more than eight lights, every device light is left as it was.
        if (scene->lightCount <= SCENE_MAX_LIGHTS) {
            for (uint32_t i = 0; i < scene->lightCount; i++)
                scene_light_apply(device, i, &scene->lights[i]);
            // Slots past the scene's lights are disabled so that lights from an earlier scene do
            // not add to this one.
            for (uint32_t i = scene->lightCount; i < SCENE_MAX_LIGHTS; i++)
                scene_light_apply(device, i, nullptr);
        }
    }
    // Additive subsets go over every solid one, whichever mesh they belong to.
    for (uint32_t m = 0; m < scene->meshCount; m++)
        mesh_draw(device, scene->meshes[m], 0);
    // The second pass starts only after every mesh has drawn pass 0.
    for (uint32_t m = 0; m < scene->meshCount; m++)
        mesh_draw(device, scene->meshes[m], 1);
    // This undoes the lighting switch made for a lightless scene, and it runs in the unlit case
    // too.
    if (scene->lightCount == 0)
        gfx_set_render_state(device, D3DRS_LIGHTING, TRUE);
}
