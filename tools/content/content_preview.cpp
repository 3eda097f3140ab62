// plenivar-scene-preview: frames of the two 3D scenes as the show's scene
// parts compose them (scene, particle cloud, title or cube overlay; the
// scaliheart over the sunset with its unlit copy blurred and added), drawn on
// the offscreen device from the generator's own scene records, for looking
// at the content before the show's scene parts exist.
//
//   plenivar-scene-preview DATA_DIR OUT_DIR [SCENE_TIME ...]
//
// DATA_DIR holds what plenivar-content wrote (pictures, sprite, scene
// folders). Without times, a frame every bar of parts 1 to 5.
#include "platform/gfx/gfx.h"
#include "scene/math3d.h"
#include "scene/track.h"
#include "tools/content/content_scenes.h"
#include "tools/content/content_timing.h"

#include <cairo.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

namespace {

const int WIDTH = 640, HEIGHT = 480;

struct Pose {
    float position[3];
    float rotation[4];
    float scale[3];
};

struct CameraState {
    Pose pose;  // position, rotation, scale in the scene's field order
    float fov, fogStart, fogEnd;
};

struct Preview {
    GfxDevice* device = nullptr;
    std::map<std::string, GfxTexture*> textures;
};

uint32_t float_bits(float f)
{
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

uint32_t color_pack(const float bgr[3])
{
    uint32_t bytes[3];
    for (int i = 0; i < 3; i++) {
        const float c = bgr[i] < 0 ? 0 : (bgr[i] > 1 ? 1 : bgr[i]);
        bytes[i] = (uint32_t)(c * 255.0f);
    }
    return bytes[2] << 16 | bytes[1] << 8 | bytes[0];
}

// A PNG as a managed texture with straight alpha.
GfxTexture* load_texture(Preview* p, const std::string& path)
{
    auto found = p->textures.find(path);
    if (found != p->textures.end())
        return found->second;
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    GfxTexture* texture = nullptr;
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
        const bool alpha = cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32;
        gfx_create_texture(p->device, w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture);
        GfxLockedRect lr;
        if (texture && !gfx_failed(gfx_texture_lock_rect(texture, 0, &lr))) {
            for (int y = 0; y < h; y++) {
                const uint8_t* src = cairo_image_surface_get_data(s) + (size_t)y * cairo_image_surface_get_stride(s);
                uint8_t* dst = (uint8_t*)lr.pBits + (size_t)y * lr.Pitch;
                for (int x = 0; x < w; x++) {
                    const uint8_t a = alpha ? src[4 * x + 3] : 255;
                    for (int c = 0; c < 3; c++)
                        dst[4 * x + c] = a ? (uint8_t)(src[4 * x + c] * 255 / a) : 0;
                    dst[4 * x + 3] = a;
                }
            }
            gfx_texture_unlock_rect(texture, 0);
        }
    } else {
        fprintf(stderr, "preview: cannot read %s\n", path.c_str());
    }
    cairo_surface_destroy(s);
    p->textures[path] = texture;
    return texture;
}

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

// The loaded scene: meshes on the device, tracks bound to the fields.
struct MeshDraw {
    Pose pose;
    GfxVertexBuffer* vb = nullptr;
    GfxIndexBuffer* ib = nullptr;
    uint32_t vertexCount = 0, triangleCount = 0;
    const ContentMaterialFile* material = nullptr;
};

struct LoadedScene {
    const ContentSceneSet* set = nullptr;
    std::string folder;
    std::vector<MeshDraw> meshes;
    CameraState camera;
    std::vector<Pose> lights;
    std::vector<Track*> tracks;
};

void load_scene(Preview* p, const ContentSceneSet* set, const std::string& dataDir, LoadedScene* out)
{
    out->set = set;
    out->folder = dataDir + "/" + set->folder + "/";
    out->meshes.resize(set->meshEntries.size());
    for (size_t e = 0; e < set->meshEntries.size(); e++) {
        const ContentMeshFile* file = nullptr;
        for (const ContentMeshFile& m : set->meshes)
            if (m.name == set->meshEntries[e])
                file = &m;
        MeshDraw& draw = out->meshes[e];
        draw.pose = {{0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}};
        for (const ContentMaterialFile& m : set->materials)
            if (m.name == file->material)
                draw.material = &m;
        draw.vertexCount = (uint32_t)file->shape.vertices.size();
        draw.triangleCount = (uint32_t)file->shape.indices.size() / 3;
        gfx_create_vertex_buffer(p->device, 32 * draw.vertexCount, 0, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1,
                                 D3DPOOL_MANAGED, &draw.vb);
        void* data;
        gfx_vertex_buffer_lock(draw.vb, 0, 0, &data, 0);
        memcpy(data, file->shape.vertices.data(), 32 * draw.vertexCount);
        gfx_vertex_buffer_unlock(draw.vb);
        gfx_create_index_buffer(p->device, 6 * draw.triangleCount, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &draw.ib);
        gfx_index_buffer_lock(draw.ib, 0, 0, &data, 0);
        memcpy(data, file->shape.indices.data(), 6 * draw.triangleCount);
        gfx_index_buffer_unlock(draw.ib);
    }
    const ZqCamera& c = set->cameras[0];
    memcpy(out->camera.pose.position, c.position, 12);
    memcpy(out->camera.pose.rotation, c.rotation, 16);
    memcpy(out->camera.pose.scale, c.scale, 12);
    out->camera.fov = c.fov;
    out->camera.fogStart = c.fogStart;
    out->camera.fogEnd = c.fogEnd;
    out->lights.resize(set->lights.size());
    for (size_t l = 0; l < set->lights.size(); l++)
        memcpy(out->lights[l].position, set->lights[l].position, 12);
    for (const ContentTrack& t : set->tracks) {
        float* target = nullptr;
        uint32_t type = 0;
        if (t.targetId == CONTENT_CAMERA_ID) {
            if (t.channel == ZQ_CHANNEL_POSITION_ROTATION) { target = out->camera.pose.position; type = TRACK_POSITION_ROTATION; }
            if (t.channel == ZQ_CHANNEL_FOV) { target = &out->camera.fov; type = TRACK_SCALAR; }
            if (t.channel == ZQ_CHANNEL_FOG_START) { target = &out->camera.fogStart; type = TRACK_SCALAR; }
            if (t.channel == ZQ_CHANNEL_FOG_END) { target = &out->camera.fogEnd; type = TRACK_SCALAR; }
        } else if (t.targetId >= CONTENT_FIRST_LIGHT_ID) {
            target = out->lights[t.targetId - CONTENT_FIRST_LIGHT_ID].position;
            type = TRACK_VECTOR;
        } else {
            for (size_t e = 0; e < set->meshIds.size(); e++) {
                if (set->meshIds[e] != t.targetId)
                    continue;
                if (t.channel == ZQ_CHANNEL_ROTATION) { target = out->meshes[e].pose.rotation; type = TRACK_ROTATION; }
                if (t.channel == ZQ_CHANNEL_POSITION_ROTATION) { target = out->meshes[e].pose.position; type = TRACK_POSITION_ROTATION; }
                if (t.channel == ZQ_CHANNEL_POSITION) { target = out->meshes[e].pose.position; type = TRACK_VECTOR; }
            }
        }
        const int keys = (int)(t.keys.size() / (size_t)(1 + t.valueFloats));
        Track* track = track_create(type, keys, target);
        for (int k = 0; k < keys; k++) {
            TrackKey key;
            memset(&key, 0, sizeof key);
            key.time = t.keys[(size_t)k * (1 + t.valueFloats)];
            for (int v = 0; v < t.valueFloats; v++)
                key.values[v] = t.keys[(size_t)k * (1 + t.valueFloats) + 1 + v];
            track_set_key(track, k, &key);
        }
        out->tracks.push_back(track);
    }
}

void free_scene(LoadedScene* s)
{
    for (MeshDraw& m : s->meshes) {
        gfx_release((GfxObject*)m.vb);
        gfx_release((GfxObject*)m.ib);
    }
    for (Track* t : s->tracks)
        track_free(t);
}

void update(LoadedScene* s, double time)
{
    const float loop = s->set->loopEnd - s->set->loopStart;
    const float t = (float)(s->set->loopStart + fmod(time, loop));
    for (Track* track : s->tracks)
        track_eval(track, t);
}

void pose_matrix(const Pose& p, Matrix4* out)
{
    Matrix4 m;
    matrix_identity(out);
    matrix_multiply(out, out, matrix_translation(&m, p.position[0], p.position[1], p.position[2]));
    matrix_multiply(out, out, matrix_rotation_quaternion(&m, p.rotation[0], p.rotation[1], p.rotation[2], p.rotation[3]));
    matrix_multiply(out, out, matrix_scaling(&m, p.scale[0], p.scale[1], p.scale[2]));
}

void view_matrix(const CameraState& c, Matrix4* view)
{
    const Pose& p = c.pose;
    Matrix4 t, r, s, m;
    matrix_translation(&t, p.position[0], p.position[1], p.position[2]);
    matrix_rotation_quaternion(&r, p.rotation[0], p.rotation[1], p.rotation[2], p.rotation[3]);
    matrix_scaling(&s, p.scale[0], p.scale[1], p.scale[2]);
    Vector3 a, b;
    matrix_get_row(&a, &r, 2);
    matrix_get_row(&b, &r, 1);
    matrix_set_row(&r, 1, a.x, a.y, a.z);
    matrix_set_row(&r, 2, -b.x, -b.y, -b.z);
    matrix_identity(&m);
    matrix_multiply(&m, &m, &t);
    matrix_multiply(&m, &m, &r);
    matrix_multiply(&m, &m, &s);
    matrix_inverse(view, &m);
}

void apply_material(Preview* p, const LoadedScene* s, const ContentMaterialFile* m, float diffuseRed)
{
    GfxDevice* d = p->device;
    const ZqMaterial& z = m->material;
    gfx_set_render_state(d, D3DRS_CULLMODE, (z.additive || z.twoSided) ? D3DCULL_NONE : D3DCULL_CCW);
    gfx_set_render_state(d, D3DRS_ZWRITEENABLE, z.additive ? FALSE : TRUE);
    gfx_set_render_state(d, D3DRS_ALPHABLENDENABLE, z.additive ? TRUE : FALSE);
    gfx_set_render_state(d, D3DRS_SRCBLEND, D3DBLEND_ONE);
    gfx_set_render_state(d, D3DRS_DESTBLEND, D3DBLEND_ONE);
    const std::string* names[3] = {&m->illuminationTexture, &m->diffuseTexture, &m->reflectionTexture};
    const uint32_t ops[3] = {D3DTOP_ADD, D3DTOP_MODULATE, D3DTOP_ADD};
    uint32_t stage = 0;
    for (int i = 0; i < 3; i++) {
        if (names[i]->empty())
            continue;
        gfx_set_texture(d, stage, load_texture(p, s->folder + *names[i]));
        gfx_set_texture_stage_state(d, stage, D3DTSS_TEXCOORDINDEX, i == 2 ? (uint32_t)D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR : 0u);
        gfx_set_texture_stage_state(d, stage, D3DTSS_COLOROP, ops[i]);
        gfx_set_texture_stage_state(d, stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        gfx_set_texture_stage_state(d, stage, D3DTSS_COLORARG2, D3DTA_CURRENT);
        gfx_set_texture_stage_state(d, stage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        gfx_set_texture_stage_state(d, stage, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
        stage++;
    }
    for (; stage < 8; stage++) {
        gfx_set_texture(d, stage, nullptr);
        gfx_set_texture_stage_state(d, stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        gfx_set_texture_stage_state(d, stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        gfx_set_texture_stage_state(d, stage, D3DTSS_TEXCOORDINDEX, 0);
    }
    GfxMaterial dm;
    memset(&dm, 0, sizeof dm);
    dm.Diffuse = {diffuseRed >= 0 ? diffuseRed : z.diffuse[0], z.diffuse[1], z.diffuse[2], 0};
    dm.Ambient = {z.ambient[0], z.ambient[1], z.ambient[2], 0};
    dm.Specular = {z.specular[0] * z.specularLevel, z.specular[1] * z.specularLevel, z.specular[2] * z.specularLevel, 0};
    dm.Power = z.glossiness;
    gfx_set_material(d, &dm);
}

void render_scene(Preview* p, LoadedScene* s, bool clear, bool unlit, float firstDiffuseRed)
{
    GfxDevice* d = p->device;
    Matrix4 view, projection, world;
    view_matrix(s->camera, &view);
    matrix_perspective_fov(&projection, s->camera.fov, 4.0f / 3.0f, s->set->cameras[0].zNear, s->set->cameras[0].zFar);
    gfx_set_transform(d, D3DTS_PROJECTION, projection.m);
    gfx_set_transform(d, D3DTS_VIEW, view.m);
    const ZqCamera& c = s->set->cameras[0];
    if (c.fogEnable) {
        gfx_set_render_state(d, D3DRS_FOGCOLOR, color_pack(c.fogColor));
        gfx_set_render_state(d, D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
        gfx_set_render_state(d, D3DRS_FOGSTART, float_bits(s->camera.fogStart));
        gfx_set_render_state(d, D3DRS_FOGEND, float_bits(s->camera.fogEnd));
        gfx_set_render_state(d, D3DRS_FOGENABLE, TRUE);
    } else {
        gfx_set_render_state(d, D3DRS_FOGENABLE, FALSE);
    }
    gfx_set_render_state(d, D3DRS_AMBIENT, color_pack(s->set->ambientColor));
    if (clear)
        gfx_clear(d, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, color_pack(s->set->clearColor), 1.0f, 0);
    if (unlit) {
        gfx_set_render_state(d, D3DRS_LIGHTING, FALSE);
    } else {
        gfx_set_render_state(d, D3DRS_LIGHTING, TRUE);
        for (uint32_t i = 0; i < 8; i++) {
            if (i >= s->lights.size()) {
                gfx_light_enable(d, i, FALSE);
                continue;
            }
            GfxLight light;
            memset(&light, 0, sizeof light);
            light.Type = D3DLIGHT_POINT;
            light.Diffuse = {400, 400, 400, 0};
            light.Specular = {1, 1, 1, 0};
            light.Ambient = {1, 1, 1, 0};
            light.Position = {s->lights[i].position[0], s->lights[i].position[1], s->lights[i].position[2]};
            light.Range = 1.8446743e19f;
            light.Attenuation1 = 1.7f;
            gfx_set_light(d, i, &light);
            gfx_light_enable(d, i, TRUE);
        }
    }
    for (int pass = 0; pass < 2; pass++) {
        for (size_t e = 0; e < s->meshes.size(); e++) {
            MeshDraw& m = s->meshes[e];
            if ((m.material->material.additive != 0) != (pass == 1))
                continue;
            pose_matrix(m.pose, &world);
            gfx_set_transform(d, D3DTS_WORLD, world.m);
            gfx_set_stream_source(d, 0, m.vb, 0, 32);
            gfx_set_fvf(d, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
            apply_material(p, s, m.material, e == 0 ? firstDiffuseRed : -1.0f);
            gfx_set_indices(d, m.ib);
            gfx_draw_indexed_primitive(d, D3DPT_TRIANGLELIST, 0, 0, m.vertexCount, 0, m.triangleCount);
        }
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
    if (argc < 3) {
        fprintf(stderr, "usage: plenivar-scene-preview DATA_DIR OUT_DIR [SCENE_TIME ...]\n");
        return 2;
    }
    const std::string dataDir = argv[1], outDir = argv[2];
    ContentPartTimes parts;
    ContentSceneSet heartcube, scaliheart;
    if (!content_part_times(&parts) || !content_heartcube_build(&heartcube) || !content_scaliheart_build(&scaliheart))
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
    LoadedScene cube, glow;
    load_scene(&p, &heartcube, dataDir, &cube);
    load_scene(&p, &scaliheart, dataDir, &glow);
    GfxTexture* sprite = load_texture(&p, dataDir + "/hjertepartikkel.png");
    GfxTexture* ugliest = load_texture(&p, dataDir + "/ugliest.png");
    GfxTexture* target = nullptr;
    gfx_create_texture(p.device, 256, 256, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target);
    GfxSurface* targetSurface = nullptr;
    gfx_texture_get_surface_level(target, 0, &targetSurface);
    GfxSurface* back = nullptr;
    gfx_get_render_target(p.device, 0, &back);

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
            update(&cube, t);
            render_scene(&p, &cube, true, false, -1.0f);
            draw_particles(&p, g_cloud[part == 3 ? 0 : 1], sprite);
            gfx_end_scene(p.device);
            frame = read_frame(&p);
            if (part == 1)
                blend_picture(&frame, dataDir + "/title.png", fmin(1.0, row * 0.0078125));
            else if (part == 2)
                blend_picture(&frame, dataDir + "/title.png", fmax(0.0, 1.0 - row * 0.0078125));
            else
                blend_picture(&frame, dataDir + "/cubeoverlay.png", 1.0);
            snprintf(name, sizeof name, "/p%d_%06.3f.png", part, t);
        } else {
            update(&glow, t);
            gfx_set_render_target(p.device, 0, targetSurface);
            render_scene(&p, &glow, true, true, 0.0f);
            gfx_end_scene(p.device);
            std::vector<uint8_t> unlit = read_surface(targetSurface, 256, 256);
            gfx_set_render_target(p.device, 0, back);
            gfx_begin_scene(p.device);
            draw_background(&p, ugliest);
            render_scene(&p, &glow, false, false, 1.0f);
            gfx_end_scene(p.device);
            frame = read_frame(&p);
            add_blur(&frame, radial_blur(unlit, (sin(musicTime) + 1.0) * 0.2));
            snprintf(name, sizeof name, "/p%d_%06.3f.png", t < parts.glowFrom + 0.5 * (parts.glowTo - parts.glowFrom) ? 4 : 5, t);
        }
        write_png(frame, outDir + name);
    }
    gfx_release((GfxObject*)back);
    gfx_release((GfxObject*)targetSurface);
    gfx_release((GfxObject*)target);
    free_scene(&cube);
    free_scene(&glow);
    for (auto& entry : p.textures)
        gfx_release((GfxObject*)entry.second);
    gfx_release((GfxObject*)p.device);
    return 0;
}
