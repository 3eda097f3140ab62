// plenivar-scene-preview: frames of the two 3D scenes as the show's scene
// parts compose them (scene, particle cloud, title or cube overlay; the
// scaliheart over the sunset with its unlit copy blurred and added), drawn on
// the offscreen device, for looking at the content before the show's scene
// parts exist. The scenes go through the show's own loader, update and renderer; the particles, the overlays
// and the radial blur are drawn here as the show's parts describe them.
//
//   plenivar-scene-preview SHOW_DIR OUT_DIR [SCENE_TIME ...]
//
// SHOW_DIR holds data/ (or data.dat) as the show finds it. Without times, a
// frame every bar of parts 1 to 5. With PREVIEW_LAYERS set in the
// environment, a glow frame also writes its two layers, unlit.png (the
// 256x256 target, top left) and lit.png (before the blur is added).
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

struct Preview {
    GfxDevice* device = nullptr;
};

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

// The particle clouds as the show places them: one generator, spread 100
// first, then spread 500.
struct Particle {
    float p[3];
};
std::vector<Particle> g_cloud[2];

void make_clouds()
{
    uint32_t state = 1;
    const float spreads[2] = {100.0f, 500.0f};
    for (int c = 0; c < 2; c++) {
        for (int i = 0; i < 1000; i++) {
            Particle particle;
            for (int k = 0; k < 3; k++) {
                state = state * 214013u + 2531011u;
                const int r = (int)((state >> 16) & 0x7FFF);
                const int d = r % 32767 - 16383;
                particle.p[k] = (float)(d * (double)spreads[c] * (double)(1.0f / 32767.0f));
            }
            g_cloud[c].push_back(particle);
        }
    }
}

