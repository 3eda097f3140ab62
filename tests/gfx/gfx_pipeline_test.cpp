// Vertex lighting, fog and texture coordinates of the emulated fixed-function
// pipeline, against the formulas they follow.
#include "tests/gfx/gfx_gl_fixture.h"

namespace {

struct V3 {
    double x, y, z;
};

double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 scale(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
V3 sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 norm(V3 a) { return scale(a, 1.0 / sqrt(dot(a, a))); }

class PipelineTest : public GlDeviceTest {
public:
    // A square of half-size h at camera depth z facing the camera, with the
    // given (unnormalised) normal at every corner.
    GfxVertexBuffer* lit_square(float cx, float cy, float z, float h, float nx, float ny, float nz) {
        LitVertex v[4] = {{cx - h, cy + h, z, nx, ny, nz, 0, 0},
                          {cx + h, cy + h, z, nx, ny, nz, 1, 0},
                          {cx + h, cy - h, z, nx, ny, nz, 1, 1},
                          {cx - h, cy - h, z, nx, ny, nz, 0, 1}};
        return make_vb(dev, v, 4, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    }

    void draw_lit(GfxVertexBuffer* vb) {
        gfx_set_fvf(dev, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
        gfx_set_stream_source(dev, 0, vb, 0, sizeof(LitVertex));
        ASSERT_EQ(gfx_draw_primitive(dev, D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
    }

    void perspective_state() {
        float m[16];
        identity(m);
        gfx_set_transform(dev, D3DTS_WORLD, m);
        gfx_set_transform(dev, D3DTS_VIEW, m);
        perspective_default(m);
        gfx_set_transform(dev, D3DTS_PROJECTION, m);
        gfx_set_render_state(dev, D3DRS_CULLMODE, D3DCULL_NONE);
    }

    // Screen pixel of a camera-space point under the default perspective.
    static void project(double x, double y, double z, int* px, int* py) {
        double c = 1.0 / tan(45.0 * 3.14159265358979 / 360.0);
        *px = (int)lround((1.0 + c / (4.0 / 3.0) * x / z) * 320.0);
        *py = (int)lround((1.0 - c * y / z) * 240.0);
    }
};

// The scene lights: white point lights with diffuse 400, specular and ambient
// 1, linear attenuation 1.7. The light sits at the eye; the view moves the
// world so that the light's world position must go through the view.
TEST_F(PipelineTest, PointLightAmbientAndSpecular) {
    struct Case {
        const char* name;
        float z, h;  // camera depth and half-size of the square
        float range;
        GfxMaterial material;
        uint32_t ambient;
        BOOL specular;
    };
    const GfxMaterial dull = {{0.2f, 0.1f, 0.05f, 1}, {0.3f, 0.5f, 0.7f, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0};
    const GfxMaterial shiny = {{0, 0, 0, 1}, {0, 0, 0, 1}, {40, 20, 10, 1}, {0.1f, 0.0f, 0.2f, 0}, 10};
    const Case cases[] = {
        {"near", 20, 1, 1.8446743e19f, dull, 0x00202020u, FALSE},
        {"middle", 50, 1, 1.8446743e19f, dull, 0x00202020u, FALSE},
        {"far", 120, 1, 1.8446743e19f, dull, 0x00000000u, FALSE},
        {"beyond range keeps only the global ambient", 50, 1, 30, dull, 0x00404040u, FALSE},
        {"specular with power 10 and emissive", 10, 4, 1.8446743e19f, shiny, 0x00000000u, TRUE},
    };
    perspective_state();
    float view[16];
    identity(view);
    view[14] = 5.0f;  // camera at world z = -5
    gfx_set_transform(dev, D3DTS_VIEW, view);
    gfx_set_render_state(dev, D3DRS_LIGHTING, TRUE);
    gfx_set_render_state(dev, D3DRS_NORMALIZENORMALS, TRUE);
    stage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GfxLight light = {};
        light.Type = D3DLIGHT_POINT;
        light.Diffuse = {400, 400, 400, 0};
        light.Specular = {1, 1, 1, 0};
        light.Ambient = {1, 1, 1, 0};
        light.Position = {0, 0, -5};
        light.Range = c.range;
        light.Attenuation1 = 1.7f;
        ASSERT_EQ(gfx_set_light(dev, 0, &light), D3D_OK);
        ASSERT_EQ(gfx_light_enable(dev, 0, TRUE), D3D_OK);
        gfx_set_material(dev, &c.material);
        gfx_set_render_state(dev, D3DRS_AMBIENT, c.ambient);
        gfx_set_render_state(dev, D3DRS_SPECULARENABLE, c.specular);
        // World z = camera z - 5; normals of length 3 must be normalised.
        GfxVertexBuffer* vb = lit_square(0, 0, c.z - 5.0f, c.h, 0, 0, -3);
        gfx_clear(dev, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        draw_lit(vb);
        gfx_release(vb);

        // Every corner sees the light at the same distance and angle.
        double d = sqrt(2.0 * c.h * c.h + (double)c.z * c.z);
        double nl = c.z / d;  // N = (0,0,-1), L = corner to eye
        bool lit = d <= c.range;
        double att = lit ? 1.0 / (1.7 * d) : 0.0;
        double ga = (c.ambient & 255) / 255.0;
        const GfxMaterial& m = c.material;
        double col[3], spec[3];
        const float* cd = &m.Diffuse.r;
        const float* ca = &m.Ambient.r;
        const float* cs = &m.Specular.r;
        const float* ce = &m.Emissive.r;
        for (int k = 0; k < 3; k++) {
            col[k] = fmin(ca[k] * (ga + att * 1.0) + cd[k] * 400.0 * nl * att + ce[k], 1.0);
            // The eye and the light coincide, so H = L and N.H = N.L.
            spec[k] = c.specular ? fmin(cs[k] * pow(nl, m.Power) * att, 1.0) : 0.0;
        }
        uint32_t want = pack(fmin(col[0] + spec[0], 1), fmin(col[1] + spec[1], 1), fmin(col[2] + spec[2], 1), 1);
        EXPECT_TRUE(color_near(read_target(dev).at(320, 240), want, 1));
    }
}

// A directional light shining into the screen, seen through a view that turns
// the world a quarter about y: the light's direction goes through the view too.
TEST_F(PipelineTest, DirectionalLightFollowsTheView) {
    perspective_state();
    float view[16];
    identity(view);
    // (x, y, z) -> (z, y, -x): world -x becomes camera +z.
    view[0] = 0;
    view[2] = -1;
    view[8] = 1;
    view[10] = 0;
    gfx_set_transform(dev, D3DTS_VIEW, view);
    gfx_set_render_state(dev, D3DRS_LIGHTING, TRUE);
    stage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
    GfxLight light = {};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {0.5f, 0.25f, 1.0f, 0};
    light.Direction = {-1, 0, 0};  // world -x: into the screen
    ASSERT_EQ(gfx_set_light(dev, 0, &light), D3D_OK);
    gfx_light_enable(dev, 0, TRUE);
    GfxMaterial m = {{0.8f, 0.8f, 0.4f, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0};
    gfx_set_material(dev, &m);
    // A square at camera depth 20 facing the camera: world x = -20, normal world +x.
    LitVertex v[4] = {{-20, 5, -5, 1, 0, 0, 0, 0},
                      {-20, 5, 5, 1, 0, 0, 0, 0},
                      {-20, -5, 5, 1, 0, 0, 0, 0},
                      {-20, -5, -5, 1, 0, 0, 0, 0}};
    GfxVertexBuffer* vb = make_vb(dev, v, 4, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    gfx_clear(dev, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    draw_lit(vb);
    EXPECT_TRUE(color_near(read_target(dev).at(320, 240), pack(0.8 * 0.5, 0.8 * 0.25, 0.4 * 1.0, 1), 1));
    // Shining the other way, it lights nothing.
    light.Direction = {1, 0, 0};
    gfx_set_light(dev, 0, &light);
    gfx_clear(dev, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    draw_lit(vb);
    EXPECT_EQ(read_target(dev).at(320, 240), 0xFF000000u);
    gfx_release(vb);
}

// A spot light at the eye looking at a square 4 degrees off its axis at the corners.
TEST_F(PipelineTest, SpotLightCones) {
    perspective_state();
    gfx_set_render_state(dev, D3DRS_LIGHTING, TRUE);
    stage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
    GfxMaterial m = {{0.8f, 0.6f, 0.4f, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0};
    gfx_set_material(dev, &m);
    GfxVertexBuffer* vb = lit_square(0, 0, 20, 1, 0, 0, -1);
    double rho = 20.0 / sqrt(402.0);  // cosine of the corners' angle off the axis, also N.L
    const double deg = 3.14159265358979 / 180.0;
    const struct {
        const char* name;
        float theta, phi, falloff;
        double spot;
    } cases[] = {
        {"inside the inner cone", 20, 30, 1, 1.0},
        {"outside the outer cone", 2, 4, 1, 0.0},
        {"between the cones", 4, 12, 2, pow((rho - cos(6 * deg)) / (cos(2 * deg) - cos(6 * deg)), 2.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GfxLight light = {};
        light.Type = D3DLIGHT_SPOT;
        light.Diffuse = {1, 1, 1, 0};
        light.Direction = {0, 0, 1};
        light.Range = 1000;
        light.Attenuation0 = 1;
        light.Theta = (float)(c.theta * deg);
        light.Phi = (float)(c.phi * deg);
        light.Falloff = c.falloff;
        ASSERT_EQ(gfx_set_light(dev, 0, &light), D3D_OK);
        gfx_light_enable(dev, 0, TRUE);
        gfx_clear(dev, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        draw_lit(vb);
        double k = rho * c.spot;
        EXPECT_TRUE(color_near(read_target(dev).at(320, 240), pack(0.8 * k, 0.6 * k, 0.4 * k, 1), 1));
    }
    gfx_release(vb);
}

TEST_F(PipelineTest, LightingOffUsesTheVertexColourOrWhite) {
    overlay_state();
    stage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
    set_color_quad(0xFF336699u);
    gfx_clear(dev, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    draw_color_quad();
    EXPECT_EQ(read_target(dev).at(320, 240), 0xFF336699u);
    gfx_clear(dev, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    draw_quad();
    EXPECT_EQ(read_target(dev).at(320, 240), 0xFFFFFFFFu);
}

// Linear table fog over eye depth: 1 at the start, 0.5 halfway, 0 at the end.
TEST_F(PipelineTest, LinearTableFogAtStartMiddleEnd) {
    perspective_state();
    gfx_set_render_state(dev, D3DRS_LIGHTING, FALSE);
    stage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
    float start = 20.0f, end = 60.0f;
    uint32_t s, e;
    memcpy(&s, &start, 4);
    memcpy(&e, &end, 4);
    gfx_set_render_state(dev, D3DRS_FOGENABLE, TRUE);
    gfx_set_render_state(dev, D3DRS_FOGCOLOR, 0x000000FFu);
    gfx_set_render_state(dev, D3DRS_FOGSTART, s);
    gfx_set_render_state(dev, D3DRS_FOGEND, e);
    const struct {
        float z;
        double f;
    } cases[] = {{20, 1.0}, {40, 0.5}, {60, 0.0}, {80, 0.0}, {10, 1.0}};
    // Table fog alone, vertex fog alone (the same for a square at one depth),
    // and both set, where table fog wins over an exponential vertex fog.
    const struct {
        uint32_t table, vertex;
    } modes[] = {{D3DFOG_LINEAR, D3DFOG_NONE}, {D3DFOG_NONE, D3DFOG_LINEAR}, {D3DFOG_LINEAR, D3DFOG_EXP}};
    for (const auto& mode : modes) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.z);
            SCOPED_TRACE(mode.table);
            gfx_set_render_state(dev, D3DRS_FOGTABLEMODE, mode.table);
            gfx_set_render_state(dev, D3DRS_FOGVERTEXMODE, mode.vertex);
            ColorVertex v[4] = {{-20, 20, c.z, 0xFFFF0000u, 0, 0},
                                {20, 20, c.z, 0xFFFF0000u, 0, 0},
                                {20, -20, c.z, 0xFFFF0000u, 0, 0},
                                {-20, -20, c.z, 0xFFFF0000u, 0, 0}};
            GfxVertexBuffer* vb = make_vb(dev, v, 4, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
            gfx_set_fvf(dev, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
            gfx_set_stream_source(dev, 0, vb, 0, sizeof(ColorVertex));
            gfx_clear(dev, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
            ASSERT_EQ(gfx_draw_primitive(dev, D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
            EXPECT_TRUE(color_near(read_target(dev).at(320, 240), pack(c.f, 0, 1.0 - c.f, 1), 1));
            gfx_release(vb);
        }
    }
}

// Under an orthographic projection table fog runs over device depth 0..1.
TEST_F(PipelineTest, TableFogUnderOrthographicProjectionUsesDeviceDepth) {
    overlay_state();
    stage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
    float start = 0.2f, end = 0.6f;
    uint32_t s, e;
    memcpy(&s, &start, 4);
    memcpy(&e, &end, 4);
    gfx_set_render_state(dev, D3DRS_FOGENABLE, TRUE);
    gfx_set_render_state(dev, D3DRS_FOGCOLOR, 0x000000FFu);
    gfx_set_render_state(dev, D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    gfx_set_render_state(dev, D3DRS_FOGSTART, s);
    gfx_set_render_state(dev, D3DRS_FOGEND, e);
    for (float z : {0.2f, 0.4f, 0.6f}) {
        SCOPED_TRACE(z);
        ColorVertex v[4] = {{0, 0, z, 0xFFFF0000u, 0, 0},
                            {640, 0, z, 0xFFFF0000u, 0, 0},
                            {640, 480, z, 0xFFFF0000u, 0, 0},
                            {0, 480, z, 0xFFFF0000u, 0, 0}};
        GfxVertexBuffer* vb = make_vb(dev, v, 4, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        gfx_set_fvf(dev, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        gfx_set_stream_source(dev, 0, vb, 0, sizeof(ColorVertex));
        gfx_clear(dev, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        ASSERT_EQ(gfx_draw_primitive(dev, D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
        double f = (0.6 - z) / 0.4;
        EXPECT_TRUE(color_near(read_target(dev).at(320, 240), pack(f, 0, 1.0 - f, 1), 1));
        gfx_release(vb);
    }
}

// Four texels across; a COUNT2 transform scrolls by a quarter with the offset
// in row 2, and ignores an offset in row 3.
TEST_F(PipelineTest, Count2TransformTakesTheTranslationFromRow2) {
    const uint32_t colors[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    GfxTexture* tex = NULL;
    ASSERT_EQ(gfx_create_texture(dev, 4, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex), D3D_OK);
    GfxLockedRect lr;
    gfx_texture_lock_rect(tex, 0, &lr);
    memcpy(lr.pBits, colors, sizeof colors);
    gfx_texture_unlock_rect(tex, 0);
    overlay_state();
    gfx_set_texture(dev, 0, tex);
    stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
    gfx_set_texture_stage_state(dev, 0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    const struct {
        int slot;  // where 0.25 goes
        int shift; // texels the picture moves by
    } cases[] = {{8, 1}, {12, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot);
        float m[16];
        identity(m);
        m[c.slot] = 0.25f;
        gfx_set_transform(dev, D3DTS_TEXTURE0, m);
        gfx_clear(dev, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        draw_quad();
        Pixels px = read_target(dev);
        for (int x : {0, 100, 200, 400, 500, 639}) {
            int texel = ((x / 160) + c.shift) % 4;
            EXPECT_EQ(px.at(x, 240), colors[texel]) << "x " << x;
        }
    }
    gfx_set_texture(dev, 0, NULL);
    gfx_release(tex);
}

// Projected coordinates divide by the transform's last counted component:
// (u, v, 1, 0) through a matrix whose row 2 puts 2 in the third component
// samples at (u/2, v/2); without the flag the same matrix leaves (u, v).
TEST_F(PipelineTest, ProjectedTransformDividesByTheLastCountedComponent) {
    const uint32_t colors[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    GfxTexture* tex = NULL;
    ASSERT_EQ(gfx_create_texture(dev, 4, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex), D3D_OK);
    GfxLockedRect lr;
    gfx_texture_lock_rect(tex, 0, &lr);
    memcpy(lr.pBits, colors, sizeof colors);
    gfx_texture_unlock_rect(tex, 0);
    overlay_state();
    gfx_set_texture(dev, 0, tex);
    stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
    float m[16];
    identity(m);
    m[10] = 2.0f;
    gfx_set_transform(dev, D3DTS_TEXTURE0, m);
    const struct {
        uint32_t flags;
        int divisor;
    } cases[] = {{D3DTTFF_COUNT3 | D3DTTFF_PROJECTED, 2}, {D3DTTFF_COUNT3, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        gfx_set_texture_stage_state(dev, 0, D3DTSS_TEXTURETRANSFORMFLAGS, c.flags);
        gfx_clear(dev, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        draw_quad();
        Pixels px = read_target(dev);
        for (int x : {0, 100, 200, 400, 500, 639}) {
            int texel = x / (160 * c.divisor);
            EXPECT_EQ(px.at(x, 240), colors[texel]) << "x " << x;
        }
    }
    gfx_set_texture_stage_state(dev, 0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    gfx_set_texture(dev, 0, NULL);
    gfx_release(tex);
}

// Two stages on one coordinate set, each with its own COUNT2 transform: stage 1
// lays its texture over stage 0's by its own texel alpha, and the output alpha
// is the texture factor's. Stage 0 scrolls by one texel, stage 1 by two.
TEST_F(PipelineTest, SecondStageBlendsByTextureAlphaThroughItsOwnTransform) {
    const uint32_t under[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};
    const uint32_t over[4] = {0xFF00FFFFu, 0x00808080u, 0xFFFF00FFu, 0x00404040u};
    GfxTexture* tex[2] = {NULL, NULL};
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(gfx_create_texture(dev, 4, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex[i]), D3D_OK);
        GfxLockedRect lr;
        gfx_texture_lock_rect(tex[i], 0, &lr);
        memcpy(lr.pBits, i ? over : under, sizeof under);
        gfx_texture_unlock_rect(tex[i], 0);
    }
    // An alpha target, so that the output alpha can be read back.
    GfxTexture* target = NULL;
    GfxSurface* surface = NULL;
    ASSERT_EQ(gfx_create_texture(dev, 640, 480, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target),
              D3D_OK);
    ASSERT_EQ(gfx_texture_get_surface_level(target, 0, &surface), D3D_OK);
    GfxSurface* back = NULL;
    ASSERT_EQ(gfx_get_render_target(dev, 0, &back), D3D_OK);
    ASSERT_EQ(gfx_set_render_target(dev, 0, surface), D3D_OK);
    overlay_state();
    gfx_set_render_state(dev, D3DRS_TEXTUREFACTOR, 0x5A123456u);
    gfx_set_texture(dev, 0, tex[0]);
    gfx_set_texture(dev, 1, tex[1]);
    stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TFACTOR, D3DTA_CURRENT);
    stage(1, D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_CURRENT);
    gfx_set_texture_stage_state(dev, 1, D3DTSS_TEXCOORDINDEX, 0);
    float m[16];
    for (uint32_t s = 0; s < 2; s++) {
        gfx_set_texture_stage_state(dev, s, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
        identity(m);
        m[8] = 0.25f * (float)(s + 1);
        gfx_set_transform(dev, D3DTS_TEXTURE0 + s, m);
    }
    gfx_clear(dev, D3DCLEAR_TARGET, 0x00000000u, 1.0f, 0);
    draw_quad();
    Pixels px = read_surface(surface);
    for (int x : {0, 150, 170, 310, 330, 470, 490, 639}) {
        int texel = x / 160;
        uint32_t top = over[(texel + 2) % 4];
        uint32_t rgb = (top >> 24) ? top : under[(texel + 1) % 4];
        EXPECT_EQ(px.at(x, 240), (rgb & 0x00FFFFFFu) | 0x5A000000u) << "x " << x;
    }
    gfx_set_render_target(dev, 0, back);
    gfx_release(back);
    gfx_set_texture(dev, 0, NULL);
    gfx_set_texture(dev, 1, NULL);
    gfx_release(surface);
    gfx_release(target);
    gfx_release(tex[0]);
    gfx_release(tex[1]);
}

// Sixteen by sixteen texels, each its own colour, looked up by the
// camera-space reflection vector.
TEST_F(PipelineTest, ReflectionVectorCoordinates) {
    GfxTexture* tex = NULL;
    ASSERT_EQ(gfx_create_texture(dev, 16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex), D3D_OK);
    GfxLockedRect lr;
    gfx_texture_lock_rect(tex, 0, &lr);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            uint8_t* p = (uint8_t*)lr.pBits + y * lr.Pitch + 4 * x;
            p[0] = 0x80;
            p[1] = (uint8_t)(y * 16);
            p[2] = (uint8_t)(x * 16);
            p[3] = 255;
        }
    gfx_texture_unlock_rect(tex, 0);
    perspective_state();
    gfx_set_render_state(dev, D3DRS_LIGHTING, FALSE);
    gfx_set_render_state(dev, D3DRS_NORMALIZENORMALS, TRUE);
    gfx_set_texture(dev, 0, tex);
    stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
    gfx_set_texture_stage_state(dev, 0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);

    const struct {
        const char* name;
        BOOL localViewer;
        V3 centre;
        float h;
        V3 normal;
        float stretch;  // world scale along x, then
        int turn;       // a quarter turn about z (row vectors: (x, y, z) -> (-y, x, z))
    } cases[] = {
        // Without a local viewer R = 2 Nz N - (0,0,1) whatever the position.
        {"infinite viewer", FALSE, {0, 0, 10}, 3, {0.3, 0.2, -1}, 1, 0},
        // Normals go through the inverse transpose: a stretch along x shrinks
        // their x, a turn turns them.
        {"normal through a stretched, turned world", FALSE, {0, 0, 10}, 3, {0.3, 0.25, -1}, 2, 1},
        // With one, R = 2 (E.N) N - E for the eye direction E; a small square
        // keeps E nearly the same at every corner.
        {"local viewer", TRUE, {3, 2.5, 10}, 0.05f, {0, 0, -1}, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gfx_set_render_state(dev, D3DRS_LOCALVIEWER, c.localViewer);
        float world[16];
        identity(world);
        world[0] = c.stretch;
        if (c.turn) {
            world[0] = 0;
            world[1] = c.stretch;
            world[4] = -1;
            world[5] = 0;
        }
        gfx_set_transform(dev, D3DTS_WORLD, world);
        V3 n = {c.normal.x / c.stretch, c.normal.y, c.normal.z};
        if (c.turn) n = {-n.y, n.x, n.z};
        n = norm(n);
        V3 r;
        if (c.localViewer) {
            V3 e = norm(scale(c.centre, -1.0));
            r = sub(scale(n, 2.0 * dot(e, n)), e);
        } else {
            r = sub(scale(n, 2.0 * n.z), V3{0, 0, 1});
        }
        double u = (r.x - floor(r.x)) * 16.0, v = (r.y - floor(r.y)) * 16.0;
        // The case must not sit on a texel edge.
        ASSERT_LT(fabs(u - floor(u) - 0.5), 0.4);
        ASSERT_LT(fabs(v - floor(v) - 0.5), 0.4);
        uint32_t want = 0xFF000080u | ((uint32_t)floor(u) * 16 << 16) | ((uint32_t)floor(v) * 16 << 8);
        GfxVertexBuffer* vb = lit_square((float)c.centre.x, (float)c.centre.y, (float)c.centre.z, c.h,
                                         (float)c.normal.x, (float)c.normal.y, (float)c.normal.z);
        gfx_clear(dev, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        draw_lit(vb);
        gfx_release(vb);
        int px, py;
        project(c.centre.x, c.centre.y, c.centre.z, &px, &py);
        EXPECT_EQ(read_target(dev).at(px, py), want);
    }
    gfx_set_texture(dev, 0, NULL);
    gfx_release(tex);
}

// A depth test that keeps the nearer of two squares regardless of draw order.
TEST_F(PipelineTest, DepthTestKeepsTheNearerSurface) {
    perspective_state();
    gfx_set_render_state(dev, D3DRS_LIGHTING, FALSE);
    stage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
    ColorVertex near[4] = {{-5, 5, 20, 0xFF00FF00u, 0, 0}, {5, 5, 20, 0xFF00FF00u, 0, 0},
                           {5, -5, 20, 0xFF00FF00u, 0, 0}, {-5, -5, 20, 0xFF00FF00u, 0, 0}};
    ColorVertex far[4] = {{-5, 5, 40, 0xFFFF0000u, 0, 0}, {5, 5, 40, 0xFFFF0000u, 0, 0},
                          {5, -5, 40, 0xFFFF0000u, 0, 0}, {-5, -5, 40, 0xFFFF0000u, 0, 0}};
    GfxVertexBuffer* a = make_vb(dev, near, 4, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    GfxVertexBuffer* b = make_vb(dev, far, 4, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    gfx_set_fvf(dev, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    gfx_clear(dev, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    gfx_set_stream_source(dev, 0, a, 0, sizeof(ColorVertex));
    gfx_draw_primitive(dev, D3DPT_TRIANGLEFAN, 0, 2);
    gfx_set_stream_source(dev, 0, b, 0, sizeof(ColorVertex));
    gfx_draw_primitive(dev, D3DPT_TRIANGLEFAN, 0, 2);
    EXPECT_EQ(read_target(dev).at(320, 240), 0xFF00FF00u);
    // With writes off the far square cannot be hidden by the near one drawn first.
    gfx_set_render_state(dev, D3DRS_ZWRITEENABLE, FALSE);
    gfx_clear(dev, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    gfx_set_stream_source(dev, 0, a, 0, sizeof(ColorVertex));
    gfx_draw_primitive(dev, D3DPT_TRIANGLEFAN, 0, 2);
    gfx_set_stream_source(dev, 0, b, 0, sizeof(ColorVertex));
    gfx_draw_primitive(dev, D3DPT_TRIANGLEFAN, 0, 2);
    EXPECT_EQ(read_target(dev).at(320, 240), 0xFFFF0000u);
    gfx_release(a);
    gfx_release(b);
}

}  // namespace

namespace {

// A texture drawn at half size: the mip filter decides whether level 1 is used.
TEST_F(PipelineTest, MipFilterNoneSamplesOnlyTheTopLevel) {
    GfxTexture* tex = NULL;
    ASSERT_EQ(gfx_create_texture(dev, 8, 8, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex), D3D_OK);
    const uint32_t levelColor[2] = {0xFFFF0000u, 0xFF00FF00u};
    for (uint32_t l = 0; l < 2; l++) {
        GfxLockedRect lr;
        ASSERT_EQ(gfx_texture_lock_rect(tex, l, &lr), D3D_OK);
        uint32_t size = 8 >> l;
        for (uint32_t y = 0; y < size; y++)
            for (uint32_t x = 0; x < size; x++) memcpy((uint8_t*)lr.pBits + y * lr.Pitch + 4 * x, &levelColor[l], 4);
        gfx_texture_unlock_rect(tex, l);
    }
    OverlayVertex q[4] = {{-0.5f, -0.5f, 0, 0, 0}, {3.5f, -0.5f, 0, 1, 0}, {3.5f, 3.5f, 0, 1, 1}, {-0.5f, 3.5f, 0, 0, 1}};
    GfxVertexBuffer* small = make_vb(dev, q, 4, D3DFVF_XYZ | D3DFVF_TEX1);
    overlay_state();
    gfx_set_texture(dev, 0, tex);
    stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
    gfx_set_fvf(dev, D3DFVF_XYZ | D3DFVF_TEX1);
    gfx_set_stream_source(dev, 0, small, 0, 20);
    for (uint32_t mip : {D3DTEXF_NONE, D3DTEXF_POINT}) {
        SCOPED_TRACE(mip);
        gfx_set_sampler_state(dev, 0, D3DSAMP_MIPFILTER, mip);
        gfx_clear(dev, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        ASSERT_EQ(gfx_draw_primitive(dev, D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
        EXPECT_EQ(read_target(dev).at(1, 1), levelColor[mip == D3DTEXF_NONE ? 0 : 1]);
    }
    gfx_set_texture(dev, 0, NULL);
    gfx_set_stream_source(dev, 0, NULL, 0, 0);
    gfx_release(small);
    gfx_release(tex);
}

}  // namespace
