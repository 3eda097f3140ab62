// The heart clouds: their placement from the fixed random sequence, the quads
// and draw calls the renderer makes (null device), and the sprites on screen
// (offscreen GL device).
#include "effects/particles.h"

#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "platform/gfx/gfx_null.h"
#include "render/texture_table.h"
#include "scene/math3d.h"
#include "tests/render/test_gfx.h"
#include "tests/render/test_png.h"

namespace {

// The generator written out from its definition: state x 214013 + 2531011
// modulo 2^32, output bits 16..30.
struct Lcg {
    uint64_t state = 1;
    int next() {
        state = (state * 214013u + 2531011u) % 4294967296u;
        return int((state / 65536u) % 32768u);
    }
};

// Centre plus d x spread x (1/32767 in single precision), formed in double and
// kept as a float.
float coordinate(float centre, int r, float spread) {
    const int d = r % 32767 - 16383;
    const double k = double(float(1.0 / 32767.0));
    return float(double(centre) + double(d) * double(spread) * k);
}

struct ParticleVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};

// ---- placement ------------------------------------------------------------------

TEST(ParticlePlacement, TheShowsTwoCloudsComeFromOutputs1To6000) {
    Lcg lcg;
    // The sequence the definition gives, as the C runtime's generator is known to start.
    const int first[5] = {lcg.next(), lcg.next(), lcg.next(), lcg.next(), lcg.next()};
    EXPECT_EQ(first[0], 41);
    EXPECT_EQ(first[1], 18467);
    EXPECT_EQ(first[2], 6334);
    EXPECT_EQ(first[3], 26500);
    EXPECT_EQ(first[4], 19169);

    particles_reset_random_for_tests();
    static Particle a[1000], b[1000];
    particles_init(a, 1000, Vector3{0.0f, 0.0f, 0.0f}, 100.0f);
    particles_init(b, 1000, Vector3{0.0f, 0.0f, 0.0f}, 500.0f);

    // The first particle of the dense cloud from outputs 1, 2, 3: d = 41 - 16383.
    EXPECT_NEAR(a[0].position.x, -16342.0 * 100.0 / 32767.0, 1e-4);
    EXPECT_NEAR(a[0].position.y, (18467.0 - 16383.0) * 100.0 / 32767.0, 1e-4);
    EXPECT_NEAR(a[0].position.z, (6334.0 - 16383.0) * 100.0 / 32767.0, 1e-4);

    Lcg check;
    int wrong = 0;
    for (int system = 0; system < 2; ++system) {
        const Particle* p = system ? b : a;
        const float spread = system ? 500.0f : 100.0f;
        for (int i = 0; i < 1000; ++i) {
            const int rx = check.next(), ry = check.next(), rz = check.next();
            const bool same = p[i].position.x == coordinate(0.0f, rx, spread) &&
                              p[i].position.y == coordinate(0.0f, ry, spread) &&
                              p[i].position.z == coordinate(0.0f, rz, spread) && p[i].size == 15.0f &&
                              p[i].opacity == 1.0f;
            if (!same && wrong++ < 5)
                ADD_FAILURE() << "system " << system << " particle " << i << " at " << p[i].position.x << ","
                              << p[i].position.y << "," << p[i].position.z;
            // Every offset stays inside the cube of edge spread.
            EXPECT_LE(fabsf(p[i].position.x), 0.5f * spread);
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(ParticlePlacement, CentreSpreadAndCount) {
    const Vector3 centre = {12.5f, -7.25f, 300.0f};
    static Particle p[64];

    // Spread 0: every particle exactly at the centre.
    particles_init(p, 64, centre, 0.0f);
    for (const Particle& q : p) {
        EXPECT_EQ(q.position.x, centre.x);
        EXPECT_EQ(q.position.y, centre.y);
        EXPECT_EQ(q.position.z, centre.z);
    }

    // Around a centre away from the origin, continuing one sequence; a count of
    // 0 or below places nothing and draws no numbers.
    particles_reset_random_for_tests();
    Lcg check;
    for (int count : {0, -5}) {
        p[0].size = -1.0f;
        particles_init(p, count, centre, 50.0f);
        EXPECT_EQ(p[0].size, -1.0f) << count;
    }
    particles_init(p, 64, centre, 50.0f);
    for (const Particle& q : p) {
        const int rx = check.next(), ry = check.next(), rz = check.next();
        EXPECT_EQ(q.position.x, coordinate(centre.x, rx, 50.0f));
        EXPECT_EQ(q.position.y, coordinate(centre.y, ry, 50.0f));
        EXPECT_EQ(q.position.z, coordinate(centre.z, rz, 50.0f));
    }
}

// The generator's largest output, 32767, wraps to d = -16383: the first time
// it comes is output 38724, the z of particle 12907.
TEST(ParticlePlacement, TheLargestOutputGivesTheFarthestNegativeOffset) {
    static Particle p[13000];
    particles_reset_random_for_tests();
    particles_init(p, 13000, Vector3{0.0f, 0.0f, 0.0f}, 100.0f);
    Lcg check;
    int output = 0;
    for (int i = 0; i < 13000; ++i) {
        const int r[3] = {check.next(), check.next(), check.next()};
        for (int k = 0; k < 3; ++k) {
            ++output;
            if (r[k] == 32767) {
                EXPECT_EQ(output, 38724);
            }
        }
        ASSERT_EQ(p[i].position.x, coordinate(0.0f, r[0], 100.0f)) << i;
        ASSERT_EQ(p[i].position.y, coordinate(0.0f, r[1], 100.0f)) << i;
        ASSERT_EQ(p[i].position.z, coordinate(0.0f, r[2], 100.0f)) << i;
    }
    EXPECT_NEAR(p[12907].position.z, -16383.0 * 100.0 / 32767.0, 1e-4);
}

// ---- renderer on the null device ----------------------------------------------------

class NullParticlesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(gfx_failed(gfx_device_create_null(640, 480, D3DFMT_X8R8G8B8, &device)));
        ASSERT_EQ(particle_renderer_create(device), 1);
        GfxTexture* texture = test_texture_from_image(device, test_image_solid(8, 8, 255, 255, 255, 255, true),
                                                      D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
        ASSERT_NE(texture, nullptr);
        sprite = texture_register(device, "sprite.png", texture);
        spriteTexture = texture;
    }
    void TearDown() override {
        particle_renderer_release();
        particle_renderer_release();  // a second release finds nothing
        texture_release_all();
        if (device) gfx_release(device);
        EXPECT_EQ(gfx_live_object_count(), 0);
    }

    const GfxNullDraw* draws(int* count) { return gfx_null_draws(device, count); }

    // The vertex buffer's contents as the renderer left them.
    std::vector<ParticleVertex> vertices(GfxVertexBuffer* vb) {
        void* data = nullptr;
        EXPECT_FALSE(gfx_failed(gfx_vertex_buffer_lock(vb, 0, 0, &data, 0)));
        const ParticleVertex* v = static_cast<const ParticleVertex*>(data);
        std::vector<ParticleVertex> copy(v, v + vb->buffer.length / sizeof(ParticleVertex));
        gfx_vertex_buffer_unlock(vb);
        return copy;
    }

    GfxDevice* device = nullptr;
    GfxTexture* spriteTexture = nullptr;
    int32_t sprite = -1;
};

TEST_F(NullParticlesTest, BuffersHoldFourThousandQuadsWithTheirTriangles) {
    Particle one = {{0.0f, 0.0f, 0.0f}, 15.0f, 1.0f};
    particles_draw(device, &one, 1, sprite);
    int count = 0;
    const GfxNullDraw* d = draws(&count);
    ASSERT_EQ(count, 1);
    GfxVertexBuffer* vb = d[0].state.streamBuffer;
    GfxIndexBuffer* ib = d[0].state.indices;
    ASSERT_NE(vb, nullptr);
    ASSERT_NE(ib, nullptr);
    EXPECT_EQ(vb->buffer.length, 393216u);
    EXPECT_EQ(vb->buffer.usage, (uint32_t)D3DUSAGE_DYNAMIC);
    EXPECT_EQ(vb->buffer.pool, (uint32_t)D3DPOOL_DEFAULT);
    EXPECT_EQ(vb->fvf, (uint32_t)(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1));
    EXPECT_EQ(ib->buffer.length, 49152u);
    EXPECT_EQ(ib->buffer.pool, (uint32_t)D3DPOOL_MANAGED);
    EXPECT_EQ(ib->format, (uint32_t)D3DFMT_INDEX16);

    void* data = nullptr;
    ASSERT_FALSE(gfx_failed(gfx_index_buffer_lock(ib, 0, 0, &data, 0)));
    const uint16_t* index = static_cast<const uint16_t*>(data);
    int wrong = 0;
    for (int q = 0; q < 4096; ++q) {
        const int b = 4 * q;
        const int want[6] = {b, b + 1, b + 3, b + 1, b + 2, b + 3};
        for (int i = 0; i < 6; ++i)
            if (index[6 * q + i] != want[i] && wrong++ < 5) ADD_FAILURE() << "quad " << q << " index " << i;
    }
    EXPECT_EQ(wrong, 0);
    gfx_index_buffer_unlock(ib);
}

// Whatever state the device was in, the draw sets its own; count 0 stops there.
TEST_F(NullParticlesTest, CountZeroSetsTheStateAndDrawsNothing) {
    Matrix4 world;
    matrix_translation(&world, 1.0f, 2.0f, 3.0f);
    gfx_set_transform(device, D3DTS_WORLD, world.m);
    gfx_set_render_state(device, D3DRS_CULLMODE, D3DCULL_CW);
    gfx_set_render_state(device, D3DRS_LIGHTING, TRUE);
    gfx_set_render_state(device, D3DRS_ZENABLE, FALSE);
    gfx_set_render_state(device, D3DRS_ZWRITEENABLE, TRUE);
    gfx_set_render_state(device, D3DRS_TEXTUREFACTOR, 0x10203040u);
    gfx_set_render_state(device, D3DRS_SRCBLEND, D3DBLEND_ONE);
    gfx_set_render_state(device, D3DRS_DESTBLEND, D3DBLEND_ONE);
    gfx_set_render_state(device, D3DRS_ALPHABLENDENABLE, FALSE);
    for (uint32_t stage = 0; stage < 8; ++stage) {
        gfx_set_texture(device, stage, spriteTexture);
        gfx_set_texture_stage_state(device, stage, D3DTSS_COLOROP, D3DTOP_ADD);
        gfx_set_texture_stage_state(device, stage, D3DTSS_ALPHAOP, D3DTOP_ADD);
        gfx_set_texture_stage_state(device, stage, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        gfx_set_texture_stage_state(device, stage, D3DTSS_COLORARG2, D3DTA_TFACTOR);
        gfx_set_texture_stage_state(device, stage, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        gfx_set_texture_stage_state(device, stage, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        gfx_set_texture_stage_state(device, stage, D3DTSS_TEXCOORDINDEX, 3);
    }
    Particle one = {{0.0f, 0.0f, 0.0f}, 15.0f, 1.0f};
    particles_draw(device, &one, 0, sprite);
    int count = -1;
    draws(&count);
    EXPECT_EQ(count, 0);

    auto rs = [&](uint32_t state) {
        uint32_t v = 0;
        gfx_get_render_state(device, state, &v);
        return v;
    };
    auto tss = [&](uint32_t stage, uint32_t type) {
        uint32_t v = 0;
        gfx_get_texture_stage_state(device, stage, type, &v);
        return v;
    };
    float m[16];
    gfx_get_transform(device, D3DTS_WORLD, m);
    Matrix4 identity;
    matrix_identity(&identity);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], identity.m[i]) << i;
    EXPECT_EQ(rs(D3DRS_CULLMODE), (uint32_t)D3DCULL_NONE);
    EXPECT_EQ(rs(D3DRS_LIGHTING), (uint32_t)FALSE);
    EXPECT_EQ(rs(D3DRS_ZENABLE), (uint32_t)TRUE);
    EXPECT_EQ(rs(D3DRS_ZWRITEENABLE), (uint32_t)FALSE);
    EXPECT_EQ(rs(D3DRS_TEXTUREFACTOR), 0xFFFFFFFFu);
    EXPECT_EQ(rs(D3DRS_SRCBLEND), (uint32_t)D3DBLEND_SRCALPHA);
    EXPECT_EQ(rs(D3DRS_DESTBLEND), (uint32_t)D3DBLEND_INVSRCALPHA);
    EXPECT_EQ(rs(D3DRS_ALPHABLENDENABLE), (uint32_t)TRUE);

    GfxTexture* bound = nullptr;
    gfx_get_texture(device, 0, &bound);
    EXPECT_EQ(bound, spriteTexture);
    if (bound) gfx_release(bound);
    EXPECT_EQ(tss(0, D3DTSS_TEXCOORDINDEX), 0u);
    EXPECT_EQ(tss(0, D3DTSS_COLOROP), (uint32_t)D3DTOP_MODULATE);
    EXPECT_EQ(tss(0, D3DTSS_COLORARG1), (uint32_t)D3DTA_TEXTURE);
    EXPECT_EQ(tss(0, D3DTSS_COLORARG2), (uint32_t)D3DTA_CURRENT);
    EXPECT_EQ(tss(0, D3DTSS_ALPHAOP), (uint32_t)D3DTOP_MODULATE);
    EXPECT_EQ(tss(0, D3DTSS_ALPHAARG1), (uint32_t)D3DTA_TEXTURE);
    EXPECT_EQ(tss(0, D3DTSS_ALPHAARG2), (uint32_t)D3DTA_TFACTOR);
    for (uint32_t stage = 1; stage < 8; ++stage) {
        SCOPED_TRACE(stage);
        GfxTexture* t = nullptr;
        gfx_get_texture(device, stage, &t);
        EXPECT_EQ(t, nullptr);
        EXPECT_EQ(tss(stage, D3DTSS_COLOROP), (uint32_t)D3DTOP_DISABLE);
        EXPECT_EQ(tss(stage, D3DTSS_ALPHAOP), (uint32_t)D3DTOP_DISABLE);
        EXPECT_EQ(tss(stage, D3DTSS_COLORARG1), (uint32_t)D3DTA_TEXTURE);
        EXPECT_EQ(tss(stage, D3DTSS_COLORARG2), (uint32_t)D3DTA_CURRENT);
        EXPECT_EQ(tss(stage, D3DTSS_TEXCOORDINDEX), 0u);
    }
}

// A turned and moved camera: each quad's corners follow the view's first two
// columns in the order of the table, with the colour from the opacity.
TEST_F(NullParticlesTest, QuadsFaceTheCameraWithTheirCornersAndColours) {
    Matrix4 view;
    const double angle = 0.7;
    const double axis[3] = {1.0 / sqrt(14.0), 2.0 / sqrt(14.0), 3.0 / sqrt(14.0)};
    matrix_rotation_quaternion(&view, float(axis[0] * sin(angle / 2)), float(axis[1] * sin(angle / 2)),
                               float(axis[2] * sin(angle / 2)), float(cos(angle / 2)));
    matrix_set_row(&view, 3, 5.0f, -3.0f, 40.0f);
    gfx_set_transform(device, D3DTS_VIEW, view.m);

    const struct {
        float opacity;
        uint32_t alpha;
    } opacities[] = {{1.0f, 255}, {2.0f, 255}, {-1.0f, 0}, {0.5f, 127}, {0.999f, 254}, {0.0f, 0}, {NAN, 0}};
    const int n = sizeof opacities / sizeof opacities[0];
    Particle p[n];
    for (int i = 0; i < n; ++i)
        p[i] = Particle{{float(i) * 3.0f - 7.0f, 2.5f * float(i), -1.0f * float(i)}, 4.0f + float(i), opacities[i].opacity};
    particles_draw(device, p, n, sprite);

    int count = 0;
    const GfxNullDraw* d = draws(&count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(d[0].draw.primitiveType, (uint32_t)D3DPT_TRIANGLELIST);
    EXPECT_EQ(d[0].draw.indexed, 1);
    EXPECT_EQ(d[0].draw.first, 0u);
    EXPECT_EQ(d[0].draw.baseVertex, 0);
    EXPECT_EQ(d[0].draw.primitiveCount, uint32_t(2 * n));
    EXPECT_EQ(d[0].state.fvf, (uint32_t)(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1));
    EXPECT_EQ(d[0].state.streamStride, 24u);
    EXPECT_EQ(d[0].state.streamOffset, 0u);

    const std::vector<ParticleVertex> v = vertices(d[0].state.streamBuffer);
    // Right: column 0 of the view, up: column 1.
    const float R[3] = {view.m[0], view.m[4], view.m[8]};
    const float U[3] = {view.m[1], view.m[5], view.m[9]};
    const float sr[4] = {-1, 1, 1, -1}, su[4] = {-1, -1, 1, 1};
    const float us[4] = {0, 1, 1, 0}, vs[4] = {1, 1, 0, 0};
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        const float h = 0.5f * p[i].size;
        const float pos[3] = {p[i].position.x, p[i].position.y, p[i].position.z};
        for (int c = 0; c < 4; ++c) {
            const ParticleVertex& q = v[size_t(4 * i + c)];
            const float* got = &q.x;
            for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(got[k], pos[k] + h * (sr[c] * R[k] + su[c] * U[k])) << c;
            EXPECT_EQ(q.color, opacities[i].alpha << 24 | 0x00FFFFFFu) << c;
            EXPECT_EQ(q.u, us[c]);
            EXPECT_EQ(q.v, vs[c]);
        }
        // In camera space the quad is an upright square of edge size facing the camera.
        auto camera = [&](int c, int k) {
            const ParticleVertex& q = v[size_t(4 * i + c)];
            return q.x * view.m[k] + q.y * view.m[4 + k] + q.z * view.m[8 + k];
        };
        EXPECT_NEAR(camera(1, 0) - camera(0, 0), p[i].size, 1e-4);
        EXPECT_NEAR(camera(1, 1) - camera(0, 1), 0.0, 1e-4);
        EXPECT_NEAR(camera(3, 1) - camera(0, 1), p[i].size, 1e-4);
        EXPECT_NEAR(camera(2, 2) - camera(0, 2), 0.0, 1e-4);
    }
}

// 5000 particles: batches of 4096 and 904 quads, each written from the start of
// the buffer, so the second batch overwrites the first's leading quads only.
TEST_F(NullParticlesTest, MoreThanABatchDrawsInBatchesFromTheBufferStart) {
    static Particle p[5000];
    for (int i = 0; i < 5000; ++i) p[i] = Particle{{float(i), 0.0f, 0.0f}, 2.0f, 1.0f};
    particles_draw(device, p, 5000, sprite);
    int count = 0;
    const GfxNullDraw* d = draws(&count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(d[0].draw.primitiveCount, 8192u);
    EXPECT_EQ(d[1].draw.primitiveCount, 1808u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(d[i].draw.first, 0u);
        EXPECT_EQ(d[i].draw.baseVertex, 0);
        EXPECT_EQ(d[i].draw.elementCount, d[i].draw.primitiveCount * 3);
    }
    const std::vector<ParticleVertex> v = vertices(d[1].state.streamBuffer);
    ASSERT_EQ(v.size(), 16384u);
    // View identity: the corners sit at x - 1 and x + 1 of their particle.
    auto particle_at = [&](size_t quad) { return v[4 * quad].x + 1.0f; };
    EXPECT_EQ(particle_at(0), 4096.0f);
    EXPECT_EQ(particle_at(903), 4999.0f);
    EXPECT_EQ(particle_at(904), 904.0f);
    EXPECT_EQ(particle_at(4095), 4095.0f);
}

// Each batch writes only its own quads, from the buffer's start, with DISCARD: the
// lock covers 1000 quads for a cloud of 1000, and the draw reads what it wrote.
TEST_F(NullParticlesTest, EachBatchLocksOnlyItsQuadsWithDiscard) {
    static Particle p[1000];
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        for (int i = 0; i < 1000; ++i) p[i] = Particle{{float(1000 * frame + i), 0.0f, 0.0f}, 2.0f, 1.0f};
        particles_draw(device, p, 1000, sprite);
        int count = 0;
        const GfxNullDraw& last = draws(&count)[frame];
        ASSERT_EQ(count, frame + 1);
        EXPECT_EQ(last.draw.baseVertex, 0);
        EXPECT_EQ(last.draw.primitiveCount, 2000u);
        GfxVertexBuffer* vb = last.state.streamBuffer;
        EXPECT_EQ(vb->buffer.lockFlags, (uint32_t)D3DLOCK_DISCARD);
        EXPECT_EQ(vb->buffer.lockOffset, 0u);
        EXPECT_EQ(vb->buffer.lockSize, 4000u * 24u);
        // View identity: the corners sit at x - 1 and x + 1 of their particle.
        const std::vector<ParticleVertex> v = vertices(vb);
        EXPECT_EQ(v[0].x + 1.0f, float(1000 * frame));
        EXPECT_EQ(v[3997].x - 1.0f, float(1000 * frame + 999));  // the last quad's second corner
    }
}

// A lock that fails skips writing the batch, but the batch is still drawn with
// what the buffer held.
TEST_F(NullParticlesTest, AFailedLockStillDrawsWithThePreviousContents) {
    Particle first = {{10.0f, 0.0f, 0.0f}, 2.0f, 1.0f};
    particles_draw(device, &first, 1, sprite);
    int count = 0;
    GfxVertexBuffer* vb = draws(&count)[0].state.streamBuffer;
    void* data = nullptr;
    ASSERT_FALSE(gfx_failed(gfx_vertex_buffer_lock(vb, 0, 0, &data, 0)));  // held, so the renderer's lock fails
    Particle second = {{50.0f, 0.0f, 0.0f}, 2.0f, 1.0f};
    particles_draw(device, &second, 1, sprite);
    EXPECT_EQ(static_cast<const ParticleVertex*>(data)[0].x, 9.0f);
    gfx_vertex_buffer_unlock(vb);
    draws(&count);
    EXPECT_EQ(count, 2);
}

// Every resource the renderer makes can fail; whatever it made before stays
// until the release, which leaves nothing.
TEST(ParticleRendererFailure, EachResourceFailureGivesZeroAndReleasesCleanly) {
    for (int successes = 0; successes < 3; ++successes) {
        SCOPED_TRACE(successes);
        GfxDevice* device = nullptr;
        ASSERT_FALSE(gfx_failed(gfx_device_create_null(640, 480, D3DFMT_X8R8G8B8, &device)));
        gfx_debug_fail_resources_after(successes);
        EXPECT_EQ(particle_renderer_create(device), 0);
        gfx_debug_fail_resources_after(-1);
        // Not ready: drawing does nothing.
        Particle one = {{0.0f, 0.0f, 0.0f}, 15.0f, 1.0f};
        particles_draw(device, &one, 1, -1);
        int count = -1;
        gfx_null_draws(device, &count);
        EXPECT_EQ(count, 0);
        particle_renderer_release();
        gfx_release(device);
        EXPECT_EQ(gfx_live_object_count(), 0);
    }
}

// ---- sprites on screen ------------------------------------------------------------

const GfxColor kBackgroundColor = 0xFF285078;
const Rgba kBackground{40, 80, 120, 255};

class ScreenParticlesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(gfx_failed(gfx_device_create_offscreen(640, 480, D3DFMT_X8R8G8B8, &device)));
        ASSERT_EQ(particle_renderer_create(device), 1);
        // 90 degrees, 4:3: a camera-space point (x, y, z) lands at
        // (320 + 240 x / z, 240 - 240 y / z).
        matrix_perspective_fov(&projection, 90.0f, 640.0f / 480.0f, 1.0f, 1000.0f);
        gfx_set_transform(device, D3DTS_PROJECTION, projection.m);
        // Turned 0.5 radians about y, then moved 30 along the camera's z.
        matrix_rotation_quaternion(&view, 0.0f, sinf(0.25f), 0.0f, cosf(0.25f));
        matrix_set_row(&view, 3, 0.0f, 0.0f, 30.0f);
        gfx_set_transform(device, D3DTS_VIEW, view.m);
        gfx_clear(device, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackgroundColor, 1.0f, 0);
    }
    void TearDown() override {
        particle_renderer_release();
        texture_release_all();
        if (device) gfx_release(device);
        EXPECT_EQ(gfx_live_object_count(), 0);
    }

    // The world point that the camera sees at camera-space (x, y, z): the view's
    // rotation is orthonormal, so its inverse is its transpose.
    Vector3 world_at(double x, double y, double z) {
        const double c[3] = {x - view.m[12], y - view.m[13], z - view.m[14]};
        double w[3];
        for (int k = 0; k < 3; ++k) w[k] = c[0] * view.m[4 * k + 0] + c[1] * view.m[4 * k + 1] + c[2] * view.m[4 * k + 2];
        return Vector3{float(w[0]), float(w[1]), float(w[2])};
    }

    int32_t sprite(const char* name, const TestImage& image) {
        GfxTexture* texture = test_texture_from_image(device, image, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
        EXPECT_NE(texture, nullptr);
        return texture_register(device, name, texture);
    }

    std::vector<uint8_t> read() { return test_read_target(device, &width, &height); }

    GfxDevice* device = nullptr;
    Matrix4 projection;
    Matrix4 view;
    int width = 0;
    int height = 0;
};

void expect_pixel(const std::vector<uint8_t>& pixels, int width, int x, int y, Rgba want, int tolerance) {
    const Rgba got = test_pixel(pixels, width, x, y);
    EXPECT_NEAR(got.r, want.r, tolerance) << "at " << x << "," << y;
    EXPECT_NEAR(got.g, want.g, tolerance) << "at " << x << "," << y;
    EXPECT_NEAR(got.b, want.b, tolerance) << "at " << x << "," << y;
}

// A sprite with four coloured quarters at camera (20, 10, 100), size 20: its
// centre lands at (368, 216) and its half-edge is 240 x 10 / 100 = 24 pixels;
// the top-left quarter of the picture shows top left.
TEST_F(ScreenParticlesTest, ASpriteLandsUprightWhereTheProjectionPutsIt) {
    TestImage quarters = test_image_solid(8, 8, 0, 0, 0, 255, true);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            if (y < 4) quarters.set(x, y, x < 4 ? 255 : 0, x < 4 ? 0 : 255, 0);
            else quarters.set(x, y, x < 4 ? 0 : 255, x < 4 ? 0 : 255, 255);
        }
    const int32_t handle = sprite("quarters.png", quarters);
    Particle p = {world_at(20.0, 10.0, 100.0), 20.0f, 1.0f};
    gfx_begin_scene(device);
    particles_draw(device, &p, 1, handle);
    gfx_end_scene(device);
    const std::vector<uint8_t> pixels = read();

    const int cx = 368, cy = 216, half = 24;
    expect_pixel(pixels, width, cx - 12, cy - 12, Rgba{255, 0, 0, 255}, 0);    // top left: red
    expect_pixel(pixels, width, cx + 12, cy - 12, Rgba{0, 255, 0, 255}, 0);    // top right: green
    expect_pixel(pixels, width, cx - 12, cy + 12, Rgba{0, 0, 255, 255}, 0);    // bottom left: blue
    expect_pixel(pixels, width, cx + 12, cy + 12, Rgba{255, 255, 255, 255}, 0); // bottom right: white
    // The edges, a pixel and a half inside and outside.
    for (int edge : {-1, 1}) {
        expect_pixel(pixels, width, cx + edge * (half - 2), cy - 5, edge < 0 ? Rgba{255, 0, 0, 255} : Rgba{0, 255, 0, 255}, 0);
        expect_pixel(pixels, width, cx + edge * (half + 2), cy - 5, kBackground, 0);
        expect_pixel(pixels, width, cx - 5, cy + edge * (half - 2), edge < 0 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255}, 0);
        expect_pixel(pixels, width, cx - 5, cy + edge * (half + 2), kBackground, 0);
    }
}