void draw_particles(Preview* p, const std::vector<Particle>& cloud, GfxTexture* sprite)
{
    GfxDevice* d = p->device;
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    gfx_set_transform(d, D3DTS_WORLD, identity);
    float v[16];
    gfx_get_transform(d, D3DTS_VIEW, v);
    const float R[3] = {v[0], v[4], v[8]}, U[3] = {v[1], v[5], v[9]};
    gfx_set_render_state(d, D3DRS_CULLMODE, D3DCULL_NONE);
    gfx_set_render_state(d, D3DRS_LIGHTING, FALSE);
    gfx_set_render_state(d, D3DRS_ZWRITEENABLE, FALSE);
    for (uint32_t stage = 1; stage < 8; stage++) {
        gfx_set_texture(d, stage, nullptr);
        gfx_set_texture_stage_state(d, stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        gfx_set_texture_stage_state(d, stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        gfx_set_texture_stage_state(d, stage, D3DTSS_TEXCOORDINDEX, 0);
    }
    gfx_set_texture(d, 0, sprite);
    gfx_set_texture_stage_state(d, 0, D3DTSS_TEXCOORDINDEX, 0);
    gfx_set_texture_stage_state(d, 0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    gfx_set_texture_stage_state(d, 0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    gfx_set_texture_stage_state(d, 0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    gfx_set_texture_stage_state(d, 0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    gfx_set_texture_stage_state(d, 0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    gfx_set_texture_stage_state(d, 0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    gfx_set_render_state(d, D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    gfx_set_render_state(d, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    gfx_set_render_state(d, D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    gfx_set_render_state(d, D3DRS_ALPHABLENDENABLE, TRUE);
    struct Vtx {
        float x, y, z;
        uint32_t color;
        float u, v;
    };
    std::vector<Vtx> quads;
    const float h = 7.5f;
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (const Particle& particle : cloud) {
        Vtx q[4];
        for (int k = 0; k < 4; k++) {
            q[k].x = particle.p[0] + h * (corners[k][0] * R[0] + corners[k][1] * U[0]);
            q[k].y = particle.p[1] + h * (corners[k][0] * R[1] + corners[k][1] * U[1]);
            q[k].z = particle.p[2] + h * (corners[k][0] * R[2] + corners[k][1] * U[2]);
            q[k].color = 0xFFFFFFFF;
            q[k].u = uv[k][0];
            q[k].v = uv[k][1];
        }
        const int order[6] = {0, 1, 3, 1, 2, 3};
        for (int k : order)
            quads.push_back(q[k]);
    }
    GfxVertexBuffer* vb = nullptr;
    gfx_create_vertex_buffer(d, (uint32_t)(quads.size() * sizeof(Vtx)), 0, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1,
                             D3DPOOL_MANAGED, &vb);
    void* data;
    gfx_vertex_buffer_lock(vb, 0, 0, &data, 0);
    memcpy(data, quads.data(), quads.size() * sizeof(Vtx));
    gfx_vertex_buffer_unlock(vb);
    gfx_set_fvf(d, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    gfx_set_stream_source(d, 0, vb, 0, sizeof(Vtx));
    gfx_draw_primitive(d, D3DPT_TRIANGLELIST, 0, (uint32_t)quads.size() / 3);
    gfx_set_stream_source(d, 0, nullptr, 0, 0);
    gfx_release((GfxObject*)vb);
}

// Frame pixels as B, G, R, A bytes.
std::vector<uint8_t> read_surface(GfxSurface* surface, int w, int h)
{
    std::vector<uint8_t> pixels((size_t)w * h * 4);
    gfx_surface_read_pixels(surface, pixels.data());
    return pixels;
}

std::vector<uint8_t> read_frame(Preview* p)
{
    GfxSurface* back = nullptr;
    gfx_get_render_target(p->device, 0, &back);
    std::vector<uint8_t> pixels = read_surface(back, WIDTH, HEIGHT);
    gfx_release((GfxObject*)back);
    return pixels;
}

// Blends a picture over the frame with the given opacity (or adds it).
void blend_picture(std::vector<uint8_t>* frame, const std::string& path, double alpha)
{
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        fprintf(stderr, "preview: cannot read %s\n", path.c_str());
        cairo_surface_destroy(s);
        return;
    }
    cairo_surface_t* target = cairo_image_surface_create_for_data(frame->data(), CAIRO_FORMAT_RGB24, WIDTH, HEIGHT,
                                                                  WIDTH * 4);
    cairo_t* cr = cairo_create(target);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_paint_with_alpha(cr, alpha);
    cairo_destroy(cr);
    cairo_surface_flush(target);
    cairo_surface_destroy(target);
    cairo_surface_destroy(s);
}

void write_png(const std::vector<uint8_t>& frame, const std::string& path)
{
    std::vector<uint8_t> copy = frame;
    for (size_t i = 3; i < copy.size(); i += 4)
        copy[i] = 255;
    cairo_surface_t* s = cairo_image_surface_create_for_data(copy.data(), CAIRO_FORMAT_RGB24, WIDTH, HEIGHT, WIDTH * 4);
    cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
    printf("  %s\n", path.c_str());
}

// The radial blur as the show runs it on the 256x256 unlit picture: four
// passes, each the previous result plus three zoomed copies (the stage that
// counts shows the second, fourth and sixth layer) at the strength's opacity.
std::vector<float> radial_blur(const std::vector<uint8_t>& bgra, double strength)
{
    const int n = 256;
    std::vector<float> src((size_t)n * n * 3), dst(src.size());
    for (int i = 0; i < n * n; i++)
        for (int c = 0; c < 3; c++)
            src[(size_t)i * 3 + c] = bgra[(size_t)i * 4 + c] / 255.0f;
    auto sample = [&](const std::vector<float>& img, double u, double v, int c) {
        double x = u * n - 0.5, y = v * n - 0.5;
        int x0 = (int)floor(x), y0 = (int)floor(y);
        double fx = x - x0, fy = y - y0;
        auto at = [&](int xx, int yy) {
            xx = ((xx % n) + n) % n;
            yy = ((yy % n) + n) % n;
            return img[((size_t)yy * n + xx) * 3 + c];
        };
        return (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x0 + 1, y0)) + fy * ((1 - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1));
    };
    double S = strength * 0.03125;
    const double alpha = floor(strength * 255.0) / 255.0;
    for (int pass = 0; pass < 4; pass++) {
        for (int y = 0; y < n; y++) {
            for (int x = 0; x < n; x++) {
                const double u = (x + 0.5) / n, v = (y + 0.5) / n;
                for (int c = 0; c < 3; c++) {
                    double value = src[((size_t)y * n + x) * 3 + c];
                    for (int k = 2; k <= 6; k += 2) {
                        const double f = 1.0 - k * S;
                        value += alpha * sample(src, (u - 0.5) * f + 0.5, (v - 0.5) * f + 0.5, c);
                    }
                    dst[((size_t)y * n + x) * 3 + c] = (float)fmin(1.0, value);
                }
            }
        }
        src.swap(dst);
        S *= 1.7;
    }
    return src;
}

void add_blur(std::vector<uint8_t>* frame, const std::vector<float>& blur)
{
    const int n = 256;
    for (int y = 0; y < HEIGHT; y++) {
        for (int x = 0; x < WIDTH; x++) {
            const double u = (x + 0.5) / WIDTH * n - 0.5, v = (y + 0.5) / HEIGHT * n - 0.5;
            int x0 = (int)floor(u), y0 = (int)floor(v);
            const double fx = u - x0, fy = v - y0;
            auto at = [&](int xx, int yy, int c) {
                xx = xx < 0 ? 0 : (xx >= n ? n - 1 : xx);
                yy = yy < 0 ? 0 : (yy >= n ? n - 1 : yy);
                return blur[((size_t)yy * n + xx) * 3 + c];
            };
            for (int c = 0; c < 3; c++) {
                const double b = (1 - fy) * ((1 - fx) * at(x0, y0, c) + fx * at(x0 + 1, y0, c)) +
                                 fy * ((1 - fx) * at(x0, y0 + 1, c) + fx * at(x0 + 1, y0 + 1, c));
                uint8_t& out = (*frame)[((size_t)y * WIDTH + x) * 4 + c];
                out = (uint8_t)fmin(255.0, out + b * 255.0);
            }
        }
    }
}

void draw_background(Preview* p, GfxTexture* picture)
{
    GfxDevice* d = p->device;
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    gfx_set_transform(d, D3DTS_WORLD, identity);
    gfx_set_transform(d, D3DTS_VIEW, identity);
    gfx_set_transform(d, D3DTS_PROJECTION, identity);
    gfx_set_render_state(d, D3DRS_LIGHTING, FALSE);
    gfx_set_render_state(d, D3DRS_FOGENABLE, FALSE);
    gfx_set_render_state(d, D3DRS_ZENABLE, FALSE);
    gfx_set_render_state(d, D3DRS_ZWRITEENABLE, FALSE);
    gfx_set_render_state(d, D3DRS_CULLMODE, D3DCULL_NONE);
    gfx_set_render_state(d, D3DRS_ALPHABLENDENABLE, FALSE);
    gfx_set_texture(d, 0, picture);
    gfx_set_texture_stage_state(d, 0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    gfx_set_texture_stage_state(d, 0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    gfx_set_texture_stage_state(d, 0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    gfx_set_texture_stage_state(d, 0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    gfx_set_texture_stage_state(d, 0, D3DTSS_TEXCOORDINDEX, 0);
    for (uint32_t stage = 1; stage < 8; stage++) {
        gfx_set_texture(d, stage, nullptr);
        gfx_set_texture_stage_state(d, stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        gfx_set_texture_stage_state(d, stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    const float quad[4][5] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {1, -1, 0.5f, 1, 1}, {-1, -1, 0.5f, 0, 1}};
    GfxVertexBuffer* vb = nullptr;
    gfx_create_vertex_buffer(d, sizeof quad, 0, D3DFVF_XYZ | D3DFVF_TEX1, D3DPOOL_MANAGED, &vb);
    void* data;
    gfx_vertex_buffer_lock(vb, 0, 0, &data, 0);
    memcpy(data, quad, sizeof quad);
    gfx_vertex_buffer_unlock(vb);
    gfx_set_fvf(d, D3DFVF_XYZ | D3DFVF_TEX1);
    gfx_set_stream_source(d, 0, vb, 0, 20);
    gfx_draw_primitive(d, D3DPT_TRIANGLEFAN, 0, 2);
    gfx_set_stream_source(d, 0, nullptr, 0, 0);
    gfx_release((GfxObject*)vb);
    gfx_set_render_state(d, D3DRS_ZENABLE, TRUE);
}

}  // namespace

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
    char outDir[PATH_MAX];
    if (!realpath(argv[2], outDir) || chdir(argv[1]) != 0) {
        fprintf(stderr, "preview: no directory %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    ContentPartTimes parts;
    if (!content_part_times(&parts))
        return 1;
    std::vector<double> times;
    for (int i = 3; i < argc; i++)
        times.push_back(atof(argv[i]));
    if (times.empty()) {
        for (double t = parts.titleIn + 0.04; t < parts.glowTo; t += CONTENT_SCENE_TIME_PER_BAR)
            times.push_back(t);
    }
    Preview p;
    if (gfx_failed(gfx_device_create_offscreen(WIDTH, HEIGHT, D3DFMT_X8R8G8B8, &p.device))) {
        fprintf(stderr, "preview: no offscreen device\n");
        return 1;
    }
    make_clouds();
    Scene* cube = scene_load(p.device, "heartcube/heartcube.zqs");
    Scene* glow = scene_load(p.device, "scaliheart/scaliheart.zqs");
    if (!cube || !glow) {
        fprintf(stderr, "preview: failed to load 3d scene\n");
        return 1;
    }
    GfxTexture* sprite = texture_get(texture_load(p.device, "hjertepartikkel.png", 0));
    GfxTexture* ugliest = texture_get(texture_load(p.device, "ugliest.png", 1));
    GfxTexture* target = nullptr;
    gfx_create_texture(p.device, 256, 256, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target);
    GfxSurface* targetSurface = nullptr;
    gfx_texture_get_surface_level(target, 0, &targetSurface);
    GfxSurface* back = nullptr;
    gfx_get_render_target(p.device, 0, &back);
    Material* first = glow->meshes[0]->subsets[0].material;

    for (double t : times) {
        const double musicTime = t / CONTENT_SCENE_TIME_PER_MUSIC_TIME;
        const double row = fmod(musicTime, CONTENT_MUSIC_TIME_PER_ORDER);
        set_defaults(p.device);
        gfx_begin_scene(p.device);
        gfx_clear(p.device, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFF, 1.0f, 0);
        std::vector<uint8_t> frame;
        char name[64];
        if (t < parts.glowFrom) {
            const int part = t < parts.titleOut ? 1 : (t < parts.cubeOverlay ? 2 : 3);
            scene_update(cube, (float)t);
            scene_render(p.device, cube, 0, 1, 0);
            draw_particles(&p, g_cloud[part == 3 ? 0 : 1], sprite);
            gfx_end_scene(p.device);
            frame = read_frame(&p);
            if (part == 1)
                blend_picture(&frame, "data/title.png", fmin(1.0, row * 0.0078125));
            else if (part == 2)
                blend_picture(&frame, "data/title.png", fmax(0.0, 1.0 - row * 0.0078125));
            else
                blend_picture(&frame, "data/cubeoverlay.png", 1.0);
            snprintf(name, sizeof name, "/p%d_%06.3f.png", part, t);
        } else {
            scene_update(glow, (float)t);
            gfx_set_render_target(p.device, 0, targetSurface);
            if (first)
                first->deviceMaterial.Diffuse.r = 0.0f;
            scene_render(p.device, glow, 0, 1, 1);
            gfx_end_scene(p.device);
            std::vector<uint8_t> unlit = read_surface(targetSurface, 256, 256);
            gfx_set_render_target(p.device, 0, back);
            if (first)
                first->deviceMaterial.Diffuse.r = 1.0f;
            gfx_begin_scene(p.device);
            draw_background(&p, ugliest);
            set_defaults(p.device);
            scene_render(p.device, glow, 0, 0, 0);
            gfx_end_scene(p.device);
            frame = read_frame(&p);
            if (getenv("PREVIEW_LAYERS")) {
                std::vector<uint8_t> big((size_t)WIDTH * HEIGHT * 4, 0);
                for (int y = 0; y < 256; y++)
                    memcpy(&big[(size_t)y * WIDTH * 4], &unlit[(size_t)y * 256 * 4], 256 * 4);
                write_png(big, std::string(outDir) + "/unlit.png");
                write_png(frame, std::string(outDir) + "/lit.png");
            }
            add_blur(&frame, radial_blur(unlit, (sin(musicTime) + 1.0) * 0.2));
            const int part = t < parts.glowFrom + 0.5 * (parts.glowTo - parts.glowFrom) ? 4 : 5;
            snprintf(name, sizeof name, "/p%d_%06.3f.png", part, t);
        }
        write_png(frame, std::string(outDir) + name);
    }
    gfx_release((GfxObject*)back);
    gfx_release((GfxObject*)targetSurface);
    gfx_release((GfxObject*)target);
    scene_free(cube);
    scene_free(glow);
    material_release_all();
    texture_release_all();
    gfx_release((GfxObject*)p.device);
    return 0;
}
