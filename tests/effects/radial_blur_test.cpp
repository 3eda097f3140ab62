// The radial blur: its targets, the layer matrices, the sixteen draws of a call
// and what they leave set (null device), and the glow it renders (offscreen GL
// device) against a model of the passes computed here.
#include "effects/radial_blur.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <functional>
#include <vector>

#include "effects/overlay.h"
#include "platform/gfx/gfx_null.h"
#include "render/texture_table.h"
#include "scene/math3d.h"
#include "tests/render/test_gfx.h"

namespace {

int32_t handle_of(const char* name) {
    const TextureTable* table = texture_table_state();
    for (int32_t i = 0; i < table->count; ++i)
        if (strcmp(table->entries[i].name, name) == 0) return i;
    return -1;
}

// Where a layer sends the texture coordinate (u, v): about the centre, v
// squeezed by 0.75, turned by turn, zoomed by zoom (v by zoom x 1.3333334).
void layer_map(double centreU, double centreV, double zoom, double turn, double u, double v, double* outU,
               double* outV) {
    const double cu = centreU + 0.5, cv = centreV + 0.5;
    const double x = u - cu, y = (v - cv) * 0.75;
    const double xr = x * cos(turn) - y * sin(turn), yr = x * sin(turn) + y * cos(turn);
    *outU = xr * zoom + cu;
    *outV = yr * zoom * 1.3333334 + cv;
}

// (s, t, 1) through a matrix for two-component coordinates.
void apply(const Matrix4& m, double u, double v, double* outU, double* outV) {
    *outU = u * m.m[0] + v * m.m[4] + m.m[8];
    *outV = u * m.m[1] + v * m.m[5] + m.m[9];
}

// ---- layer matrices -----------------------------------------------------------------

TEST(RadialBlurLayer, ZoomAndTurnAboutTheCentre) {
    Matrix4 m;
    radial_blur_layer_matrix(&m, 0.0f, 0.0f, 1.0f, 0.0f);
    Matrix4 identity;
    matrix_identity(&identity);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i], identity.m[i], 1e-6) << i;

    const struct {
        float centreU, centreV, zoom, turn;
    } cases[] = {{0.0f, 0.0f, 0.9f, 0.0f}, {0.1f, -0.2f, 0.75f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.6f},
                 {0.1f, -0.2f, 0.8f, -1.1f}, {-0.3f, 0.25f, 0.6315f, 2.5f}};
    const double points[][2] = {{0.0, 0.0}, {1.0, 0.0}, {0.3, 0.9}, {0.5, 0.5}, {-0.4, 1.7}};
    for (const auto& c : cases) {
        radial_blur_layer_matrix(&m, c.centreU, c.centreV, c.zoom, c.turn);
        // Rows 2 and 3 hold no perspective for two-component coordinates.
        EXPECT_EQ(m.m[10], 1.0f);
        EXPECT_EQ(m.m[11], 0.0f);
        for (const auto& p : points) {
            double u, v, wantU, wantV;
            apply(m, p[0], p[1], &u, &v);
            layer_map(c.centreU, c.centreV, c.zoom, c.turn, p[0], p[1], &wantU, &wantV);
            EXPECT_NEAR(u, wantU, 1e-5) << c.zoom << " " << c.turn;
            EXPECT_NEAR(v, wantV, 1e-5) << c.zoom << " " << c.turn;
        }
        // The turn is circular once v is shown 0.75 times as tall as u is wide:
        // a point's distance from the centre on a 4:3 screen scales by the zoom.
        const double cu = c.centreU + 0.5, cv = c.centreV + 0.5;
        for (const auto& p : points) {
            double u, v;
            apply(m, p[0], p[1], &u, &v);
            const double before = hypot(p[0] - cu, 0.75 * (p[1] - cv));
            const double after = hypot(u - cu, 0.75 * (v - cv));
            EXPECT_NEAR(after, c.zoom * before, 1e-5);
        }
    }
}

// ---- a call on the null device ---------------------------------------------------------

class NullBlurTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(gfx_failed(gfx_device_create_null(640, 480, D3DFMT_X8R8G8B8, &device)));
        ASSERT_TRUE(screen_effects_init(device));
        ASSERT_FALSE(gfx_failed(
            gfx_create_texture(device, 256, 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &sourceTexture)));
        source = texture_register(device, "source.png", sourceTexture);
        for (int i = 0; i < 2; ++i) {
            char name[32];
            snprintf(name, sizeof name, "radialblur_rtt_dill%d.jpg", i);
            target[i] = texture_get(handle_of(name));
            ASSERT_NE(target[i], nullptr);
            ASSERT_FALSE(gfx_failed(gfx_texture_get_surface_level(target[i], 0, &targetSurface[i])));
        }
    }
    void TearDown() override {
        for (GfxSurface* s : targetSurface)
            if (s) gfx_release(s);
        screen_effects_release();
        texture_release_all();
        if (device) gfx_release(device);
        EXPECT_EQ(gfx_live_object_count(), 0);
    }

    GfxDevice* device = nullptr;
    GfxTexture* sourceTexture = nullptr;
    int32_t source = -1;
    GfxTexture* target[2] = {nullptr, nullptr};
    GfxSurface* targetSurface[2] = {nullptr, nullptr};
};

TEST_F(NullBlurTest, TargetsAreMadeAndEnteredUnderTheirNames) {
    const struct {
        const char* name;
        uint32_t size, format;
    } targets[] = {{"radialblur_rtt_dill0.jpg", 256, D3DFMT_X8R8G8B8},
                   {"radialblur_rtt_dill1.jpg", 256, D3DFMT_X8R8G8B8},
                   {"glowtexture.jpg", 128, D3DFMT_A8R8G8B8}};
    int32_t previous = -1;
    for (const auto& t : targets) {
        SCOPED_TRACE(t.name);
        const int32_t handle = handle_of(t.name);
        EXPECT_GT(handle, previous);  // in this order
        previous = handle;
        GfxTexture* texture = texture_get(handle);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(gfx_texture_get_level_count(texture), 1u);
        GfxSurfaceDesc desc;
        ASSERT_FALSE(gfx_failed(gfx_texture_get_level_desc(texture, 0, &desc)));
        EXPECT_EQ(desc.Width, t.size);
        EXPECT_EQ(desc.Height, t.size);
        EXPECT_EQ(desc.Format, t.format);
        EXPECT_EQ(desc.Usage, (uint32_t)D3DUSAGE_RENDERTARGET);
        EXPECT_EQ(desc.Pool, (uint32_t)D3DPOOL_DEFAULT);
    }
}

