/*
 * Tests the material cache and material_apply against a device made by gfx_device_create_null, so
 * only recorded states, bindings and object counts are checked, never pixels. Each test writes
 * .zqm files and pictures under the scratch data folder, loads them through material_get, and
 * inspects either the cache through material_cache_state or the device after material_apply.
 * Lookups are keyed by the exact path, and failed loads keep a cache slot holding null. Stdout is
 * captured around loads because material_get prints one line per new path, and several tests check
 * that line.
 */
#include "render/material.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gfx/gfx_internal.h"
#include "render/texture_table.h"
#include "tests/render/test_gfx.h"
#include "tests/render/test_png.h"
#include "tests/render/test_zq.h"

namespace {

// Each test gets a fresh device and an empty cache, and TearDown checks that everything the test
// made has been given back.
class MaterialTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The scratch folder must be ready before any test writes files under data/, which
        // material and texture paths are resolved against.
        ASSERT_TRUE(scratch.ok());
        ASSERT_FALSE(gfx_failed(gfx_device_create_null(640, 480, D3DFMT_X8R8G8B8, &device)));
    }
    void TearDown() override {
        // Minus one is the value the failure test uses to lift injected failures; resetting it
        // first keeps a test that stopped early from leaving release or later creation failing.
        gfx_debug_fail_resources_after(-1);
        // Materials and textures are released before the device, so every state block and texture
        // goes while its device is still alive; the live-object count must then be zero, which
        // catches any reference a test forgot to drop.
        material_release_all();
        EXPECT_EQ(material_cache_state()->count, 0u);
        EXPECT_EQ(material_cache_state()->entries, nullptr);
        texture_release_all();
        if (device) gfx_release(device);
        EXPECT_EQ(gfx_live_object_count(), 0);
    }

    // material_get with the log lines it printed.
    Material* get_logged(const char* path, std::string* log) {
        // Capturing only around this one call means the returned log holds exactly what this
        // material_get printed, so an empty log proves a cache hit.
        testing::internal::CaptureStdout();
        Material* material = material_get(device, path);
        *log = testing::internal::GetCapturedStdout();
        return material;
    }

    uint32_t render_state(uint32_t state) {
        // The sentinel makes a failed or skipped get show up as an unlikely value rather than as a
        // plausible zero.
        uint32_t value = 0xDEADBEEF;
        gfx_get_render_state(device, state, &value);
        return value;
    }

    uint32_t stage_state(uint32_t stage, uint32_t type) {
        uint32_t value = 0xDEADBEEF;
        gfx_get_texture_stage_state(device, stage, type, &value);
        return value;
    }

    GfxTexture* bound_texture(uint32_t stage) {
        GfxTexture* texture = nullptr;
        gfx_get_texture(device, stage, &texture);
        // The getter hands back a counted reference, which is dropped at once so TearDown's zero
        // live-object check still holds; the pointer is only compared, never used.
        if (texture) gfx_release(texture);  // only the identity is wanted
        return texture;
    }

    ScratchDir scratch;
    GfxDevice* device = nullptr;
};

// The exact line material_get prints for a path it has not seen before, newline included.
std::string log_line(const char* path) { return std::string("*** LOADING MATERIAL: ") + path + "\n"; }

TEST_F(MaterialTest, EmptyNameIsNoMaterialAndTouchesNothing) {
    std::string log;
    // An empty name must return null before printing anything or creating the cache's entry array.
    EXPECT_EQ(get_logged("", &log), nullptr);
    EXPECT_EQ(log, "");
    EXPECT_EQ(material_get(device, nullptr), nullptr);
    EXPECT_EQ(material_cache_state()->count, 0u);
    EXPECT_EQ(material_cache_state()->entries, nullptr);
}