// The sprite's own alpha blends it over the frame; the opacity reaches only the
// vertex alpha, which no stage reads.
TEST_F(ScreenParticlesTest, SpriteAlphaBlendsOverTheFrame) {
    const int32_t handle = sprite("half.png", test_image_solid(8, 8, 200, 100, 50, 128, true));
    Particle p[2] = {{world_at(-30.0, 0.0, 100.0), 20.0f, 1.0f}, {world_at(30.0, 0.0, 100.0), 20.0f, 0.25f}};
    gfx_begin_scene(device);
    particles_draw(device, p, 2, handle);
    gfx_end_scene(device);
    const std::vector<uint8_t> pixels = read();
    const double a = 128.0 / 255.0;
    const Rgba want{int(lround(200 * a + 40 * (1 - a))), int(lround(100 * a + 80 * (1 - a))),
                    int(lround(50 * a + 120 * (1 - a))), 255};
    expect_pixel(pixels, width, 320 - 72, 240, want, 1);
    expect_pixel(pixels, width, 320 + 72, 240, want, 1);
    expect_pixel(pixels, width, 320, 240, kBackground, 0);
}

// A surface drawn with depth writes hides the sprites behind it; the sprites
// themselves write no depth, so one drawn later behind another still shows.
TEST_F(ScreenParticlesTest, DepthTestHidesSpritesBehindASurfaceWithoutWritingDepth) {
    const int32_t red = sprite("red.png", test_image_solid(8, 8, 255, 0, 0, 255, true));
    const int32_t blue = sprite("blue.png", test_image_solid(8, 8, 0, 0, 255, 255, true));

    // A green wall over the left half of the screen at camera depth 50.
    struct WallVertex {
        float x, y, z;
        uint32_t color;
    };
    WallVertex wall[4];
    const double corners[4][2] = {{-200, 200}, {0, 200}, {0, -200}, {-200, -200}};
    for (int i = 0; i < 4; ++i) {
        const Vector3 w = world_at(corners[i][0], corners[i][1], 50.0);
        wall[i] = WallVertex{w.x, w.y, w.z, 0xFF00FF00u};
    }
    GfxVertexBuffer* vb = nullptr;
    ASSERT_FALSE(gfx_failed(gfx_create_vertex_buffer(device, sizeof wall, 0, D3DFVF_XYZ | D3DFVF_DIFFUSE,
                                                     D3DPOOL_MANAGED, &vb)));
    void* data = nullptr;
    gfx_vertex_buffer_lock(vb, 0, 0, &data, 0);
    memcpy(data, wall, sizeof wall);
    gfx_vertex_buffer_unlock(vb);

    gfx_begin_scene(device);
    Matrix4 identity;
    gfx_set_transform(device, D3DTS_WORLD, matrix_identity(&identity)->m);
    gfx_set_render_state(device, D3DRS_LIGHTING, FALSE);
    gfx_set_render_state(device, D3DRS_CULLMODE, D3DCULL_NONE);
    gfx_set_render_state(device, D3DRS_ZENABLE, TRUE);
    gfx_set_render_state(device, D3DRS_ZWRITEENABLE, TRUE);
    gfx_set_texture_stage_state(device, 0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    gfx_set_texture_stage_state(device, 0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    gfx_set_fvf(device, D3DFVF_XYZ | D3DFVF_DIFFUSE);
    gfx_set_stream_source(device, 0, vb, 0, sizeof(WallVertex));
    gfx_draw_primitive(device, D3DPT_TRIANGLEFAN, 0, 2);

    // Red in front at depth 60 on the right, blue behind it at depth 80 drawn
    // afterwards; on the left the same pair behind the wall.
    Particle front[2] = {{world_at(60.0, 0.0, 60.0), 30.0f, 1.0f}, {world_at(-60.0, 0.0, 60.0), 30.0f, 1.0f}};
    Particle back[2] = {{world_at(80.0, 0.0, 80.0), 40.0f, 1.0f}, {world_at(-80.0, 0.0, 80.0), 40.0f, 1.0f}};
    particles_draw(device, front, 2, red);
    particles_draw(device, back, 2, blue);
    gfx_end_scene(device);
    const std::vector<uint8_t> pixels = read();

    // (60, 0, 60) and (80, 0, 80) both land at x = 320 + 240 = 560.
    expect_pixel(pixels, width, 560, 240, Rgba{0, 0, 255, 255}, 0);
    expect_pixel(pixels, width, 80, 240, Rgba{0, 255, 0, 255}, 0);
    gfx_set_stream_source(device, 0, nullptr, 0, 0);
    gfx_release(vb);
}

}  // namespace
