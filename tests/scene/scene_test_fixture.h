// A scratch data folder and a device (null: draws recorded, no GL), torn down
// with the material cache and the texture table, every device object released.
#ifndef PLENIVAR_TESTS_SCENE_SCENE_TEST_FIXTURE_H
#define PLENIVAR_TESTS_SCENE_SCENE_TEST_FIXTURE_H

#include <gtest/gtest.h>

#include "platform/gfx/gfx.h"
#include "render/material.h"
#include "render/texture_table.h"
#include "scene/scene.h"
#include "tests/render/test_gfx.h"
#include "tests/scene/scene_files.h"

class SceneFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.ok());
        ASSERT_FALSE(gfx_failed(gfx_device_create_null(640, 480, D3DFMT_X8R8G8B8, &device)));
    }
    void TearDown() override {
        material_release_all();
        texture_release_all();
        if (device) gfx_release(device);
        EXPECT_EQ(gfx_live_object_count(), 0);
    }

    ScratchDir scratch;
    GfxDevice* device = nullptr;
};

#endif