// Five distinct paths are looked up: red, missing, old, folder/ and Red; repeats of any of them
// must neither print nor add a slot.
TEST_F(MaterialTest, SamePathLoadsOnceAndFailuresAreRemembered) {
    ASSERT_TRUE(test_zq_write_material("red.zqm", test_zq_material(0, 0)));
    std::vector<uint8_t> wrongMagic = test_zq_material_bytes(test_zq_material(0, 0));
    // Changing one byte of the magic makes an otherwise valid file fail to load.
    wrongMagic[3] = '1';
    // Material paths are relative to data/, so this is the file that "old.zqm" names.
    ASSERT_TRUE(test_file_write("data/old.zqm", wrongMagic));

    std::string log;
    Material* red = get_logged("red.zqm", &log);
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(log, log_line("red.zqm"));
    EXPECT_EQ(get_logged("red.zqm", &log), red);
    EXPECT_EQ(log, "");

    // The line comes for every attempt, found or not, and only once per path.
    for (const char* failing : {"missing.zqm", "old.zqm", "folder/"}) {
        // Each failing kind is tried twice: the first try prints the line and returns null, the
        // second hits the remembered failure and prints nothing.
        EXPECT_EQ(get_logged(failing, &log), nullptr) << failing;
        EXPECT_EQ(log, log_line(failing)) << failing;
        EXPECT_EQ(get_logged(failing, &log), nullptr) << failing;
        EXPECT_EQ(log, "") << failing;
    }
    // Not retried even once the file is there.
    ASSERT_TRUE(test_zq_write_material("missing.zqm", test_zq_material(0, 0)));
    // The cached null wins over the file now on disk: no line and no load.
    EXPECT_EQ(get_logged("missing.zqm", &log), nullptr);
    EXPECT_EQ(log, "");

    // Paths are compared byte for byte.
    ASSERT_TRUE(test_zq_write_material("Red.zqm", test_zq_material(0, 0)));
    // "Red.zqm" differs from "red.zqm" in one byte, so it gets its own entry and its own material.
    Material* upper = get_logged("Red.zqm", &log);
    EXPECT_NE(upper, nullptr);
    EXPECT_NE(upper, red);

    const MaterialCache* cache = material_cache_state();
    // Red, missing, old, folder/ and Red give five; entries stay in first-lookup order, and a
    // failed path keeps a slot with a null material.
    ASSERT_EQ(cache->count, 5u);
    EXPECT_STREQ(cache->entries[0].path, "red.zqm");
    EXPECT_EQ(cache->entries[0].material, red);
    EXPECT_STREQ(cache->entries[1].path, "missing.zqm");
    EXPECT_EQ(cache->entries[1].material, nullptr);
}

TEST_F(MaterialTest, CacheGrowsFromSixtyFourByDoubling) {
    const struct {
        uint32_t entries;
        uint32_t capacity;
    } steps[] = {{1, 64}, {64, 64}, {65, 128}, {128, 128}, {129, 256}};
    uint32_t made = 0;
    testing::internal::CaptureStdout();
    for (const auto& step : steps) {
        // None of these files exist, so each lookup is a failed load; the failure still takes a
        // slot, which is what drives the growth.
        for (; made < step.entries; ++made) material_get(device, ("m" + std::to_string(made) + ".zqm").c_str());
        EXPECT_EQ(material_cache_state()->count, step.entries);
        EXPECT_EQ(material_cache_state()->capacity, step.capacity) << "after " << step.entries;
    }
    testing::internal::GetCapturedStdout();
    // After two reallocations every path is still there and in order, so growing must carry the
    // entries across.
    for (uint32_t i = 0; i < made; ++i)
        EXPECT_STREQ(material_cache_state()->entries[i].path, ("m" + std::to_string(i) + ".zqm").c_str());
}