// Strength 0.4, additive: four passes of a base copy and three two-layer draws,
// ping-ponging between the targets, with the zooms of the worked numbers.
TEST_F(NullBlurTest, FourPassesWithTheWorkedLayersAndTheStateLeftAfter) {
    GfxTexture* elsewhere = nullptr;
    GfxSurface* elsewhereSurface = nullptr;
    ASSERT_FALSE(gfx_failed(
        gfx_create_texture(device, 64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &elsewhere)));
    gfx_texture_get_surface_level(elsewhere, 0, &elsewhereSurface);
    gfx_set_render_target(device, 0, elsewhereSurface);
    gfx_set_render_state(device, D3DRS_ALPHABLENDENABLE, TRUE);

    const int live = gfx_live_object_count();
    const uint64_t made = gfx_made_object_count();
    const uint32_t refs = gfx_add_ref(elsewhereSurface) - 1;
    gfx_release(elsewhereSurface);

    const int32_t result = radial_blur_apply(device, 0.0f, 0.0f, 0.4f, 0.0f, source, true);
    EXPECT_EQ(result, handle_of("radialblur_rtt_dill1.jpg"));
    EXPECT_EQ(gfx_live_object_count(), live);
    EXPECT_EQ(gfx_made_object_count(), made);
    EXPECT_EQ(gfx_add_ref(elsewhereSurface) - 1, refs);  // the kept reference was given back
    gfx_release(elsewhereSurface);

    int count = 0;
    const GfxNullDraw* d = gfx_null_draws(device, &count);
    ASSERT_EQ(count, 16);
    const double S[4] = {0.0125, 0.02125, 0.036125, 0.0614125};
    auto expect_zoom = [](const float* m, double zoom, const char* what) {
        // About the centre (0.5, 0.5) with no turn: diagonal zoom, offset 0.5 - 0.5 zoom.
        EXPECT_NEAR(m[0], zoom, 2e-6) << what;
        EXPECT_NEAR(m[5], zoom, 2e-6) << what;
        EXPECT_NEAR(m[1], 0.0, 1e-7) << what;
        EXPECT_NEAR(m[4], 0.0, 1e-7) << what;
        EXPECT_NEAR(m[8], 0.5 - 0.5 * zoom, 2e-6) << what;
        EXPECT_NEAR(m[9], 0.5 - 0.5 * zoom, 2e-6) << what;
    };
    for (int pass = 0; pass < 4; ++pass) {
        SCOPED_TRACE(pass);
        GfxTexture* reads = pass == 0 ? sourceTexture : target[(pass + 1) % 2];
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            const GfxNullDraw& draw = d[4 * pass + k];
            const GfxState& s = draw.state;
            EXPECT_EQ(draw.renderTarget, targetSurface[pass % 2]);
            EXPECT_EQ(draw.draw.primitiveType, (uint32_t)D3DPT_TRIANGLEFAN);
            EXPECT_EQ(draw.draw.primitiveCount, 2u);
            EXPECT_EQ(s.streamBuffer, overlay_quad());
            EXPECT_EQ(s.streamStride, 20u);
            EXPECT_EQ(s.fvf, (uint32_t)(D3DFVF_XYZ | D3DFVF_TEX1));
            EXPECT_EQ(s.viewport.Width, 256u);
            EXPECT_EQ(s.texture[0], reads);
            EXPECT_EQ(s.texture[1], reads);
            EXPECT_EQ(s.renderState[D3DRS_ALPHABLENDENABLE], k == 0 ? (uint32_t)FALSE : (uint32_t)TRUE);
            EXPECT_EQ(s.renderState[D3DRS_TEXTUREFACTOR], 0x66FFFFFFu);  // 0.4 x 255 = 102
            EXPECT_EQ(s.renderState[D3DRS_SRCBLEND], (uint32_t)D3DBLEND_SRCALPHA);
            EXPECT_EQ(s.renderState[D3DRS_DESTBLEND], (uint32_t)D3DBLEND_ONE);
            EXPECT_EQ(s.renderState[D3DRS_ZENABLE], (uint32_t)FALSE);
            const uint32_t(*t)[GFX_STAGE_STATE_COUNT] = s.stageState;
            EXPECT_EQ(t[0][D3DTSS_COLOROP], (uint32_t)D3DTOP_MODULATE);
            EXPECT_EQ(t[0][D3DTSS_COLORARG1], (uint32_t)D3DTA_TEXTURE);
            EXPECT_EQ(t[0][D3DTSS_COLORARG2], (uint32_t)D3DTA_CURRENT);
            EXPECT_EQ(t[0][D3DTSS_ALPHAOP], (uint32_t)D3DTOP_MODULATE);
            EXPECT_EQ(t[0][D3DTSS_ALPHAARG1], (uint32_t)D3DTA_TFACTOR);
            EXPECT_EQ(t[1][D3DTSS_COLOROP], (uint32_t)D3DTOP_BLENDTEXTUREALPHA);
            EXPECT_EQ(t[1][D3DTSS_COLORARG1], (uint32_t)D3DTA_TEXTURE);
            EXPECT_EQ(t[1][D3DTSS_COLORARG2], (uint32_t)D3DTA_CURRENT);
            EXPECT_EQ(t[1][D3DTSS_ALPHAOP], (uint32_t)D3DTOP_SELECTARG1);
            EXPECT_EQ(t[1][D3DTSS_ALPHAARG1], (uint32_t)D3DTA_TFACTOR);
            for (int stage = 0; stage < 2; ++stage) {
                EXPECT_EQ(t[stage][D3DTSS_TEXCOORDINDEX], 0u);
                EXPECT_EQ(t[stage][D3DTSS_TEXTURETRANSFORMFLAGS], (uint32_t)D3DTTFF_COUNT2);
            }
            EXPECT_EQ(t[2][D3DTSS_COLOROP], (uint32_t)D3DTOP_DISABLE);

            const float* m0 = s.transform[GFX_XF_TEXTURE0];
            const float* m1 = s.transform[GFX_XF_TEXTURE0 + 1];
            if (k == 0) {
                expect_zoom(m1, 1.0, "base copy, stage 1");
                // Stage 0 keeps what it had: identity at first, then the
                // previous pass's last stage-0 layer, zoom 1 - 5S.
                expect_zoom(m0, pass == 0 ? 1.0 : 1.0 - 5.0 * S[pass - 1], "base copy, stage 0");
            } else {
                expect_zoom(m0, 1.0 - (2 * k - 1) * S[pass], "layer, stage 0");
                expect_zoom(m1, 1.0 - 2 * k * S[pass], "layer, stage 1");
            }
        }
    }
    // The last layer of the largest strength: 1 - 6 x 0.0614125.
    EXPECT_NEAR(d[15].state.transform[GFX_XF_TEXTURE0 + 1][0], 0.631525, 2e-6);

    // Afterwards: the target it found, transforms off, blending off, target 1 bound.
    GfxSurface* now = nullptr;
    gfx_get_render_target(device, 0, &now);
    EXPECT_EQ(now, elsewhereSurface);
    gfx_release(now);
    uint32_t value = 0;
    for (uint32_t stage = 0; stage < 2; ++stage) {
        gfx_get_texture_stage_state(device, stage, D3DTSS_TEXTURETRANSFORMFLAGS, &value);
        EXPECT_EQ(value, (uint32_t)D3DTTFF_DISABLE) << stage;
        GfxTexture* bound = nullptr;
        gfx_get_texture(device, stage, &bound);
        EXPECT_EQ(bound, target[1]) << stage;
        if (bound) gfx_release(bound);
    }
    gfx_get_render_state(device, D3DRS_ALPHABLENDENABLE, &value);
    EXPECT_EQ(value, (uint32_t)FALSE);

    gfx_release(elsewhereSurface);
    gfx_release(elsewhere);
}

