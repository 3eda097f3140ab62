// Materials drawn through a mesh on the offscreen device: the reflection
// texture is looked up with the camera-space reflection vector, the
// illumination texture adds to the lit colour before the diffuse texture
// multiplies, and the reflection adds last.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "render/material.h"
#include "render/mesh.h"
#include "render/texture_table.h"
#include "scene/math3d.h"
#include "tests/render/test_gfx.h"
#include "tests/render/test_png.h"
#include "tests/render/test_zq.h"

namespace {

const int kSize = 256;
const float kHalf = 0.2f;   // half the quad's side
const float kDepth = 10.0f; // camera-space z of the quad
// The quad's normal as stored, tilted so that the reflection lands well
// inside one texel of the 4x4 reflection picture.
const double kNormal[3] = {0.35, 0.2, -1.0};

struct D3 {
    double x, y, z;
};
D3 scaled(D3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 unit(D3 a) { return scaled(a, 1.0 / sqrt(dot(a, a))); }

// R = 2 (E.N) N - E with E the unit vector from the point to the eye at the
// origin: the local-viewer reflection vector of camera-space point p.
D3 reflection(D3 p) {
    const D3 n = unit(D3{kNormal[0], kNormal[1], kNormal[2]});
    const D3 e = unit(scaled(p, -1.0));
    const D3 twice = scaled(n, 2.0 * dot(e, n));
    return {twice.x - e.x, twice.y - e.y, twice.z - e.z};
}

// Texel (x, y) of the reflection picture.
Rgba reflection_texel(int x, int y) { return Rgba{10 + 30 * x, 20 + 30 * y, 60, 255}; }

class MaterialPixelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.ok());
        ASSERT_FALSE(gfx_failed(gfx_device_create_offscreen(kSize, kSize, D3DFMT_X8R8G8B8, &device)));
        TestImage mirror = test_image_solid(4, 4, 0, 0, 0);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const Rgba t = reflection_texel(x, y);
                mirror.set(x, y, uint8_t(t.r), uint8_t(t.g), uint8_t(t.b));
            }
        ASSERT_TRUE(test_png_write("data/look/mirror.png", mirror));
        ASSERT_TRUE(test_png_write("data/look/glow.png", test_image_solid(2, 2, 100, 50, 20)));
        ASSERT_TRUE(test_png_write("data/look/paint.png", test_image_solid(2, 2, 128, 128, 255)));
    }
    void TearDown() override {
        material_release_all();
        texture_release_all();
        if (device) gfx_release(device);
        EXPECT_EQ(gfx_live_object_count(), 0);
    }

    // A quad facing the camera at depth kDepth with the material, drawn in
    // pass 0 over black; the colour at the centre of the screen.
    Rgba draw_quad(const std::string& material, GfxColor ambient) {
        const float n[3] = {float(kNormal[0]), float(kNormal[1]), float(kNormal[2])};
        // Clockwise on screen: the front face under the material's culling.
        const ZqVertex corners[4] = {
            {{-kHalf, kHalf, 0}, {n[0], n[1], n[2]}, 0, 0},
            {{kHalf, kHalf, 0}, {n[0], n[1], n[2]}, 1, 0},
            {{kHalf, -kHalf, 0}, {n[0], n[1], n[2]}, 1, 1},
            {{-kHalf, -kHalf, 0}, {n[0], n[1], n[2]}, 0, 1},
        };
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        const ZqSubset subset = {material.c_str(), 2, indices};
        ZqMesh file = test_zq_mesh(4, corners, 1, &subset);
        file.position[2] = kDepth;
        const std::string path = "look/quad_" + material + ".zqo";
        EXPECT_TRUE(test_zq_write_mesh(path, file));
        testing::internal::CaptureStdout();
        Mesh* mesh = mesh_load(device, path.c_str());
        testing::internal::GetCapturedStdout();
        EXPECT_NE(mesh, nullptr);
        if (!mesh) return Rgba{-1, -1, -1, -1};
        EXPECT_NE(mesh->subsets[0].material, nullptr);

        Matrix4 m;
        gfx_set_transform(device, D3DTS_VIEW, matrix_identity(&m)->m);
        gfx_set_transform(device, D3DTS_PROJECTION, matrix_perspective_fov(&m, 10.0f, 1.0f, 1.0f, 100.0f)->m);
        // As the show's device set-up leaves them.
        gfx_set_render_state(device, D3DRS_NORMALIZENORMALS, TRUE);
        gfx_set_render_state(device, D3DRS_AMBIENT, ambient);
        gfx_clear(device, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        gfx_begin_scene(device);
        mesh_draw(device, mesh, 0);
        gfx_end_scene(device);
        int width = 0, height = 0;
        const std::vector<uint8_t> pixels = test_read_target(device, &width, &height);
        gfx_set_stream_source(device, 0, nullptr, 0, 0);
        gfx_set_indices(device, nullptr);
        mesh_free(mesh);
        // Also make sure the quad is there at all: its edge is black.
        EXPECT_EQ(test_pixel(pixels, width, 0, 0).r, 0);
        return test_pixel(pixels, width, kSize / 2, kSize / 2);
    }

    ScratchDir scratch;
    GfxDevice* device = nullptr;
};

