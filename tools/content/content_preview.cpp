// plenivar-scene-preview: frames of the two 3D scenes as the show's scene
// parts compose them (scene, particle cloud, title or cube overlay; the
// scaliheart over the sunset with its unlit copy blurred and added), drawn on
// the offscreen device, for looking at the content before the show's scene
// parts exist: the scenes, overlays, particles and radial blur are the show's
// own modules, called in the order its scene parts call them.
//
//   plenivar-scene-preview SHOW_DIR OUT_DIR [SCENE_TIME ...]
//
// SHOW_DIR holds data/ (or data.dat) as the show finds it. Without times, a
// frame every bar of parts 1 to 5. With PREVIEW_LAYERS set in the
// environment, a glow frame also writes its two layers, unlit.png (the
// 256x256 target, top left) and lit.png (before the blur is added).
#include "effects/overlay.h"
#include "effects/particles.h"
#include "effects/radial_blur.h"
#include "platform/gfx/gfx.h"
#include "render/material.h"
#include "render/texture_table.h"
#include "scene/scene.h"
#include "scene/scene_render.h"
#include "scene/scene_update.h"
#include "tools/content/content_timing.h"

#include <cairo.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <limits.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

const int WIDTH = 640, HEIGHT = 480;

// Holds the offscreen device; read_frame reads whatever surface is bound as its render target 0.
struct Preview {
    GfxDevice* device = nullptr;
};

