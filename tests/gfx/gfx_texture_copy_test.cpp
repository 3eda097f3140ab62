// Textures whose texels the device keeps in video memory give up their memory
// copy once a draw has sampled what was written; a later Lock or read-back must
// still see exactly the bytes last written, and textures that keep their copy
// must keep it.
#include "platform/gfx/gfx_null.h"
#include "tests/gfx/gfx_gl_fixture.h"

namespace {

// keepsCopy is what levelData should show after a sampling draw. True means each level keeps its
// memory copy; false means the pointer becomes null.
struct CopyCase {
    uint32_t format, usage, pool;
    bool keepsCopy;
};

// 5x3 and 2x1: odd rows, so a one-byte format has no padded rows to hide behind.
const uint32_t kWidth = 5, kHeight = 3;

// Byte i of a level, wrapped to 8 bits. Level and salt shift the sequence so bytes from another
// level or an older write do not match: level 0, byte 1 is 38 with salt 0 and 45 with salt 1.
uint8_t pattern(uint32_t level, size_t i, uint32_t salt) { return (uint8_t)(i * 37 + level * 101 + salt * 7 + 1); }

class TextureCopyTest : public GlDeviceTest {
public:
    // Writes level_bytes bytes as one run without using lr.Pitch. An ASSERT failing here returns
    // from this helper only, not from the calling test.
    void write_level(GfxTexture* t, uint32_t level, uint32_t salt) {
        GfxLockedRect lr;
        ASSERT_EQ(gfx_texture_lock_rect(t, level, &lr), D3D_OK);
        uint8_t* p = (uint8_t*)lr.pBits;
        for (size_t i = 0; i < level_bytes(t, level); i++) p[i] = pattern(level, i, salt);
        ASSERT_EQ(gfx_texture_unlock_rect(t, level), D3D_OK);
    }

    // One draw that samples t: what was written goes to video memory.
    void sample(GfxTexture* t) {
        // The texture is unbound after the draw so later draws do not sample it.
        overlay_state();
        gfx_set_texture(dev, 0, t);
        draw_quad();
        gfx_set_texture(dev, 0, NULL);
    }

    static size_t level_bytes(GfxTexture* t, uint32_t level) {
        GfxSurfaceDesc d;
        gfx_texture_get_level_desc(t, level, &d);
        // Width times height times bytes per texel; at 4 bytes per texel the 5x3 level is 60
        // bytes.
        return (size_t)d.Width * d.Height * gfx_format_bytes(d.Format);
    }

    void expect_level(GfxTexture* t, uint32_t level, uint32_t salt) {
        GfxLockedRect lr;
        ASSERT_EQ(gfx_texture_lock_rect(t, level, &lr), D3D_OK);
        const uint8_t* p = (const uint8_t*)lr.pBits;
        size_t wrong = 0;
        // Counts every wrong byte rather than stopping at the first, so a failure shows how much
        // of the level differs.
        for (size_t i = 0; i < level_bytes(t, level); i++) wrong += p[i] != pattern(level, i, salt);
        EXPECT_EQ(wrong, 0u) << "level " << level;
        ASSERT_EQ(gfx_texture_unlock_rect(t, level), D3D_OK);
    }
};

TEST_F(TextureCopyTest, LockAfterUnlockSeesTheBytesWrittenWhetherOrNotTheCopyWasKept) {
    const CopyCase cases[] = {
        {D3DFMT_A8R8G8B8, 0, D3DPOOL_MANAGED, false}, {D3DFMT_X8R8G8B8, 0, D3DPOOL_DEFAULT, false},
        {D3DFMT_L8, 0, D3DPOOL_MANAGED, false},       {D3DFMT_A8, 0, D3DPOOL_MANAGED, false},
        {D3DFMT_X8R8G8B8, D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT, true},
        {D3DFMT_R5G6B5, 0, D3DPOOL_MANAGED, true},    {D3DFMT_A4R4G4B4, 0, D3DPOOL_MANAGED, true},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " usage " << c.usage << " pool " << c.pool);
        GfxTexture* t = NULL;
        ASSERT_EQ(gfx_create_texture(dev, kWidth, kHeight, 2, c.usage, c.format, c.pool, &t), D3D_OK);
        for (uint32_t l = 0; l < 2; l++) {
            // Until a draw samples them, the written texels live in memory only.
            EXPECT_NE(t->levelData[l], nullptr) << "after creation, level " << l;
            write_level(t, l, 0);
            EXPECT_NE(t->levelData[l], nullptr) << "after unlock, level " << l;
        }
        // After this first draw, levelData is non-null exactly for the cases that keep their copy.
        sample(t);
        for (uint32_t l = 0; l < 2; l++)
            EXPECT_EQ(t->levelData[l] != NULL, c.keepsCopy) << "after a draw, level " << l;
        // Whether or not the copy was dropped, a lock must return the bytes last written.
        expect_level(t, 0, 0);
        expect_level(t, 1, 0);
        // Drawn again before the rewrite, so the second write lands on a texture already in video
        // memory. Level 1 is not rewritten and must still hold salt 0.
        sample(t);
        // A second write replaces the first everywhere, the X byte included.
        write_level(t, 0, 1);
        sample(t);
        expect_level(t, 0, 1);
        expect_level(t, 1, 0);
        gfx_release(t);
    }
}