void expect_colour(Rgba got, Rgba want, int tolerance, const char* what) {
    EXPECT_NEAR(got.r, want.r, tolerance) << what;
    EXPECT_NEAR(got.g, want.g, tolerance) << what;
    EXPECT_NEAR(got.b, want.b, tolerance) << what;
}

// Which texel of the 4x4 reflection picture the centre of the quad reads.
void predicted_texel(int* x, int* y) {
    // Coordinates are made per vertex and interpolated; the screen centre
    // lies halfway along the diagonal from corner 0 to corner 2.
    const D3 r0 = reflection(D3{-kHalf, kHalf, kDepth});
    const D3 r2 = reflection(D3{kHalf, -kHalf, kDepth});
    const double u = 4.0 * 0.5 * (r0.x + r2.x), v = 4.0 * 0.5 * (r0.y + r2.y);
    // Well inside a texel, so filtering and rounding cannot move it.
    ASSERT_GT(u - floor(u), 0.2);
    ASSERT_LT(u - floor(u), 0.8);
    ASSERT_GT(v - floor(v), 0.2);
    ASSERT_LT(v - floor(v), 0.8);
    *x = int(floor(u)) & 3;
    *y = int(floor(v)) & 3;
}

TEST_F(MaterialPixelTest, ReflectionReadsTheTexelOfTheReflectionVector) {
    ASSERT_TRUE(test_zq_write_material("look/mirror.zqm", test_zq_material(0, 0, nullptr, "mirror.png")));
    int x = -1, y = -1;
    predicted_texel(&x, &y);
    // (0.35, 0.2, -1) sends the centre's reflection to about (0.60, 0.34).
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 1);
    // No lights and no ambient: the lit colour is black and the reflection is all.
    expect_colour(draw_quad("mirror.zqm", 0xFF000000u), reflection_texel(x, y), 1, "reflection alone");
}

TEST_F(MaterialPixelTest, IlluminationAddsToTheLitColourBeforeTheDiffuseMultiplies) {
    ZqMaterial glow = test_zq_material(0, 0, nullptr, nullptr, "glow.png");
    glow.ambient[0] = 0.5f;
    glow.ambient[1] = 0.25f;
    glow.ambient[2] = 1.0f;
    ZqMaterial all = glow;
    all.diffuseTexture = "paint.png";
    all.reflectionTexture = "mirror.png";
    ASSERT_TRUE(test_zq_write_material("look/glow.zqm", glow));
    ASSERT_TRUE(test_zq_write_material("look/all.zqm", all));

    // Lit colour: material ambient times the ambient light 0x40 = 64/255.
    const double ambient = 64.0 / 255.0;
    const double lit[3] = {0.5 * ambient * 255.0, 0.25 * ambient * 255.0, 1.0 * ambient * 255.0};  // 32, 16, 64
    const double glowTexel[3] = {100, 50, 20};
    const double paintTexel[3] = {128, 128, 255};
    const Rgba litPlusGlow{int(lround(lit[0] + glowTexel[0])), int(lround(lit[1] + glowTexel[1])),
                           int(lround(lit[2] + glowTexel[2])), 255};
    expect_colour(draw_quad("glow.zqm", 0xFF404040u), litPlusGlow, 2, "lit + illumination");

    int x = -1, y = -1;
    predicted_texel(&x, &y);
    const Rgba mirror = reflection_texel(x, y);
    const double mirrorTexel[3] = {double(mirror.r), double(mirror.g), double(mirror.b)};
    int want[3];
    for (int c = 0; c < 3; ++c) {
        const double sum = (lit[c] + glowTexel[c]) * paintTexel[c] / 255.0 + mirrorTexel[c];
        want[c] = int(lround(sum > 255.0 ? 255.0 : sum));
    }
    // (132, 66, 84) * (0.5, 0.5, 1) + (70, 50, 60), about (136, 83, 144)
    expect_colour(draw_quad("all.zqm", 0xFF404040u), Rgba{want[0], want[1], want[2], 255}, 2,
                  "(lit + illumination) * diffuse + reflection");
}

}  // namespace