TEST_F(NullBlurTest, TwistTurnsEachLayerAFurtherStep) {
    radial_blur_apply(device, 0.1f, -0.2f, 0.0f, 0.8f, source, false);
    int count = 0;
    const GfxNullDraw* d = gfx_null_draws(device, &count);
    ASSERT_EQ(count, 16);
    double R = 0.8 * 0.03125;
    for (int pass = 0; pass < 4; ++pass, R *= 1.7) {
        for (int k = 1; k < 4; ++k) {
            for (int stage = 0; stage < 2; ++stage) {
                const int step = 2 * k - 1 + stage;
                Matrix4 m;
                memcpy(m.m, d[4 * pass + k].state.transform[GFX_XF_TEXTURE0 + stage], sizeof m.m);
                double u, v, wantU, wantV;
                apply(m, 0.9, 0.3, &u, &v);
                layer_map(0.1, -0.2, 1.0, step * R, 0.9, 0.3, &wantU, &wantV);
                EXPECT_NEAR(u, wantU, 1e-5) << pass << " " << k << " " << stage;
                EXPECT_NEAR(v, wantV, 1e-5) << pass << " " << k << " " << stage;
            }
        }
    }
}

// The layers' opacity: the strength's byte when added, a fixed 0x66 when blended.
// The byte stays a byte whatever the strength.
TEST_F(NullBlurTest, BlendingOfTheLayers) {
    const struct {
        float strength;
        bool additive;
        uint32_t factor, destBlend;
    } cases[] = {{0.4f, true, 0x66FFFFFFu, D3DBLEND_ONE},       {0.5f, true, 0x7FFFFFFFu, D3DBLEND_ONE},
                 {0.0f, true, 0x00FFFFFFu, D3DBLEND_ONE},       {0.1f, false, 0x66FFFFFFu, D3DBLEND_INVSRCALPHA},
                 {1.5f, true, 0xFFFFFFFFu, D3DBLEND_ONE},       {-0.5f, true, 0x00FFFFFFu, D3DBLEND_ONE}};
    int seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strength);
        radial_blur_apply(device, 0.0f, 0.0f, c.strength, 0.0f, source, c.additive);
        int count = 0;
        const GfxNullDraw* d = gfx_null_draws(device, &count);
        ASSERT_EQ(count, seen + 16);
        const GfxState& s = d[seen + 1].state;
        EXPECT_EQ(s.renderState[D3DRS_TEXTUREFACTOR], c.factor);
        EXPECT_EQ(s.renderState[D3DRS_SRCBLEND], (uint32_t)D3DBLEND_SRCALPHA);
        EXPECT_EQ(s.renderState[D3DRS_DESTBLEND], c.destBlend);
        seen = count;
    }
}