TEST_F(TextureCopyTest, ReadBackWithoutACopyConvertsFromVideoMemory) {
    GfxTexture* argb = NULL;
    GfxTexture* xrgb = NULL;
    GfxTexture* lum = NULL;
    GfxTexture* alpha = NULL;
    ASSERT_EQ(gfx_create_texture(dev, kWidth, kHeight, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &argb), D3D_OK);
    ASSERT_EQ(gfx_create_texture(dev, kWidth, kHeight, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &xrgb), D3D_OK);
    ASSERT_EQ(gfx_create_texture(dev, kWidth, kHeight, 1, 0, D3DFMT_L8, D3DPOOL_MANAGED, &lum), D3D_OK);
    ASSERT_EQ(gfx_create_texture(dev, kWidth, kHeight, 1, 0, D3DFMT_A8, D3DPOOL_MANAGED, &alpha), D3D_OK);
    GfxTexture* all[] = {argb, xrgb, lum, alpha};
    for (GfxTexture* t : all) {
        // Each texture is written with salt 2 and sampled once, so it drops its memory copy before
        // the read-back.
        write_level(t, 0, 2);
        sample(t);
    }

    const size_t n = kWidth * kHeight;
    std::vector<uint8_t> got(n * 4);
    GfxSurface* s = NULL;
    for (GfxTexture* t : all) {
        ASSERT_EQ(t->levelData[0], nullptr);
        ASSERT_EQ(gfx_texture_get_surface_level(t, 0, &s), D3D_OK);
        ASSERT_EQ(gfx_surface_read_pixels(s, got.data()), D3D_OK);
        gfx_release(s);
        for (size_t i = 0; i < n; i++) {
            uint8_t e[4];
            // Read-back is B, G, R, A. The 32-bit formats give back the bytes written, with the
            // X8R8G8B8 fourth byte read as 255. L8 repeats its byte in blue, green and red under
            // alpha 255, so texel 0 reads 15, 15, 15, 255. A8 is black with the byte as alpha.
            if (t == argb || t == xrgb) {
                for (int k = 0; k < 4; k++) e[k] = pattern(0, i * 4 + k, 2);
                if (t == xrgb) e[3] = 255;
            } else if (t == lum) {
                e[0] = e[1] = e[2] = pattern(0, i, 2);
                e[3] = 255;
            } else {
                e[0] = e[1] = e[2] = 0;
                e[3] = pattern(0, i, 2);
            }
            ASSERT_EQ(memcmp(&got[i * 4], e, 4), 0) << "texel " << i;
        }
        EXPECT_EQ(t->levelData[0], nullptr);  // reading back brings no copy back to stay
    }
    for (GfxTexture* t : all) gfx_release(t);
}