// Resets the fixed-function state before every frame so blending, texture stages or samplers set
// by the last frame's scenes, particles, overlays or blur do not carry into the next. All eight
// stages are unbound and disabled, so a module must enable each stage it uses.
void set_defaults(GfxDevice* d)
{
    gfx_set_vertex_shader_none(d);
    gfx_set_render_state(d, D3DRS_CULLMODE, D3DCULL_CCW);
    gfx_set_render_state(d, D3DRS_LIGHTING, TRUE);
    gfx_set_render_state(d, D3DRS_ZENABLE, TRUE);
    gfx_set_render_state(d, D3DRS_ZWRITEENABLE, TRUE);
    gfx_set_render_state(d, D3DRS_ALPHABLENDENABLE, FALSE);
    gfx_set_render_state(d, D3DRS_SPECULARENABLE, TRUE);
    gfx_set_render_state(d, D3DRS_NORMALIZENORMALS, TRUE);
    gfx_set_render_state(d, D3DRS_FOGENABLE, FALSE);
    for (uint32_t stage = 0; stage < 8; ++stage) {
        gfx_set_texture(d, stage, nullptr);
        gfx_set_texture_stage_state(d, stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        gfx_set_texture_stage_state(d, stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        gfx_set_texture_stage_state(d, stage, D3DTSS_COLORARG2, D3DTA_CURRENT);
        gfx_set_texture_stage_state(d, stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        gfx_set_texture_stage_state(d, stage, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
        gfx_set_texture_stage_state(d, stage, D3DTSS_TEXCOORDINDEX, 0);
        gfx_set_sampler_state(d, stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        gfx_set_sampler_state(d, stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        gfx_set_sampler_state(d, stage, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    }
}

// Frame pixels as B, G, R, A bytes.
std::vector<uint8_t> read_surface(GfxSurface* surface, int w, int h)
{
    // The read is given no size, so w and h must match the surface: 640x480 for the back buffer,
    // 256x256 for the glow target.
    std::vector<uint8_t> pixels((size_t)w * h * 4);
    gfx_surface_read_pixels(surface, pixels.data());
    return pixels;
}

std::vector<uint8_t> read_frame(Preview* p)
{
    GfxSurface* back = nullptr;
    // Reads the currently bound target, which is the back buffer again by the time a frame is
    // saved. The reference it returns is released at once.
    gfx_get_render_target(p->device, 0, &back);
    std::vector<uint8_t> pixels = read_surface(back, WIDTH, HEIGHT);
    gfx_release((GfxObject*)back);
    return pixels;
}

void write_png(const std::vector<uint8_t>& frame, const std::string& path)
{
    // Works on a copy, so the caller's pixels keep their alpha. Cairo's RGB24 pixel is a
    // native-endian 32-bit word, which on a little-endian host is laid out as B, G, R, unused: the
    // order read_surface returns. The stride is WIDTH*4, so every frame given here must be
    // 640x480.
    std::vector<uint8_t> copy = frame;
    for (size_t i = 3; i < copy.size(); i += 4)
        copy[i] = 255;
    cairo_surface_t* s = cairo_image_surface_create_for_data(copy.data(), CAIRO_FORMAT_RGB24, WIDTH, HEIGHT, WIDTH * 4);
    cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
    printf("  %s\n", path.c_str());
}

}  // namespace

// The show's particle systems: spread 100 made first, then spread 500.
Particle g_dense[1000], g_sparse[1000];

int main(int argc, char** argv)
{
    static const char usage[] = "usage: plenivar-scene-preview SHOW_DIR OUT_DIR [SCENE_TIME ...]\n";
    if (argc >= 2 && strcmp(argv[1], "--help") == 0) {
        fputs(usage, stdout);
        return 0;
    }
    if (argc < 3) {
        fputs(usage, stderr);
        return 2;
    }
    // The output directory is resolved before chdir, so a relative OUT_DIR still means the
    // directory it named at start-up. Scene and texture paths after this are relative to SHOW_DIR.
    char outDir[PATH_MAX];
    if (!realpath(argv[2], outDir) || chdir(argv[1]) != 0) {
        fprintf(stderr, "preview: no directory %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    ContentPartTimes parts;
    if (!content_part_times(&parts))
        return 1;
    std::vector<double> times;
    // atof gives 0 for an argument that is not a number.
    for (int i = 3; i < argc; i++)
        times.push_back(atof(argv[i]));
    if (times.empty()) {
        // One frame per bar, starting 0.04 after titleIn and stopping before glowTo. For example,
        // titleIn 10 and a bar of 2 give 10.04, 12.04 and so on.
        for (double t = parts.titleIn + 0.04; t < parts.glowTo; t += CONTENT_SCENE_TIME_PER_BAR)
            times.push_back(t);
    }
    Preview p;
    if (gfx_failed(gfx_device_create_offscreen(WIDTH, HEIGHT, D3DFMT_X8R8G8B8, &p.device))) {
        fprintf(stderr, "preview: no offscreen device\n");
        return 1;
    }
    GfxDevice* d = p.device;
    // Neither scene's load is checked before both are tried; a failure of either ends the run
    // below.
    Scene* glow = scene_load(d, "scaliheart/scaliheart.zqs");
    Scene* cube = scene_load(d, "heartcube/heartcube.zqs");
    if (!cube || !glow || !screen_effects_init(d) || !particle_renderer_create(d)) {
        fprintf(stderr, "preview: failed to load 3d scene or effects\n");
        return 1;
    }
    // Spread 100 is the dense cloud drawn in part 3; spread 500 is the sparse one drawn in parts 1
    // and 2.
    particles_init(g_dense, 1000, {0, 0, 0}, 100.0f);
    particles_init(g_sparse, 1000, {0, 0, 0}, 500.0f);
    const int32_t title = texture_load(d, "title.png", 1);
    const int32_t overlay = texture_load(d, "cubeoverlay.png", 1);
    const int32_t ugliest = texture_load(d, "ugliest.png", 1);
    const int32_t sprite = texture_load(d, "hjertepartikkel.png", 0);
    GfxTexture* target = nullptr;
    // The 256x256 target gets a texture handle through registration, because radial_blur_apply
    // takes its source as a handle.
    gfx_create_texture(d, 256, 256, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target);
    const int32_t targetHandle = texture_register(d, "rendertexture3.jpg", target);
    GfxSurface* targetSurface = nullptr;
    gfx_texture_get_surface_level(target, 0, &targetSurface);
    GfxSurface* back = nullptr;
    // The back buffer is fetched once, so each glow frame can bind it again after drawing into the
    // target.
    gfx_get_render_target(d, 0, &back);
    // Taken from the first subset of the first mesh, which in the scaliheart set is the scales.
    Material* first = glow->meshes[0]->subsets[0].material;

    for (double t : times) {
        const float musicTime = (float)(t / CONTENT_SCENE_TIME_PER_MUSIC_TIME);
        // row is the position within the current order, used below as the title's fade.
        const float row = (float)fmod(musicTime, CONTENT_MUSIC_TIME_PER_ORDER);
        set_defaults(d);
        gfx_begin_scene(d);
        gfx_clear(d, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFF, 1.0f, 0);
        int part;
        std::vector<uint8_t> unlit;
        if (t < parts.glowFrom) {
            // Before cubeOverlay a frame is part 1 or 2 by titleOut; from cubeOverlay up to
            // glowFrom it is part 3.
            part = t < parts.titleOut ? 1 : (t < parts.cubeOverlay ? 2 : 3);
            scene_update(cube, musicTime * 0.005f);
            scene_render(d, cube, 0, 1, 0);
            particles_draw(d, part == 3 ? g_dense : g_sparse, 1000, sprite);
            // The title fades in over part 1 and out over part 2 at 1/128 per row. Row 64 gives
            // 0.5 in part 1 and 0.5 in part 2.
            if (part == 1)
                overlay_draw(d, title, 0, 0, row * 0.0078125f, false);
            else if (part == 2)
                overlay_draw(d, title, 0, 0, 1.0f - row * 0.0078125f, false);
            else
                overlay_draw(d, overlay, 0, 0, 1.0f, false);
        } else {
            // The first half of the glow range is part 4, the second half part 5.
            part = t < parts.glowFrom + 0.5 * (parts.glowTo - parts.glowFrom) ? 4 : 5;
            scene_update(glow, musicTime * 0.005f);
            // The unlit copy: the scales are drawn with diffuse red 0 into the small target, which
            // becomes the blur's source.
            gfx_set_render_target(d, 0, targetSurface);
            if (first)
                first->deviceMaterial.Diffuse.r = 0.0f;
            scene_render(d, glow, 0, 1, 1);
            if (getenv("PREVIEW_LAYERS"))
                unlit = read_surface(targetSurface, 256, 256);
            // The back buffer must be bound again before the blur is applied and before the lit
            // pass.
            gfx_set_render_target(d, 0, back);
            // The blur strength swings between 0 and 0.4 with sin(musicTime). Its result is drawn
            // over the frame only after the sunset and the lit heart.
            const int32_t blur = radial_blur_apply(d, 0.0f, 0.0f, (sinf(musicTime) + 1.0f) * 0.2f, 0.0f,
                                                   targetHandle, true);
            // Red goes back to 1 for the lit pass, and so it is 1 again when the next frame
            // starts.
            if (first)
                first->deviceMaterial.Diffuse.r = 1.0f;
            overlay_draw(d, ugliest, 0, 0, 1.0f, false);
            scene_render(d, glow, 0, 0, 0);
            // The 256x256 layer is copied into the top left of a black 640x480 frame, because
            // write_png takes only full frames. lit.png is read before the blur is added.
            if (!unlit.empty()) {
                std::vector<uint8_t> big((size_t)WIDTH * HEIGHT * 4, 0);
                for (int y = 0; y < 256; y++)
                    memcpy(&big[(size_t)y * WIDTH * 4], &unlit[(size_t)y * 256 * 4], 256 * 4);
                write_png(big, std::string(outDir) + "/unlit.png");
                write_png(read_frame(&p), std::string(outDir) + "/lit.png");
            }
            overlay_draw(d, blur, 0, 0, 1.0f, true);
        }
        gfx_end_scene(d);
        char name[64];
        // %06.3f pads the time to six characters: part 3 at 2.5 gives p3_02.500.png. A repeated
        // time overwrites the earlier file.
        snprintf(name, sizeof name, "/p%d_%06.3f.png", part, t);
        write_png(read_frame(&p), std::string(outDir) + name);
    }
    // The references taken before the loop are released first; the device goes last, after
    // everything created on it.
    gfx_release((GfxObject*)back);
    gfx_release((GfxObject*)targetSurface);
    scene_free(cube);
    scene_free(glow);
    particle_renderer_release();
    screen_effects_release();
    material_release_all();
    texture_release_all();
    gfx_release((GfxObject*)d);
    return 0;
}