TEST(RadialBlurLifetime, NothingIsDrawnBeforeTheTargetsExist) {
    GfxDevice* device = nullptr;
    ASSERT_FALSE(gfx_failed(gfx_device_create_null(640, 480, D3DFMT_X8R8G8B8, &device)));
    EXPECT_EQ(radial_blur_apply(device, 0.0f, 0.0f, 0.4f, 0.0f, -1, true), -1);
    int count = -1;
    gfx_null_draws(device, &count);
    EXPECT_EQ(count, 0);
    gfx_release(device);
    EXPECT_EQ(gfx_live_object_count(), 0);
}

// Set-up runs out of resources at each of its steps: the overlay quad and state
// block, then each target's texture and level surface. Each gives false, and
// the release with the table's leaves nothing.
TEST(RadialBlurLifetime, EachResourceFailureMakesSetUpFail) {
    for (int successes = 0; successes <= 8; ++successes) {
        SCOPED_TRACE(successes);
        GfxDevice* device = nullptr;
        ASSERT_FALSE(gfx_failed(gfx_device_create_null(640, 480, D3DFMT_X8R8G8B8, &device)));
        gfx_debug_fail_resources_after(successes);
        EXPECT_EQ(screen_effects_init(device), successes == 8);
        gfx_debug_fail_resources_after(-1);
        // Only whole targets are entered: texture and surface, or nothing.
        EXPECT_EQ(texture_table_state()->count, successes > 2 ? (successes - 2) / 2 : 0);
        screen_effects_release();
        texture_release_all();
        gfx_release(device);
        EXPECT_EQ(gfx_live_object_count(), 0);
    }
}

// A name already in the table would keep its own texture: the blur's target
// would be drawn into but never shown, so set-up fails instead.
TEST(RadialBlurLifetime, ANameTakenByAnotherTextureMakesSetUpFail) {
    GfxDevice* device = nullptr;
    ASSERT_FALSE(gfx_failed(gfx_device_create_null(640, 480, D3DFMT_X8R8G8B8, &device)));
    GfxTexture* other = nullptr;
    ASSERT_FALSE(gfx_failed(gfx_create_texture(device, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &other)));
    ASSERT_EQ(texture_register(device, "radialblur_rtt_dill1.jpg", other), 0);
    EXPECT_FALSE(screen_effects_init(device));
    EXPECT_EQ(texture_get(handle_of("radialblur_rtt_dill1.jpg")), other);
    screen_effects_release();
    texture_release_all();
    gfx_release(device);
    EXPECT_EQ(gfx_live_object_count(), 0);
}

// ---- the glow on the offscreen device ------------------------------------------------------

// A picture of 0..255 values, R G B A per texel.
struct Picture {
    int size = 256;
    std::vector<double> rgba = std::vector<double>(256 * 256 * 4, 0.0);
    bool opaque = true;  // alpha reads 1 whatever is stored
    double* at(int x, int y) { return &rgba[(size_t(y) * 256 + size_t(x)) * 4]; }
    const double* at(int x, int y) const { return &rgba[(size_t(y) * 256 + size_t(x)) * 4]; }

    // Bilinear, wrapping, texel centres at (i + 0.5) / 256.
    void sample(double u, double v, double out[4]) const {
        const double x = u * 256.0 - 0.5, y = v * 256.0 - 0.5;
        const double fx = x - floor(x), fy = y - floor(y);
        const int x0 = int(floor(x)), y0 = int(floor(y));
        auto wrap = [](int i) { return ((i % 256) + 256) % 256; };
        for (int c = 0; c < 4; ++c) {
            const double a = at(wrap(x0), wrap(y0))[c], b = at(wrap(x0 + 1), wrap(y0))[c];
            const double e = at(wrap(x0), wrap(y0 + 1))[c], f = at(wrap(x0 + 1), wrap(y0 + 1))[c];
            out[c] = (a * (1 - fx) + b * fx) * (1 - fy) + (e * (1 - fx) + f * fx) * fy;
        }
        if (opaque) out[3] = 255.0;
    }
};

