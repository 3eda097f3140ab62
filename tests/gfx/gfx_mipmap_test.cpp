// Render targets made with AUTOGENMIPMAP: drawing into them must rebuild the
// smaller levels the device keeps, so a picture of the target shown smaller
// than its size samples what was drawn and not the black of fresh levels.
#include <epoxy/gl.h>

#include "platform/gfx/gfx_internal.h"
#include "tests/gfx/gfx_gl_fixture.h"

namespace {

class AutoMipTargetTest : public GlDeviceTest {
public:
    GfxTexture* target = NULL;
    GfxSurface* targetSurface = NULL;
    GfxSurface* back = NULL;
    GfxVertexBuffer* small = NULL;  // a 16x16 screen quad showing the whole texture

    void SetUp() override {
        GlDeviceTest::SetUp();
        ASSERT_EQ(gfx_create_texture(dev, 256, 256, 1, D3DUSAGE_RENDERTARGET | D3DUSAGE_AUTOGENMIPMAP,
                                     D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target),
                  D3D_OK);
        ASSERT_EQ(gfx_texture_get_surface_level(target, 0, &targetSurface), D3D_OK);
        ASSERT_EQ(gfx_get_render_target(dev, 0, &back), D3D_OK);
        OverlayVertex q[4] = {
            {-0.5f, -0.5f, 0, 0, 0}, {15.5f, -0.5f, 0, 1, 0}, {15.5f, 15.5f, 0, 1, 1}, {-0.5f, 15.5f, 0, 0, 1}};
        small = make_vb(dev, q, 4, D3DFVF_XYZ | D3DFVF_TEX1);
        overlay_state();
    }

    void TearDown() override {
        gfx_set_texture(dev, 0, NULL);
        gfx_set_stream_source(dev, 0, NULL, 0, 0);
        gfx_set_render_target(dev, 0, back);
        gfx_release(small);
        gfx_release(back);
        gfx_release(targetSurface);
        gfx_release(target);
        GlDeviceTest::TearDown();
    }