TEST_F(TextureCopyTest, FreshTextureReadsBackBlackAndSamplesWhatWasWritten) {
    GfxTexture* t = NULL;
    ASSERT_EQ(gfx_create_texture(dev, 4, 4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &t), D3D_OK);
    GfxLockedRect lr;
    ASSERT_EQ(gfx_texture_lock_rect(t, 0, &lr), D3D_OK);
    const uint8_t* p = (const uint8_t*)lr.pBits;
    size_t nonzero = 0;
    // A texture never written must lock as all zero bytes.
    for (size_t i = 0; i < 4 * 4 * 4; i++) nonzero += p[i] != 0;
    EXPECT_EQ(nonzero, 0u);
    EXPECT_EQ(gfx_texture_lock_rect(t, 0, &lr), D3DERR_INVALIDCALL);  // still one lock at a time
    for (int i = 0; i < 16; i++) ((uint32_t*)lr.pBits)[i] = 0x00336699u;  // X byte 0: must not show
    ASSERT_EQ(gfx_texture_unlock_rect(t, 0), D3D_OK);

    GfxSurface* back = NULL;
    ASSERT_EQ(gfx_get_render_target(dev, 0, &back), D3D_OK);
    std::vector<uint8_t> px(640 * 480 * 4);
    // The centre texel (320, 240) of the 640x480 target starts at byte (240 * 640 + 320) * 4 =
    // 615680. px is never resized, so mid stays valid across both reads.
    const uint8_t* mid = &px[(240 * 640 + 320) * 4];
    sample(t);
    EXPECT_EQ(t->levelData[0], nullptr);
    ASSERT_EQ(gfx_surface_read_pixels(back, px.data()), D3D_OK);
    // In B, G, R order the written 0x00336699 shows as 0x99, 0x66, 0x33.
    EXPECT_EQ(mid[0], 0x99);
    EXPECT_EQ(mid[1], 0x66);
    EXPECT_EQ(mid[2], 0x33);

    // Written again after it was drawn with: the next draw samples the new texels.
    ASSERT_EQ(gfx_texture_lock_rect(t, 0, &lr), D3D_OK);
    // A second colour, so the next draw can only pass by sampling the new texels.
    for (int i = 0; i < 16; i++) ((uint32_t*)lr.pBits)[i] = 0x00CC8844u;
    ASSERT_EQ(gfx_texture_unlock_rect(t, 0), D3D_OK);
    sample(t);
    ASSERT_EQ(gfx_surface_read_pixels(back, px.data()), D3D_OK);
    EXPECT_EQ(mid[0], 0x44);
    EXPECT_EQ(mid[1], 0x88);
    EXPECT_EQ(mid[2], 0xCC);
    gfx_release(back);
    gfx_release(t);
}

TEST(TextureCopyNullDeviceTest, BackendWithoutItsOwnTexelsKeepsTheCopy) {
    GfxDevice* dev = NULL;
    ASSERT_EQ(gfx_device_create_null(64, 64, D3DFMT_X8R8G8B8, &dev), D3D_OK);
    GfxTexture* t = NULL;
    ASSERT_EQ(gfx_create_texture(dev, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
    GfxLockedRect lr;
    ASSERT_EQ(gfx_texture_lock_rect(t, 0, &lr), D3D_OK);
    ((uint8_t*)lr.pBits)[5] = 77;
    ASSERT_EQ(gfx_texture_unlock_rect(t, 0), D3D_OK);
    // On the null device the copy stays after unlock, and the next lock returns the byte written.
    ASSERT_NE(t->levelData[0], nullptr);
    ASSERT_EQ(gfx_texture_lock_rect(t, 0, &lr), D3D_OK);
    EXPECT_EQ(((uint8_t*)lr.pBits)[5], 77);
    gfx_texture_unlock_rect(t, 0);
    gfx_release(t);
    // The device release must report 0, and no objects may stay live.
    EXPECT_EQ(gfx_release(dev), 0u);
    EXPECT_EQ(gfx_live_object_count(), 0);
}

}  // namespace