// The four passes worked out texel by texel: the quad's 640x480 space mapped onto
// a 256x256 target puts pixel i's centre on u = i / 256 + 0.5 / 640; stage 1's
// sample lies over stage 0's by its alpha; each draw lands rounded to 8 bits.
Picture model_blur(const Picture& source, float centreU, float centreV, float strength, float twist, bool additive) {
    Picture targets[2];
    const Picture* reads = &source;
    const double alpha = additive ? double(int(strength * 255.0f)) / 255.0 : 102.0 / 255.0;
    float S = strength * 0.03125f, R = twist * 0.03125f;
    float zoom0 = 1.0f, turn0 = 0.0f;  // stage 0 starts untransformed
    bool stage0Identity = true;
    auto draw = [&](Picture* dst, bool blend, float zoom1, float turn1) {
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                const double u = x / 256.0 + 0.5 / 640.0, v = y / 256.0 + 0.5 / 480.0;
                double u0 = u, v0 = v, u1, v1, t0[4], t1[4];
                if (!stage0Identity) layer_map(centreU, centreV, zoom0, turn0, u, v, &u0, &v0);
                layer_map(centreU, centreV, zoom1, turn1, u, v, &u1, &v1);
                reads->sample(u0, v0, t0);
                reads->sample(u1, v1, t1);
                double* d = dst->at(x, y);
                for (int c = 0; c < 3; ++c) {
                    const double colour = t1[c] * t1[3] / 255.0 + t0[c] * (1.0 - t1[3] / 255.0);
                    double out = colour;
                    if (blend) out = additive ? d[c] + colour * alpha : colour * alpha + d[c] * (1.0 - alpha);
                    d[c] = double(lround(fmin(fmax(out, 0.0), 255.0)));
                }
                d[3] = 255.0;
            }
    };
    for (int pass = 0; pass < 4; ++pass) {
        Picture* dst = &targets[pass % 2];
        draw(dst, false, 1.0f, 0.0f);
        float zoom = 1.0f - S, turn = R;
        for (int k = 0; k < 3; ++k) {
            zoom0 = zoom;
            turn0 = turn;
            stage0Identity = false;
            zoom -= S;
            turn += R;
            draw(dst, true, zoom, turn);
            zoom -= S;
            turn += R;
        }
        S *= 1.7f;
        R *= 1.7f;
        reads = dst;
    }
    return targets[1];
}

class BlurTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(gfx_failed(gfx_device_create_offscreen(640, 480, D3DFMT_X8R8G8B8, &device)));
        ASSERT_TRUE(screen_effects_init(device));
        // The show's frames filter linearly on every stage.
        for (uint32_t stage = 0; stage < 8; ++stage) {
            gfx_set_sampler_state(device, stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            gfx_set_sampler_state(device, stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        }
        gfx_clear(device, D3DCLEAR_TARGET, 0xFF102030u, 1.0f, 0);
    }
    void TearDown() override {
        screen_effects_release();
        texture_release_all();
        if (device) gfx_release(device);
        EXPECT_EQ(gfx_live_object_count(), 0);
    }

    int32_t source(const char* name, const Picture& picture) {
        GfxTexture* texture = nullptr;
        EXPECT_FALSE(gfx_failed(gfx_create_texture(device, 256, 256, 1, 0,
                                                   picture.opaque ? D3DFMT_X8R8G8B8 : D3DFMT_A8R8G8B8,
                                                   D3DPOOL_MANAGED, &texture)));
        GfxLockedRect locked;
        gfx_texture_lock_rect(texture, 0, &locked);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                uint8_t* p = static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + 4 * x;
                const double* c = picture.at(x, y);
                p[0] = uint8_t(c[2]);
                p[1] = uint8_t(c[1]);
                p[2] = uint8_t(c[0]);
                p[3] = uint8_t(c[3]);
            }
        gfx_texture_unlock_rect(texture, 0);
        return texture_register(device, name, texture);
    }

    Picture blur(int32_t handle, float centreU, float centreV, float strength, float twist, bool additive) {
        const int32_t result = radial_blur_apply(device, centreU, centreV, strength, twist, handle, additive);
        Picture out;
        GfxTexture* texture = texture_get(result);
        EXPECT_NE(texture, nullptr);
        if (!texture) return out;
        GfxSurface* surface = nullptr;
        gfx_texture_get_surface_level(texture, 0, &surface);
        std::vector<uint8_t> bgra(256 * 256 * 4);
        EXPECT_FALSE(gfx_failed(gfx_surface_read_pixels(surface, bgra.data())));
        gfx_release(surface);
        for (int i = 0; i < 256 * 256; ++i) {
            out.rgba[4 * i + 0] = bgra[4 * i + 2];
            out.rgba[4 * i + 1] = bgra[4 * i + 1];
            out.rgba[4 * i + 2] = bgra[4 * i + 0];
            out.rgba[4 * i + 3] = bgra[4 * i + 3];
        }
        return out;
    }

    GfxDevice* device = nullptr;
};