// Render states after applying the block over a device whose states all
// differ from what any material records.
TEST_F(MaterialTest, RenderStatesFollowAdditiveAndTwoSided) {
    // Any nonzero additive turns off culling and z-writes, turns on blending with ONE/ONE factors,
    // and forces twoSided to 1; a nonzero twoSided alone only turns off culling and keeps its
    // value, as -7 shows; with both zero, culling is counter-clockwise.
    const struct {
        int32_t additive, twoSided;
        uint32_t cull, zWrite, blend;
        bool blendFactorsRecorded;
        int32_t twoSidedAfter;
    } cases[] = {
        {0, 0, D3DCULL_CCW, TRUE, FALSE, false, 0},
        {0, 1, D3DCULL_NONE, TRUE, FALSE, false, 1},
        {0, -7, D3DCULL_NONE, TRUE, FALSE, false, -7},
        {1, 0, D3DCULL_NONE, FALSE, TRUE, true, 1},
        {1, 1, D3DCULL_NONE, FALSE, TRUE, true, 1},
        {2, 0, D3DCULL_NONE, FALSE, TRUE, true, 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string path = "flags" + std::to_string(n++) + ".zqm";
        ASSERT_TRUE(test_zq_write_material(path, test_zq_material(c.additive, c.twoSided)));
        testing::internal::CaptureStdout();
        Material* material = material_get(device, path.c_str());
        testing::internal::GetCapturedStdout();
        ASSERT_NE(material, nullptr) << path;
        EXPECT_EQ(material->additive, c.additive) << path;
        EXPECT_EQ(material->twoSided, c.twoSidedAfter) << path;

        // Every state is first set away from what the material records, so each expected value can
        // only have come from applying the block.
        gfx_set_render_state(device, D3DRS_CULLMODE, D3DCULL_CW);
        gfx_set_render_state(device, D3DRS_LIGHTING, FALSE);
        gfx_set_render_state(device, D3DRS_ZENABLE, D3DZB_FALSE);
        gfx_set_render_state(device, D3DRS_ZWRITEENABLE, !c.zWrite);
        gfx_set_render_state(device, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        gfx_set_render_state(device, D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        gfx_set_render_state(device, D3DRS_ALPHABLENDENABLE, !c.blend);
        material_apply(device, material);
        EXPECT_EQ(render_state(D3DRS_CULLMODE), c.cull) << path;
        EXPECT_EQ(render_state(D3DRS_LIGHTING), uint32_t(TRUE)) << path;
        EXPECT_EQ(render_state(D3DRS_ZENABLE), uint32_t(D3DZB_TRUE)) << path;
        EXPECT_EQ(render_state(D3DRS_ZWRITEENABLE), c.zWrite) << path;
        EXPECT_EQ(render_state(D3DRS_ALPHABLENDENABLE), c.blend) << path;
        EXPECT_EQ(render_state(D3DRS_SRCBLEND),
                  c.blendFactorsRecorded ? uint32_t(D3DBLEND_ONE) : uint32_t(D3DBLEND_SRCALPHA))
            << path;
        EXPECT_EQ(render_state(D3DRS_DESTBLEND),
                  c.blendFactorsRecorded ? uint32_t(D3DBLEND_ONE) : uint32_t(D3DBLEND_INVSRCALPHA))
            << path;

        // Nothing but these render states, and no sampler state, transform,
        // light, material or vertex set-up goes into the block.
        const GfxStateMask& mask = material->stateBlock->mask;
        int renderStates = 0;
        for (uint8_t held : mask.renderState) renderStates += held;
        // Cull mode, lighting, z-enable, z-write and blend enable make five; additive materials
        // also record the two blend factors, giving seven.
        EXPECT_EQ(renderStates, c.blendFactorsRecorded ? 7 : 5) << path;
        for (const auto& sampler : mask.samplerState)
            for (uint8_t held : sampler) EXPECT_EQ(held, 0) << path;
        for (uint8_t held : mask.transform) EXPECT_EQ(held, 0) << path;
        EXPECT_EQ(mask.material, 0) << path;
        EXPECT_EQ(mask.fvf + mask.stream + mask.indices + mask.viewport, 0) << path;
    }
}

// Which texture each used stage shows, in stage order: 'i'llumination,
// 'd'iffuse, 'r'eflection.
TEST_F(MaterialTest, TexturesTakeStagesInOrderAndTheRestAreSwitchedOff) {
    // Three solid pictures in the material's folder, one per slot, with different colours so the
    // textures are told apart.
    ASSERT_TRUE(test_png_write("data/shiny/d.png", test_image_solid(2, 2, 200, 0, 0)));
    ASSERT_TRUE(test_png_write("data/shiny/r.png", test_image_solid(2, 2, 0, 200, 0)));
    ASSERT_TRUE(test_png_write("data/shiny/i.png", test_image_solid(2, 2, 0, 0, 200)));
    const struct {
        const char *diffuse, *reflection, *illumination;
        const char* stages;
    } cases[] = {
        {"d.png", nullptr, nullptr, "d"},
        {"d.png", "r.png", "i.png", "idr"},
        {nullptr, "r.png", nullptr, "r"},
        {nullptr, "r.png", "i.png", "ir"},
        {"d.png", "r.png", nullptr, "dr"},
        {"d.png", nullptr, "i.png", "id"},
        {nullptr, nullptr, nullptr, ""},
        // A texture that does not load leaves its slot empty.
        {"d.png", "absent.png", "i.png", "id"},
    };
    // A texture on every stage and no stage state at a value a material uses.
    GfxTexture* stray = nullptr;
    // A stray texture on every stage shows whether material_apply unbinds the stages it does not
    // use.
    ASSERT_FALSE(gfx_failed(gfx_create_texture(device, 1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &stray)));
    int n = 0;
    for (const auto& c : cases) {
        const std::string path = "shiny/case" + std::to_string(n++) + ".zqm";
        ASSERT_TRUE(test_zq_write_material(path, test_zq_material(0, 0, c.diffuse, c.reflection, c.illumination)));
        testing::internal::CaptureStdout();
        Material* material = material_get(device, path.c_str());
        testing::internal::GetCapturedStdout();
        ASSERT_NE(material, nullptr) << path;
        // Texture names resolve against the material's own folder.
        EXPECT_EQ(material->diffuseTexture, c.diffuse ? texture_load(device, "shiny/d.png", 0) : -1) << path;
        EXPECT_EQ(material->illuminationTexture, c.illumination ? texture_load(device, "shiny/i.png", 0) : -1)
            << path;
        // absent.png is not on disk, so only r.png gives a reflection handle; texture_load on a
        // path already loaded is expected to return the material's own handle.
        const bool reflects = c.reflection && strcmp(c.reflection, "r.png") == 0;
        EXPECT_EQ(material->reflectionTexture, reflects ? texture_load(device, "shiny/r.png", 0) : -1) << path;

        // Stage states are set to values no material uses, so every value checked afterwards must
        // have been written by material_apply.
        for (uint32_t stage = 0; stage < 8; ++stage) {
            gfx_set_texture(device, stage, stray);
            gfx_set_texture_stage_state(device, stage, D3DTSS_TEXCOORDINDEX, 5);
            gfx_set_texture_stage_state(device, stage, D3DTSS_COLOROP, D3DTOP_SUBTRACT);
            gfx_set_texture_stage_state(device, stage, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
            gfx_set_texture_stage_state(device, stage, D3DTSS_COLORARG2, D3DTA_TFACTOR);
            gfx_set_texture_stage_state(device, stage, D3DTSS_ALPHAOP, D3DTOP_ADD);
            gfx_set_texture_stage_state(device, stage, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
        }
        material_apply(device, material);

        // The case's stage string is packed with no gaps, so its length is the number of stages in
        // use; illumination always comes first, then diffuse, then reflection.
        const uint32_t used = uint32_t(strlen(c.stages));
        for (uint32_t stage = 0; stage < used; ++stage) {
            const char slot = c.stages[stage];
            const char* file = slot == 'd' ? "shiny/d.png" : slot == 'r' ? "shiny/r.png" : "shiny/i.png";
            EXPECT_EQ(bound_texture(stage), texture_get(texture_load(device, file, 0))) << path << " stage " << stage;
            // Only the reflection stage generates coordinates from the camera-space reflection
            // vector; the others read coordinate set 0.
            EXPECT_EQ(stage_state(stage, D3DTSS_TEXCOORDINDEX),
                      slot == 'r' ? uint32_t(D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR) : 0u)
                << path << " stage " << stage;
            // Diffuse multiplies the running colour, while illumination and reflection add to it;
            // alpha passes the current value through unchanged.
            EXPECT_EQ(stage_state(stage, D3DTSS_COLOROP), slot == 'd' ? uint32_t(D3DTOP_MODULATE) : uint32_t(D3DTOP_ADD))
                << path << " stage " << stage;
            EXPECT_EQ(stage_state(stage, D3DTSS_COLORARG1), uint32_t(D3DTA_TEXTURE)) << path << " stage " << stage;
            EXPECT_EQ(stage_state(stage, D3DTSS_COLORARG2), uint32_t(D3DTA_CURRENT)) << path << " stage " << stage;
            EXPECT_EQ(stage_state(stage, D3DTSS_ALPHAOP), uint32_t(D3DTOP_SELECTARG1)) << path << " stage " << stage;
            EXPECT_EQ(stage_state(stage, D3DTSS_ALPHAARG1), uint32_t(D3DTA_CURRENT)) << path << " stage " << stage;
        }
        // Every stage past the last used one is disabled for colour and alpha, unbound, and reset
        // to coordinate set 0.
        for (uint32_t stage = used; stage < 8; ++stage) {
            EXPECT_EQ(bound_texture(stage), nullptr) << path << " stage " << stage;
            EXPECT_EQ(stage_state(stage, D3DTSS_TEXCOORDINDEX), 0u) << path << " stage " << stage;
            EXPECT_EQ(stage_state(stage, D3DTSS_COLOROP), uint32_t(D3DTOP_DISABLE)) << path << " stage " << stage;
            EXPECT_EQ(stage_state(stage, D3DTSS_ALPHAOP), uint32_t(D3DTOP_DISABLE)) << path << " stage " << stage;
            // Arguments of switched-off stages are left alone.
            EXPECT_EQ(stage_state(stage, D3DTSS_COLORARG1), uint32_t(D3DTA_DIFFUSE)) << path << " stage " << stage;
        }
    }
    gfx_set_texture(device, 0, nullptr);
    for (uint32_t stage = 0; stage < 8; ++stage) gfx_set_texture(device, stage, nullptr);
    // The stray texture is unbound from every stage first, so once it is released the device holds
    // no reference to it at TearDown.
    gfx_release(stray);
}

TEST_F(MaterialTest, ApplyHandsOverColoursWithScaledSpecular) {
    ZqMaterial file = test_zq_material(0, 0);
    const float ambient[3] = {0.1f, 0.2f, 0.3f}, diffuse[3] = {0.4f, 0.5f, 0.6f}, specular[3] = {1.0f, 0.5f, 0.0f};
    memcpy(file.ambient, ambient, sizeof ambient);
    memcpy(file.diffuse, diffuse, sizeof diffuse);
    memcpy(file.specular, specular, sizeof specular);
    // Level 2 doubles the specular colour, giving (2, 1, 0); glossiness becomes Power.
    file.specularLevel = 2.0f;
    file.glossiness = 12.5f;
    file.reserved = 77;
    ASSERT_TRUE(test_zq_write_material("gloss.zqm", file));
    testing::internal::CaptureStdout();
    Material* material = material_get(device, "gloss.zqm");
    testing::internal::GetCapturedStdout();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->reserved, 77);
    EXPECT_FLOAT_EQ(material->specularLevel, 2.0f);
    EXPECT_FLOAT_EQ(material->glossiness, 12.5f);
    // Specular and Power wait for the first apply.
    EXPECT_EQ(material->deviceMaterial.Specular.r, 0.0f);
    EXPECT_EQ(material->deviceMaterial.Power, 0.0f);

    // Diffuse and ambient come straight from the file, emissive stays zero, and every alpha is
    // zero.
    material_apply(device, material);
    GfxMaterial got = {};
    ASSERT_FALSE(gfx_failed(gfx_get_material(device, &got)));
    const float want[][4] = {
        {0.4f, 0.5f, 0.6f, 0.0f},  // diffuse
        {0.1f, 0.2f, 0.3f, 0.0f},  // ambient
        {2.0f, 1.0f, 0.0f, 0.0f},  // specular: colour times level
        {0.0f, 0.0f, 0.0f, 0.0f},  // emissive
    };
    const GfxColorValue* colours[] = {&got.Diffuse, &got.Ambient, &got.Specular, &got.Emissive};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(colours[i]->r, want[i][0]) << i;
        EXPECT_FLOAT_EQ(colours[i]->g, want[i][1]) << i;
        EXPECT_FLOAT_EQ(colours[i]->b, want[i][2]) << i;
        EXPECT_FLOAT_EQ(colours[i]->a, want[i][3]) << i;
    }
    EXPECT_FLOAT_EQ(got.Power, 12.5f);

    // A caller's change to the colours shows at the next apply; specular is
    // recomputed from the colour and level every time.
    material->deviceMaterial.Diffuse.r = 0.0f;
    // With level 4 the specular becomes (1, 0.5, 0) times 4 = (4, 2, 0), proving the product is
    // rebuilt from the stored colour rather than from the previous result.
    material->specularLevel = 4.0f;
    material_apply(device, material);
    ASSERT_FALSE(gfx_failed(gfx_get_material(device, &got)));
    EXPECT_EQ(got.Diffuse.r, 0.0f);
    EXPECT_FLOAT_EQ(got.Specular.r, 4.0f);
    EXPECT_FLOAT_EQ(got.Specular.g, 2.0f);
}

TEST_F(MaterialTest, TexturePathsThatDoNotFitAreTexturesNotFound) {
    // "dir/" + name + terminator in 256 bytes: 251 characters fit, 252 do not.
    // A name that does not fit leaves its slot empty; the other slots and the
    // material itself load as usual.
    ASSERT_TRUE(test_png_write("data/dir/d.png", test_image_solid(2, 2, 200, 0, 0)));
    ASSERT_TRUE(test_png_write("data/dir/r.png", test_image_solid(2, 2, 0, 200, 0)));
    // 4 for "dir/" plus 251 plus the terminator makes exactly 256.
    const std::string fits(251, 'a');
    const std::string tooLong(252, 'b');
    const struct {
        int slot;  // 0 diffuse, 1 reflection, 2 illumination
        const std::string* name;
        // Bit 0 flags diffuse, bit 1 reflection and bit 2 illumination, matching slot order.
        uint32_t tooLongBits;
    } cases[] = {
        {0, &fits, 0u}, {0, &tooLong, 1u}, {1, &fits, 0u}, {1, &tooLong, 2u}, {2, &fits, 0u}, {2, &tooLong, 4u},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The two slots not under test name pictures that are there.
        const char* names[3] = {"d.png", "r.png", "d.png"};
        names[c.slot] = c.name->c_str();
        if (c.slot == 0) names[2] = "r.png";
        ZqMaterial file = test_zq_material(0, 0, names[0], names[1], names[2]);
        const std::string path = "dir/m" + std::to_string(n++) + ".zqm";
        ASSERT_TRUE(test_zq_write_material(path, file)) << path;
        std::string log;
        Material* material = get_logged(path.c_str(), &log);
        ASSERT_NE(material, nullptr) << c.slot << " " << c.name->size();
        EXPECT_EQ(log, log_line(path.c_str()));
        // The bit is set only for the slot whose name overflowed, so a name that fits leaves it
        // zero even when its file is not there.
        EXPECT_EQ(material->textureNamesTooLong, c.tooLongBits) << c.slot << " " << c.name->size();
        const int32_t handles[3] = {material->diffuseTexture, material->reflectionTexture,
                                    material->illuminationTexture};
        for (int slot = 0; slot < 3; ++slot) {
            // The long names are not there (nor reachable under data/): only the
            // two pictures load.
            if (slot == c.slot)
                EXPECT_EQ(handles[slot], -1) << c.slot;
            else
                EXPECT_GE(handles[slot], 0) << c.slot << " " << slot;
        }
        // An overlong name does not fail the material: its state block is still built.
        EXPECT_NE(material->stateBlock, nullptr);
    }
    // No cut-down name ever reached the texture table.
    EXPECT_EQ(texture_table_state()->count, 2);
}

TEST_F(MaterialTest, ShortFileLeavesMissingFieldsZero) {
    // The file asks for additive 1 and names d.png, but the cut below removes both.
    ZqMaterial file = test_zq_material(1, 0, "d.png");
    file.diffuse[0] = 0.5f;
    file.specularLevel = 3.0f;
    std::vector<uint8_t> bytes = test_zq_material_bytes(file);
    ASSERT_TRUE(test_png_write("data/d.png", test_image_solid(2, 2, 1, 2, 3)));
    // Cut inside the flags: additive (offset 56) is gone, so are the names.
    bytes.resize(54);
    // The 54 bytes keep the colours and specular level, so fields read in full keep their values
    // and the rest load as zero.
    ASSERT_TRUE(test_file_write("data/short.zqm", bytes));
    std::string log;
    Material* material = get_logged("short.zqm", &log);
    ASSERT_NE(material, nullptr);
    EXPECT_FLOAT_EQ(material->deviceMaterial.Diffuse.r, 0.5f);
    EXPECT_FLOAT_EQ(material->specularLevel, 3.0f);
    EXPECT_EQ(material->additive, 0);
    EXPECT_EQ(material->twoSided, 0);
    // d.png exists, so -1 here can only mean the name was cut off with the rest of the file.
    EXPECT_EQ(material->diffuseTexture, -1);

    // Cut inside the magic: not a material file.
    bytes.resize(3);
    // Three bytes do not hold the whole magic, so this load fails, yet the loading line is still
    // printed.
    ASSERT_TRUE(test_file_write("data/stub.zqm", bytes));
    EXPECT_EQ(get_logged("stub.zqm", &log), nullptr);
    EXPECT_EQ(log, log_line("stub.zqm"));
}

TEST_F(MaterialTest, FailedStateBlockIsAFailedLoadWithNothingLeft) {
    ASSERT_TRUE(test_zq_write_material("plain.zqm", test_zq_material(1, 0)));
    const int before = gfx_live_object_count();
    // With a limit of 0 the next resource creation fails, so the material's state block cannot be
    // made.
    gfx_debug_fail_resources_after(0);
    std::string log;
    EXPECT_EQ(get_logged("plain.zqm", &log), nullptr);
    gfx_debug_fail_resources_after(-1);
    EXPECT_EQ(log, log_line("plain.zqm"));
    // The failed load must release whatever it had made, leaving the live-object count where it
    // started.
    EXPECT_EQ(gfx_live_object_count(), before);
    // The device is not left recording: a block can still be made.
    GfxStateBlock* block = nullptr;
    // Beginning and ending a fresh block succeeds only if the failed load did not leave the device
    // recording.
    ASSERT_FALSE(gfx_failed(gfx_begin_state_block(device)));
    ASSERT_FALSE(gfx_failed(gfx_end_state_block(device, &block)));
    gfx_release(block);
    // With failures lifted the file would now load, yet the remembered failure still returns null.
    EXPECT_EQ(material_get(device, "plain.zqm"), nullptr);
}

TEST_F(MaterialTest, ReleaseAllFreesEveryBlock) {
    const int before = gfx_live_object_count();
    ASSERT_TRUE(test_zq_write_material("a.zqm", test_zq_material(0, 0)));
    ASSERT_TRUE(test_zq_write_material("b.zqm", test_zq_material(1, 0)));
    testing::internal::CaptureStdout();
    ASSERT_NE(material_get(device, "a.zqm"), nullptr);
    ASSERT_NE(material_get(device, "b.zqm"), nullptr);
    material_get(device, "c.zqm");
    testing::internal::GetCapturedStdout();
    // Each loaded material holds one state block; the missing c.zqm adds a cache slot but no
    // device object.
    EXPECT_EQ(gfx_live_object_count(), before + 2);
    material_release_all();
    EXPECT_EQ(gfx_live_object_count(), before);
    EXPECT_EQ(material_cache_state()->count, 0u);
    // Release frees the entry array too, so capacity drops to zero rather than staying at 64.
    EXPECT_EQ(material_cache_state()->capacity, 0u);
    // The cache fills again from scratch.
    testing::internal::CaptureStdout();
    EXPECT_NE(material_get(device, "a.zqm"), nullptr);
    testing::internal::GetCapturedStdout();
    // The first lookup after release allocates the entry array anew at its starting 64.
    EXPECT_EQ(material_cache_state()->capacity, 64u);
    // Freeing null must return quietly.
    material_free(nullptr);
}

}  // namespace