    // The left half of the target in one colour, the right half in another.
    void draw_halves(uint32_t left, uint32_t right) {
        ASSERT_EQ(gfx_set_render_target(dev, 0, targetSurface), D3D_OK);
        gfx_set_texture(dev, 0, NULL);
        stage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
        gfx_clear(dev, D3DCLEAR_TARGET, right, 1.0f, 0);
        // The overlay space is 640 wide whatever the target's size.
        ColorVertex q[4] = {{-0.5f, -0.5f, 0, left, 0, 0},
                            {319.5f, -0.5f, 0, left, 0, 0},
                            {319.5f, 479.5f, 0, left, 0, 0},
                            {-0.5f, 479.5f, 0, left, 0, 0}};
        GfxVertexBuffer* half = make_vb(dev, q, 4, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        gfx_set_fvf(dev, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        gfx_set_stream_source(dev, 0, half, 0, sizeof(ColorVertex));
        ASSERT_EQ(gfx_draw_primitive(dev, D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
        gfx_set_stream_source(dev, 0, NULL, 0, 0);
        gfx_release(half);
    }

    // The target shown at 16x16 (level 4 of its chain) with trilinear filtering.
    Pixels show_small(uint32_t mipFilter = D3DTEXF_LINEAR) {
        gfx_set_render_target(dev, 0, back);
        gfx_set_texture(dev, 0, target);
        gfx_set_sampler_state(dev, 0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        gfx_set_sampler_state(dev, 0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        gfx_set_sampler_state(dev, 0, D3DSAMP_MIPFILTER, mipFilter);
        stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
        gfx_clear(dev, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
        gfx_set_fvf(dev, D3DFVF_XYZ | D3DFVF_TEX1);
        gfx_set_stream_source(dev, 0, small, 0, 20);
        EXPECT_EQ(gfx_draw_primitive(dev, D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
        gfx_set_texture(dev, 0, NULL);
        return read_target(dev);
    }
};

TEST_F(AutoMipTargetTest, MinifiedTargetShowsWhatWasDrawnIntoIt) {
    // The caller sees one level, as on Direct3D.
    EXPECT_EQ(gfx_texture_get_level_count(target), 1u);

    draw_halves(0xFF00FF00u, 0xFF0000FFu);
    Pixels px = show_small();
    EXPECT_TRUE(color_near(px.at(4, 8), 0xFF00FF00u, 2));
    EXPECT_TRUE(color_near(px.at(11, 8), 0xFF0000FFu, 2));

    // Drawn again: the levels follow the new contents, not the first ones.
    draw_halves(0xFFFF0000u, 0xFFFFFF00u);
    px = show_small();
    EXPECT_TRUE(color_near(px.at(4, 8), 0xFFFF0000u, 2));
    EXPECT_TRUE(color_near(px.at(11, 8), 0xFFFFFF00u, 2));
    // Shown twice without drawing in between: still the same.
    px = show_small(D3DTEXF_POINT);
    EXPECT_TRUE(color_near(px.at(4, 8), 0xFFFF0000u, 2));
    EXPECT_TRUE(color_near(px.at(11, 8), 0xFFFFFF00u, 2));
}

// Made on request: a smaller level read straight from the texture (no sampling that
// would rebuild it) holds what level 0 shows only once asked for.
TEST_F(AutoMipTargetTest, GeneratingTheLevelsMakesThemFromLevelZeroNow) {
    draw_halves(0xFF00FF00u, 0xFF00FF00u);
    show_small();  // levels made from the green picture
    draw_halves(0xFF0000FFu, 0xFF0000FFu);
    const auto level4_pixel = [&]() {
        std::vector<uint8_t> bgra(16 * 16 * 4);
        EXPECT_EQ(dev->backend->texture_download(dev, target, 4, bgra.data()), D3D_OK);
        return (uint32_t)bgra[0] | (uint32_t)bgra[1] << 8 | (uint32_t)bgra[2] << 16 | 0xFF000000u;
    };
    EXPECT_TRUE(color_near(level4_pixel(), 0xFF00FF00u, 2));  // stale until sampled or asked
    ASSERT_EQ(gfx_texture_generate_mip_sub_levels(target), D3D_OK);
    EXPECT_TRUE(color_near(level4_pixel(), 0xFF0000FFu, 2));
    // Asked again with nothing drawn in between, and for a texture without its own levels.
    ASSERT_EQ(gfx_texture_generate_mip_sub_levels(target), D3D_OK);
    EXPECT_TRUE(color_near(level4_pixel(), 0xFF0000FFu, 2));
    GfxTexture* plain = make_solid_texture(dev, 4, 4, D3DFMT_X8R8G8B8, 0xFF102030u);
    EXPECT_EQ(gfx_texture_generate_mip_sub_levels(plain), D3D_OK);
    EXPECT_EQ(gfx_texture_generate_mip_sub_levels(NULL), D3DERR_INVALIDCALL);
    gfx_release(plain);
}

// The device makes the levels with a draw of its own; they must be GL's own, byte for
// byte, on a picture where every texel differs from its neighbours. (GL's generation is
// called directly here for the reference.) Without alpha only the colour is compared:
// the stored alpha of such a texture is never read.
TEST_F(GlDeviceTest, LevelsMadeByTheDeviceAreGlsOwn) {
    for (uint32_t format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}) {
        SCOPED_TRACE(format);
        GfxTexture* target = NULL;
        ASSERT_EQ(gfx_create_texture(dev, 64, 32, 1, D3DUSAGE_RENDERTARGET | D3DUSAGE_AUTOGENMIPMAP, format,
                                     D3DPOOL_DEFAULT, &target),
                  D3D_OK);
        GfxSurface* level0 = NULL;
        GfxSurface* back = NULL;
        ASSERT_EQ(gfx_texture_get_surface_level(target, 0, &level0), D3D_OK);
        ASSERT_EQ(gfx_get_render_target(dev, 0, &back), D3D_OK);
        gfx_set_render_target(dev, 0, level0);
        draw_noise(64, 32, 12345);
        gfx_set_render_target(dev, 0, back);

        const auto levels = [&]() {
            std::vector<uint8_t> all;
            for (uint32_t level = 1, w = 32, h = 16; level <= 6; level++, w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1) {
                std::vector<uint8_t> bgra((size_t)w * h * 4);
                EXPECT_EQ(dev->backend->texture_download(dev, target, level, bgra.data()), D3D_OK);
                if (format == D3DFMT_X8R8G8B8)
                    for (size_t i = 3; i < bgra.size(); i += 4) bgra[i] = 0;
                all.insert(all.end(), bgra.begin(), bgra.end());
            }
            return all;
        };
        ASSERT_EQ(gfx_texture_generate_mip_sub_levels(target), D3D_OK);
        const std::vector<uint8_t> ours = levels();
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, target->glTexture);
        glGenerateMipmap(GL_TEXTURE_2D);
        const std::vector<uint8_t> gls = levels();
        glBindTexture(GL_TEXTURE_2D, 0);
        size_t differing = 0;
        for (size_t i = 0; i < ours.size(); i++) differing += ours[i] != gls[i];
        EXPECT_EQ(differing, 0u) << "of " << ours.size() << " bytes";
        // Not trivially equal: the smaller levels hold the noise's averages, not black.
        size_t nonzero = 0;
        for (uint8_t b : ours) nonzero += b != 0;
        EXPECT_GT(nonzero, ours.size() / 2);
        gfx_release(back);
        gfx_release(level0);
        gfx_release(target);
    }
}

TEST_F(AutoMipTargetTest, ClearingTheTargetAlsoRefreshesItsLevels) {
    draw_halves(0xFF00FF00u, 0xFF0000FFu);
    show_small();
    ASSERT_EQ(gfx_set_render_target(dev, 0, targetSurface), D3D_OK);
    gfx_clear(dev, D3DCLEAR_TARGET, 0xFF204060u, 1.0f, 0);
    const Pixels px = show_small();
    EXPECT_TRUE(color_near(px.at(4, 8), 0xFF204060u, 2));
    EXPECT_TRUE(color_near(px.at(11, 8), 0xFF204060u, 2));
}

// The show's own case: a target sampled on a second stage, while a picture
// sits on the first.
TEST_F(AutoMipTargetTest, TargetOnALaterStageIsRefreshedToo) {
    draw_halves(0xFF00FF00u, 0xFF00FF00u);
    GfxTexture* white = make_solid_texture(dev, 4, 4, D3DFMT_X8R8G8B8, 0xFFFFFFFFu);
    gfx_set_render_target(dev, 0, back);
    gfx_set_texture(dev, 0, white);
    gfx_set_texture(dev, 1, target);
    for (uint32_t s = 0; s < 2; ++s) {
        gfx_set_sampler_state(dev, s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        gfx_set_sampler_state(dev, s, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        gfx_set_texture_stage_state(dev, s, D3DTSS_TEXCOORDINDEX, 0);
    }
    stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
    stage(1, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT);
    gfx_clear(dev, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    gfx_set_fvf(dev, D3DFVF_XYZ | D3DFVF_TEX1);
    gfx_set_stream_source(dev, 0, small, 0, 20);
    ASSERT_EQ(gfx_draw_primitive(dev, D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
    EXPECT_TRUE(color_near(read_target(dev).at(8, 8), 0xFF00FF00u, 2));
    gfx_set_texture(dev, 1, NULL);
    stage(1, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT);
    gfx_set_texture(dev, 0, NULL);
    gfx_release(white);
}

}  // namespace