// Largest difference of any colour channel over the whole picture.
int max_difference(const Picture& a, const Picture& b, int* where = nullptr) {
    double worst = 0.0;
    for (int i = 0; i < 256 * 256; ++i)
        for (int c = 0; c < 3; ++c) {
            const double d = fabs(a.rgba[4 * i + c] - b.rgba[4 * i + c]);
            if (d > worst) {
                worst = d;
                if (where) *where = i;
            }
        }
    return int(lround(worst));
}

// Gentle waves that repeat across the texture, so that the wrapping of the
// samples at the edges changes nothing.
Picture waves(void) {
    Picture p;
    const double k = 2.0 * M_PI / 256.0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            double* c = p.at(x, y);
            c[0] = lround(128.0 + 40.0 * sin(k * x));
            c[1] = lround(128.0 + 40.0 * cos(k * y));
            c[2] = lround(128.0 + 30.0 * sin(k * (x + y)));
            c[3] = 255.0;
        }
    return p;
}

// At strength 0 every layer coincides with the base copy (and, added, adds
// nothing): the result is the source up to the filtering of four copies.
TEST_F(BlurTest, StrengthZeroGivesACopyOfTheSource) {
    const Picture source = waves();
    const int32_t handle = BlurTest::source("waves.png", source);
    for (bool additive : {true, false}) {
        SCOPED_TRACE(additive);
        const Picture out = blur(handle, 0.0f, 0.0f, 0.0f, 0.0f, additive);
        EXPECT_LE(max_difference(out, source), 3);
        EXPECT_LE(max_difference(out, model_blur(source, 0.0f, 0.0f, 0.0f, 0.0f, additive)), 2);
    }
    // The frame's own target is untouched.
    int width = 0, height = 0;
    const std::vector<uint8_t> frame = test_read_target(device, &width, &height);
    EXPECT_EQ(width, 640);
    const Rgba corner = test_pixel(frame, width, 5, 5);
    EXPECT_EQ(corner.r, 0x10);
    EXPECT_EQ(corner.b, 0x30);
}

// A bright disc on black, blurred at strength 0.4: the layers, each zoomed in
// further, spread it into a halo that is brightest at the disc and fades
// outwards, texel for texel as the passes compute.
TEST_F(BlurTest, ACentredDotSpreadsIntoARadialStreak) {
    Picture dot;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const double r = hypot(x + 0.5 - 128.0, y + 0.5 - 128.0);
            double* c = dot.at(x, y);
            c[0] = c[1] = c[2] = r < 12.0 ? 255.0 : 0.0;
            c[3] = 255.0;
        }
    const Picture out = blur(source("dot.png", dot), 0.0f, 0.0f, 0.4f, 0.0f, true);
    const Picture want = model_blur(dot, 0.0f, 0.0f, 0.4f, 0.0f, true);
    int where = 0;
    EXPECT_LE(max_difference(out, want, &where), 4) << "at " << where % 256 << "," << where / 256;

    // Along each axis outwards from the centre: full inside the disc, then
    // falling without rising again, down to black well outside it.
    const int dirs[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const auto& dir : dirs) {
        double previous = 256.0;
        int lit = 0;
        for (int r = 0; r < 100; ++r) {
            const double v = out.at(127 + dir[0] * r, 127 + dir[1] * r)[0];
            EXPECT_LE(v, previous + 2.0) << "radius " << r;
            previous = v;
            if (v > 0.0) lit = r;
        }
        EXPECT_EQ(out.at(127 + dir[0] * 4, 127 + dir[1] * 4)[0], 255.0);
        EXPECT_GT(lit, 16);  // beyond the disc itself
        EXPECT_LT(lit, 60);
    }
    // Between the disc and the halo's end the light fades over several texels:
    // a streak, not a larger disc.
    int partial = 0;
    for (int r = 12; r < 60; ++r) {
        const double v = out.at(127 + r, 127)[0];
        if (v > 10.0 && v < 245.0) ++partial;
    }
    EXPECT_GE(partial, 6);
}

// Strength 0, blended, with a twist: no zoom, so every layer only turns the
// dot about the centre. On a 4:3 screen the copies keep the dot's distance
// from the centre, sweeping an arc.
TEST_F(BlurTest, TwistTurnsTheStreakCircularlyOnAFourByThreeScreen) {
    Picture dot;
    const double dotU = 0.5 + 0.25, dotV = 0.5;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const double r = hypot(x + 0.5 - dotU * 256, y + 0.5 - dotV * 256);
            double* c = dot.at(x, y);
            c[0] = c[1] = c[2] = r < 5.0 ? 255.0 : 0.0;
            c[3] = 255.0;
        }
    const Picture out = blur(source("dot.png", dot), 0.0f, 0.0f, 0.0f, 1.0f, false);
    const Picture want = model_blur(dot, 0.0f, 0.0f, 0.0f, 1.0f, false);
    int where = 0;
    EXPECT_LE(max_difference(out, want, &where), 4) << "at " << where % 256 << "," << where / 256;

    // Every lit texel lies on the circle of the dot's screen distance, and the
    // arc reaches far round from the dot.
    const double radius = 0.25;
    double widest = 0.0;
    int lit = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            if (out.at(x, y)[0] < 16.0) continue;
            ++lit;
            const double du = (x + 0.5) / 256.0 - 0.5, dv = (y + 0.5) / 256.0 - 0.5;
            const double screen = hypot(du, 0.75 * dv);
            EXPECT_NEAR(screen, radius, 7.0 / 256.0) << x << "," << y;
            widest = fmax(widest, fabs(atan2(0.75 * dv, du)));
        }
    EXPECT_GT(lit, 100);
    EXPECT_GT(widest, 1.0);  // radians round from the dot
}

// A source with no alpha: stage 1's samples are see-through, so in the first
// pass the layers show stage 0's zooms instead; later passes read the opaque
// targets.
TEST_F(BlurTest, ASeeThroughSourceShowsTheFirstStagesLayers) {
    Picture dot;
    dot.opaque = false;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const double r = hypot(x + 0.5 - 128.0, y + 0.5 - 128.0);
            double* c = dot.at(x, y);
            c[0] = r < 20.0 ? 255.0 : 0.0;
            c[1] = r < 10.0 ? 255.0 : 0.0;
            c[2] = 60.0;
            c[3] = 0.0;
        }
    const Picture out = blur(source("clear.png", dot), 0.0f, 0.0f, 0.4f, 0.0f, true);
    const Picture want = model_blur(dot, 0.0f, 0.0f, 0.4f, 0.0f, true);
    int where = 0;
    EXPECT_LE(max_difference(out, want, &where), 4) << "at " << where % 256 << "," << where / 256;
    // Had stage 1's own zooms shown, the first pass would differ from the model.
    Picture opaqueDot = dot;
    opaqueDot.opaque = true;
    EXPECT_GT(max_difference(want, model_blur(opaqueDot, 0.0f, 0.0f, 0.4f, 0.0f, true)), 8);
}

}  // namespace
