// The show's two 3D scenes as the generator builds them and as the show's own
// loader reads them back: the camera convention of the look-at helper, the
// timing taken from the module's part marks, the scene contents the parts
// rely on (fog, lights, texture slots, additive pass, the scaliheart's first
// material), a camera path without jumps across the parts, and the shapes'
// geometry.
#include "effects/particles.h"
#include "platform/gfx/gfx.h"
#include "render/material.h"
#include "render/texture_table.h"
#include "scene/scene.h"
#include "scene/scene_update.h"
#include "tools/content/content_camera.h"
#include "tools/content/content_cli.h"
#include "tools/content/content_music.h"
#include "tools/content/content_scenes.h"
#include "tools/content/content_shapes.h"
#include "tools/content/content_timing.h"

#include <cairo.h>
#include <dirent.h>
#include <stdio.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <xmp.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

struct V {
    double x, y, z;
};

V view_point(const Matrix4& view, V p)
{
    const float* m = view.m;
    return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
            p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
}

SceneCamera camera_at(const double eye[3], const float q[4])
{
    SceneCamera camera;
    memset(&camera, 0, sizeof camera);
    camera.position = {(float)eye[0], (float)eye[1], (float)eye[2]};
    camera.rotation = {q[0], q[1], q[2], q[3]};
    camera.scale = {1, 1, 1};
    return camera;
}

TEST(ContentLookAt, CameraFromTheHelperSeesItsTargetStraightAheadWithUpOnScreen)
{
    // Worked by hand: from (10, 0, 0) towards the origin the view direction is
    // -x; the camera's own -y must turn onto -x, so its own x (right, up x
    // forward) lies along -y: a quarter turn about z, clockwise seen from
    // above, (0, 0, -sin 45, cos 45). The origin is then 10 ahead, (0, 0, 10).
    const double eye[3] = {10, 0, 0}, origin[3] = {0, 0, 0}, up[3] = {0, 0, 1};
    float q[4] = {9, 9, 9, 9};
    ASSERT_EQ(content_look_at(eye, origin, up, q), 1);
    EXPECT_NEAR(q[0], 0.0, 1e-6);
    EXPECT_NEAR(q[1], 0.0, 1e-6);
    EXPECT_NEAR(q[2], -0.70710678, 1e-6);
    EXPECT_NEAR(q[3], 0.70710678, 1e-6);
    const SceneCamera camera = camera_at(eye, q);
    const Matrix4 view = camera_view_matrix(&camera);
    const V ahead = view_point(view, {0, 0, 0});
    EXPECT_NEAR(ahead.x, 0.0, 1e-5);
    EXPECT_NEAR(ahead.y, 0.0, 1e-5);
    EXPECT_NEAR(ahead.z, 10.0, 1e-5);
    const V above = view_point(view, {10, 0, 1});  // one unit over the eye
    EXPECT_NEAR(above.x, 0.0, 1e-5);
    EXPECT_NEAR(above.y, 1.0, 1e-5);
    EXPECT_NEAR(above.z, 0.0, 1e-5);
    const V left = view_point(view, {0, 1, 0});  // +y lies on the camera's left here
    EXPECT_LT(left.x, -0.5);

    // The rest land their target at (0, 0, distance) and keep world up
    // pointing up on screen, from any side, above or below.
    struct Case {
        double eye[3], target[3];
    } cases[] = {
        {{0, 0, 0}, {0, -4, 0}},  // the renderer's own rest pose: no turn at all
        {{0, -5, 5}, {0, 0, 0}},
        {{3, -4, 2}, {1, 1, 1}},
        {{-62, 62, 6}, {0, 0, 0}},
        {{-300, -200, -150}, {0, 0, 20}},
        {{0, 120, 0}, {0, 0, 0}},  // looking along -y from behind: half a turn
    };
    for (const Case& c : cases) {
        ASSERT_EQ(content_look_at(c.eye, c.target, up, q), 1);
        EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0, 1e-6);
        const SceneCamera turned = camera_at(c.eye, q);
        const Matrix4 v = camera_view_matrix(&turned);
        const double d = sqrt(pow(c.target[0] - c.eye[0], 2) + pow(c.target[1] - c.eye[1], 2) +
                              pow(c.target[2] - c.eye[2], 2));
        const V t = view_point(v, {c.target[0], c.target[1], c.target[2]});
        EXPECT_NEAR(t.x, 0.0, 1e-5 * d) << c.eye[0] << " " << c.eye[1] << " " << c.eye[2];
        EXPECT_NEAR(t.y, 0.0, 1e-5 * d);
        EXPECT_NEAR(t.z, d, 1e-5 * d);
        const V u = view_point(v, {c.eye[0], c.eye[1], c.eye[2] + 1.0});
        EXPECT_NEAR(u.x, 0.0, 1e-4);
        EXPECT_GT(u.y, 0.0);
    }
    ASSERT_EQ(content_look_at(cases[0].eye, cases[0].target, up, q), 1);
    EXPECT_NEAR(q[3], 1.0, 1e-6);

    // No direction to look in, or an up along it: refused, out untouched.
    const double same[3] = {10, 0, 0}, above2[3] = {10, 0, 5};
    float untouched[4] = {1, 2, 3, 4};
    EXPECT_EQ(content_look_at(eye, same, up, untouched), 0);
    EXPECT_EQ(content_look_at(eye, above2, up, untouched), 0);
    EXPECT_EQ(untouched[0], 1.0f);
    EXPECT_EQ(untouched[3], 4.0f);
}

// The orders whose first row carries a part mark, read back from the module
// by libxmp.
std::vector<int> marked_orders()
{
    uint8_t* data = nullptr;
    uint32_t size = 0;
    std::vector<int> orders;
    if (!content_music_render(&data, &size))
        return orders;
    xmp_context context = xmp_create_context();
    if (xmp_load_module_from_memory(context, data, size) == 0) {
        xmp_module_info info;
        xmp_get_module_info(context, &info);
        const xmp_module* mod = info.mod;
        for (int o = 0; o < mod->len; o++) {
            const xmp_pattern* pattern = mod->xxp[mod->xxo[o]];
            for (int ch = 0; ch < mod->chn; ch++) {
                const xmp_event* e = &mod->xxt[pattern->index[ch]]->event[0];
                if ((e->fxt == 0x0E && (e->fxp >> 4) == 8) || (e->f2t == 0x0E && (e->f2p >> 4) == 8))
                    orders.push_back(o);
            }
        }
        xmp_release_module(context);
    }
    xmp_free_context(context);
    free(data);
    return orders;
}

TEST(ContentTiming, PartTimesAreTheModulesMarkedOrdersAtSixtyFourHundredthsAnOrder)
{
    const std::vector<int> marks = marked_orders();
    ASSERT_GE(marks.size(), 6u);
    int listed[32];
    const int count = content_music_sync_orders(listed, 32);
    EXPECT_EQ(std::vector<int>(listed, listed + count), marks);
    ContentPartTimes parts;
    ASSERT_EQ(content_part_times(&parts), 1);
    // 128 MusicTime units an order, scene time = MusicTime * 0.005.
    EXPECT_DOUBLE_EQ(parts.titleIn, 0.64 * marks[0]);
    EXPECT_DOUBLE_EQ(parts.titleOut, 0.64 * marks[1]);
    EXPECT_DOUBLE_EQ(parts.cubeOverlay, 0.64 * marks[2]);
    EXPECT_DOUBLE_EQ(parts.glowFrom, 0.64 * marks[3]);
    EXPECT_DOUBLE_EQ(parts.glowTo, 0.64 * marks[5]);
    EXPECT_DOUBLE_EQ(CONTENT_SCENE_TIME_PER_BAR, 0.16);
}

bool power_of_two(int n) { return n > 0 && (n & (n - 1)) == 0; }

const ContentTexture* find_texture(const ContentSceneSet& set, const std::string& name)
{
    for (const ContentTexture& t : set.textures)
        if (name == t.name)
            return &t;
    return nullptr;
}

// Every texture a material names is painted into the same folder, a power
// of two on both sides, and nothing is painted that no material uses.
void expect_textures_complete(const ContentSceneSet& set)
{
    std::set<std::string> named;
    for (const ContentMaterialFile& m : set.materials) {
        for (const std::string* name : {&m.diffuseTexture, &m.reflectionTexture, &m.illuminationTexture}) {
            if (name->empty())
                continue;
            named.insert(*name);
            const ContentTexture* t = find_texture(set, *name);
            ASSERT_NE(t, nullptr) << set.folder << "/" << m.name << " names " << *name;
            EXPECT_TRUE(power_of_two(t->width) && power_of_two(t->height)) << *name;
            EXPECT_EQ(name->find('/'), std::string::npos) << *name << " lives next to its material";
        }
    }
    for (const ContentTexture& t : set.textures)
        EXPECT_EQ(named.count(t.name), 1u) << t.name << " is painted but no material names it";
}

const ContentTrack* find_track(const ContentSceneSet& set, int32_t id, uint32_t channel)
{
    for (const ContentTrack& t : set.tracks)
        if (t.targetId == id && t.channel == channel)
            return &t;
    return nullptr;
}

// Number of distinct values a track takes in its value slot i.
size_t distinct_values(const ContentTrack& t, int i)
{
    std::set<float> values;
    for (size_t k = 0; k + (size_t)t.valueFloats < t.keys.size(); k += 1 + (size_t)t.valueFloats)
        values.insert(t.keys[k + 1 + (size_t)i]);
    return values.size();
}

TEST(ContentScenes, HeartCubeHasFogInTheClearColourMovingLightsAllTextureSlotsAndAnAdditivePass)
{
    ContentSceneSet set;
    ASSERT_EQ(content_heartcube_build(&set), 1);
    std::vector<ContentFileBytes> files;
    ASSERT_EQ(content_scene_set_encode(&set, &files), 1);  // the writer refuses nothing
    EXPECT_EQ(files.size(), set.materials.size() + set.meshes.size() + 1);
    expect_textures_complete(set);

    ASSERT_EQ(set.cameras.size(), 1u);
    EXPECT_NE(set.cameras[0].fogEnable, 0u);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(set.cameras[0].fogColor[i], set.clearColor[i]);
    EXPECT_GT(set.clearColor[0], set.clearColor[2]) << "plum, stored blue first: more blue than red";

    bool additive = false, diffuse = false, reflection = false, illumination = false;
    for (const ContentMaterialFile& m : set.materials) {
        additive |= m.material.additive == 1;
        diffuse |= !m.diffuseTexture.empty();
        reflection |= !m.reflectionTexture.empty();
        illumination |= !m.illuminationTexture.empty();
    }
    EXPECT_TRUE(additive && diffuse && reflection && illumination);

    ASSERT_GE(set.lights.size(), 2u);
    for (size_t l = 0; l < set.lights.size(); l++) {
        const ContentTrack* t = find_track(set, CONTENT_FIRST_LIGHT_ID + (int32_t)l, ZQ_CHANNEL_POSITION);
        ASSERT_NE(t, nullptr) << "light " << l;
        EXPECT_GT(distinct_values(*t, 0), 10u) << "light " << l << " moves";
    }
    const ContentTrack* fov = find_track(set, CONTENT_CAMERA_ID, ZQ_CHANNEL_FOV);
    ASSERT_NE(fov, nullptr);
    EXPECT_GT(distinct_values(*fov, 0), 10u);
    ASSERT_NE(find_track(set, CONTENT_CAMERA_ID, ZQ_CHANNEL_POSITION_ROTATION), nullptr);

    ContentPartTimes parts;
    ASSERT_EQ(content_part_times(&parts), 1);
    EXPECT_EQ(set.loopStart, 0.0f);
    EXPECT_GT(set.loopEnd, parts.glowFrom) << "the parts' times must map to themselves";
}

TEST(ContentScenes, ScaliheartsFirstMeshHasAMaterialOnItsFirstSubsetAndABlackClear)
{
    ContentSceneSet set;
    ASSERT_EQ(content_scaliheart_build(&set), 1);
    std::vector<ContentFileBytes> files;
    ASSERT_EQ(content_scene_set_encode(&set, &files), 1);
    expect_textures_complete(set);
    ASSERT_FALSE(set.meshEntries.empty());
    const ContentMeshFile* first = nullptr;
    for (const ContentMeshFile& m : set.meshes)
        if (m.name == set.meshEntries[0])
            first = &m;
    ASSERT_NE(first, nullptr);
    const ContentMaterialFile* material = nullptr;
    for (const ContentMaterialFile& m : set.materials)
        if (m.name == first->material)
            material = &m;
    ASSERT_NE(material, nullptr);
    // The show sets this red to 1 after the glow pass; the file agrees.
    EXPECT_EQ(material->material.diffuse[0], 1.0f);
    // The unlit copy is added over the whole frame: outside the heart it must add nothing.
    for (float c : set.clearColor)
        EXPECT_EQ(c, 0.0f);
}

TEST(ContentScenes, BuildingIsDeterministic)
{
    for (int (*build)(ContentSceneSet*) : {content_heartcube_build, content_scaliheart_build}) {
        ContentSceneSet a, b;
        ASSERT_EQ(build(&a), 1);
        ASSERT_EQ(build(&b), 1);
        std::vector<ContentFileBytes> fa, fb;
        ASSERT_EQ(content_scene_set_encode(&a, &fa), 1);
        ASSERT_EQ(content_scene_set_encode(&b, &fb), 1);
        ASSERT_EQ(fa.size(), fb.size());
        for (size_t i = 0; i < fa.size(); i++)
            EXPECT_EQ(fa[i].bytes, fb[i].bytes) << fa[i].name;
    }
}

// Geometry: every triangle faces the way its vertex normals do, normals are
// unit length.
void expect_wound_outward(const ContentShape& shape, const char* what)
{
    int wrong = 0;
    for (size_t i = 0; i < shape.indices.size(); i += 3) {
        const ZqVertex& a = shape.vertices[shape.indices[i]];
        const ZqVertex& b = shape.vertices[shape.indices[i + 1]];
        const ZqVertex& c = shape.vertices[shape.indices[i + 2]];
        double e1[3], e2[3], n[3] = {0, 0, 0};
        for (int k = 0; k < 3; k++) {
            e1[k] = b.position[k] - a.position[k];
            e2[k] = c.position[k] - a.position[k];
            n[k] = a.normal[k] + b.normal[k] + c.normal[k];
        }
        const double face[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                e1[0] * e2[1] - e1[1] * e2[0]};
        wrong += face[0] * n[0] + face[1] * n[1] + face[2] * n[2] <= 0.0;
    }
    EXPECT_EQ(wrong, 0) << what;
    for (const ZqVertex& v : shape.vertices)
        ASSERT_NEAR(v.normal[0] * v.normal[0] + v.normal[1] * v.normal[1] + v.normal[2] * v.normal[2], 1.0, 1e-4)
            << what;
}

TEST(ContentShapes, RoundedCubeLiesOnItsRoundedSurfaceWithNormalsAwayFromTheCore)
{
    ContentShape cube;
    const double half = 40, radius = 10, core = half - radius;
    content_rounded_cube(half, radius, &cube);
    EXPECT_GT(cube.indices.size() / 3, 2000u) << "enough triangles for round edges";
    expect_wound_outward(cube, "cube");
    for (const ZqVertex& v : cube.vertices) {
        // Distance from the inner box is the rounding radius, along the normal.
        double offset[3];
        for (int k = 0; k < 3; k++)
            offset[k] = v.position[k] - fmax(-core, fmin(core, (double)v.position[k]));
        const double d = sqrt(offset[0] * offset[0] + offset[1] * offset[1] + offset[2] * offset[2]);
        ASSERT_NEAR(d, radius, 1e-3);
        for (int k = 0; k < 3; k++)
            ASSERT_NEAR(offset[k] / d, v.normal[k], 1e-4);
    }
}

TEST(ContentShapes, HeartVerticesLieOnTheHeartSurfaceWithSmoothNormalsRoundTheRim)
{
    ContentShape heart;
    const double size = 23.0;  // ten times the unit heart
    content_heart(size, 48, 32, &heart);
    EXPECT_GT(heart.indices.size() / 3, 2000u);
    expect_wound_outward(heart, "heart");
    int rim = 0;
    for (const ZqVertex& v : heart.vertices) {
        const double x = v.position[0] / 10, y = v.position[1] / 10, z = v.position[2] / 10;
        // On the surface: just inside is inside, just outside is outside.
        ASSERT_LE(content_heart_field(x * 0.99, y * 0.99, z * 0.99), 1e-9);
        ASSERT_GE(content_heart_field(x * 1.01, y * 1.01, z * 1.01), -1e-9);
        // Round the widest rim, where the field has no gradient, the surface
        // is upright: the normals there point sideways.
        if (fabs(z) < 0.02 && hypot(x, y) > 0.3) {
            rim++;
            EXPECT_LT(fabs(v.normal[2]), 0.5) << x << " " << y;
        }
    }
    EXPECT_GT(rim, 10);
}

TEST(ContentShapes, ScalesFitSixteenBitIndicesAndFaceOutward)
{
    ContentSceneSet set;
    ASSERT_EQ(content_scaliheart_build(&set), 1);
    const ContentShape& scales = set.meshes[0].shape;
    EXPECT_LE(scales.vertices.size(), 65536u);
    EXPECT_GT(scales.indices.size() / 3, 5000u) << "many small tiles";
    expect_wound_outward(scales, "scales");
}

// The generator run as the build runs it, then the scenes read back with the
// show's own loader from the data folder.
class ContentScenesOnDisk : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/plenivar-scenes-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        std::string out = root + "/data";
        std::vector<char*> argv = {(char*)"plenivar-content", (char*)"--out", &out[0], nullptr};
        ASSERT_EQ(content_run(3, argv.data()), 0);
    }
    static void TearDownTestSuite()
    {
        std::string command = "rm -rf '" + root + "'";
        EXPECT_EQ(system(command.c_str()), 0);
    }
    void SetUp() override
    {
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        ASSERT_EQ(chdir(root.c_str()), 0);
        ASSERT_FALSE(gfx_failed(gfx_device_create_null(640, 480, D3DFMT_X8R8G8B8, &device)));
    }
    void TearDown() override
    {
        material_release_all();
        texture_release_all();
        if (device)
            gfx_release(device);
        EXPECT_EQ(gfx_live_object_count(), 0);
        EXPECT_EQ(chdir(cwd), 0);
    }
    static std::string root;
    char cwd[PATH_MAX];
    GfxDevice* device = nullptr;
};

std::string ContentScenesOnDisk::root;

TEST_F(ContentScenesOnDisk, EveryTextureIsWrittenNextToItsMaterialsAtItsPowerOfTwoSize)
{
    for (int (*build)(ContentSceneSet*) : {content_heartcube_build, content_scaliheart_build}) {
        ContentSceneSet set;
        ASSERT_EQ(build(&set), 1);
        for (const ContentTexture& t : set.textures) {
            const std::string path = root + "/data/" + set.folder + "/" + t.name;
            cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
            ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS) << path;
            EXPECT_EQ(cairo_image_surface_get_width(s), t.width) << path;
            EXPECT_EQ(cairo_image_surface_get_height(s), t.height) << path;
            EXPECT_TRUE(power_of_two(cairo_image_surface_get_width(s))) << path;
            EXPECT_TRUE(power_of_two(cairo_image_surface_get_height(s))) << path;
            cairo_surface_destroy(s);
        }
    }
}

TEST_F(ContentScenesOnDisk, BothScenesLoadWithTheirMeshesMaterialsAndTextures)
{
    Scene* cube = scene_load(device, "heartcube/heartcube.zqs");
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->meshCount, 6u);  // cube, four hearts, ring
    EXPECT_EQ(cube->cameraCount, 1u);
    EXPECT_EQ(cube->lightCount, 2u);
    int additive = 0, slots[3] = {0, 0, 0};
    for (uint32_t m = 0; m < cube->meshCount; m++) {
        ASSERT_EQ(cube->meshes[m]->subsetCount, 1u);
        const Material* material = cube->meshes[m]->subsets[0].material;
        ASSERT_NE(material, nullptr) << "mesh " << m;
        additive += material->additive == 1;
        slots[0] += material->diffuseTexture >= 0;
        slots[1] += material->reflectionTexture >= 0;
        slots[2] += material->illuminationTexture >= 0;
    }
    EXPECT_EQ(additive, 1);
    EXPECT_TRUE(slots[0] && slots[1] && slots[2]);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(cube->cameras[0].fogColor[i], cube->clearColor[i]);

    Scene* glow = scene_load(device, "scaliheart/scaliheart.zqs");
    ASSERT_NE(glow, nullptr);
    ASSERT_GE(glow->meshCount, 1u);
    ASSERT_GE(glow->meshes[0]->subsetCount, 1u);
    const Material* first = glow->meshes[0]->subsets[0].material;
    ASSERT_NE(first, nullptr);
    EXPECT_GE(first->diffuseTexture, 0);
    EXPECT_EQ(glow->cameraCount, 1u);
    scene_free(cube);
    scene_free(glow);
}

TEST_F(ContentScenesOnDisk, TheBuildPacksEveryFileTheGeneratorWritesForTheScenes)
{
    // The build's list of content files decides what reaches the data
    // folder's rule and data.dat; a scene file missing from it is missing
    // from the show.
    const char* source = getenv("PLENIVAR_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const std::string listPath = std::string(source) + "/tools/content/CMakeLists.txt";
    FILE* file = fopen(listPath.c_str(), "rb");
    ASSERT_NE(file, nullptr) << listPath;
    std::string list;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
        list.append(buffer, got);
    fclose(file);
    std::set<std::string> listed;
    size_t at = 0;
    while (at < list.size()) {
        const size_t start = list.find_first_not_of(" \t\r\n()", at);
        if (start == std::string::npos)
            break;
        const size_t end = list.find_first_of(" \t\r\n()", start);
        listed.insert(list.substr(start, end - start));
        at = end;
    }
    int written = 0;
    for (const char* folder : {"heartcube", "scaliheart"}) {
        DIR* dir = opendir((root + "/data/" + folder).c_str());
        ASSERT_NE(dir, nullptr) << folder;
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            const std::string name = std::string(folder) + "/" + entry->d_name;
            EXPECT_EQ(listed.count(name), 1u) << name << " is not in " << listPath;
            written++;
        }
        closedir(dir);
    }
    EXPECT_GE(written, 20);
}

struct Pose {
    V position;
    V forward;
};

Pose camera_pose(Scene* scene, double time)
{
    scene_update(scene, (float)time);
    const Matrix4 view = camera_view_matrix(&scene->cameras[0]);
    // The view's third column is the world direction that maps to view +z.
    const SceneCamera& c = scene->cameras[0];
    return {{c.position.x, c.position.y, c.position.z}, {view.m[2], view.m[6], view.m[10]}};
}

TEST_F(ContentScenesOnDisk, HeartCubeCameraFliesThroughPartsOneToThreeWithoutAJump)
{
    Scene* scene = scene_load(device, "heartcube/heartcube.zqs");
    ASSERT_NE(scene, nullptr);
    ContentPartTimes parts;
    ASSERT_EQ(content_part_times(&parts), 1);
    // One frame at 60 frames a second: 128 MusicTime units every 7.5 s.
    const double frame = 128.0 / 7.5 * 0.005 / 60.0;
    Pose previous = camera_pose(scene, parts.titleIn);
    double largestStep = 0, largestTurn = 0, stillest = 1e9;
    double largestCoordinate = 0;
    int framesInSparseCloud = 0;
    for (double t = parts.titleIn + frame; t < parts.glowFrom; t += frame) {
        const Pose p = camera_pose(scene, t);
        const double step = sqrt(pow(p.position.x - previous.position.x, 2) +
                                 pow(p.position.y - previous.position.y, 2) +
                                 pow(p.position.z - previous.position.z, 2));
        const double turn = acos(fmin(1.0, p.forward.x * previous.forward.x + p.forward.y * previous.forward.y +
                                                p.forward.z * previous.forward.z));
        largestStep = fmax(largestStep, step);
        largestTurn = fmax(largestTurn, turn);
        // Around a part boundary the camera keeps moving.
        for (double boundary : {parts.titleOut, parts.cubeOverlay})
            if (fabs(t - boundary) < frame)
                stillest = fmin(stillest, step);
        const double box = fmax(fabs(p.position.x), fmax(fabs(p.position.y), fabs(p.position.z)));
        largestCoordinate = fmax(largestCoordinate, box);
        framesInSparseCloud += box < 250.0;
        previous = p;
    }
    EXPECT_LT(largestStep, 2.0) << "world units in one frame";
    EXPECT_LT(largestTurn * 180.0 / M_PI, 1.5) << "degrees in one frame";
    EXPECT_GT(stillest, 0.05) << "the camera stops dead on a part boundary";
    // From outside the sparse cloud (edge 500) into it; how near the dense
    // one it comes is the next test's.
    EXPECT_GT(largestCoordinate, 250.0);
    EXPECT_GT(framesInSparseCloud, 1000);
    scene_free(scene);
}

// A rounded cube mesh about its own origin, read back from its vertices:
// the half edge is the largest coordinate, and the rounding follows from the
// largest |x| + |y| + |z|, which a corner of the rounded cube reaches on its
// diagonal at 3 (half - rounding) + rounding * sqrt 3.
struct RoundedCube {
    Matrix4 world;
    double half, rounding;
};

RoundedCube rounded_cube_of(const Mesh* mesh)
{
    RoundedCube cube = {mesh->world, 0.0, 0.0};
    double sum = 0;
    for (uint32_t v = 0; v < mesh->vertexCount; v++) {
        const Vector3& q = mesh->vertices[v].position;
        cube.half = fmax(cube.half, fmax(fabs(q.x), fmax(fabs(q.y), fabs(q.z))));
        sum = fmax(sum, fabs(q.x) + fabs(q.y) + fabs(q.z));
    }
    cube.rounding = (3.0 * cube.half - sum) / (3.0 - sqrt(3.0));
    return cube;
}

// Whether a world point lies inside the cube by at least margin (which
// covers the flat facets cutting the rounded edges).
bool inside_cube(const RoundedCube& cube, const V& p, double margin)
{
    const float* m = cube.world.m;
    const V d = {p.x - m[12], p.y - m[13], p.z - m[14]};
    double outside = 0;
    for (int i = 0; i < 3; i++) {
        // Rows of the world matrix are the cube's axes in world space.
        const double local = d.x * m[4 * i] + d.y * m[4 * i + 1] + d.z * m[4 * i + 2];
        const double q = fmax(0.0, fabs(local) - (cube.half - cube.rounding));
        outside += q * q;
    }
    return sqrt(outside) <= cube.rounding - margin;
}

// Pixels the camera-facing sprites of a cloud cover on the 640x480 screen, in
// full screens. A sprite wholly inside the cube is hidden by its front faces
// (drawn first, with depth); every other sprite counts whole, as if none hid
// another or lay behind the cube: an upper bound of what the show draws.
// Sprites are squares in the view plane, so each is one rectangle on screen.
double cloud_screens(const SceneCamera& c, const Particle* cloud, int count, const RoundedCube& cube, int* outside)
{
    *outside = 0;
    const Matrix4 view = camera_view_matrix(&c);
    const double perUnit = 240.0 / tan(c.fov * M_PI / 360.0);  // pixels per unit at depth 1
    // The camera's right and up in world space, as the sprites are built.
    const V right = {view.m[0], view.m[4], view.m[8]}, up = {view.m[1], view.m[5], view.m[9]};
    double pixels = 0;
    for (int i = 0; i < count; i++) {
        const Vector3& q = cloud[i].position;
        const double h = 0.5 * cloud[i].size;
        bool hidden = true;
        for (int k = 0; k < 4 && hidden; k++) {
            const double a = k & 1 ? h : -h, b = k & 2 ? h : -h;
            const V corner = {q.x + a * right.x + b * up.x, q.y + a * right.y + b * up.y,
                              q.z + a * right.z + b * up.z};
            hidden = inside_cube(cube, corner, 1.0);
        }
        if (hidden)
            continue;
        (*outside)++;
        const V p = view_point(view, {q.x, q.y, q.z});
        if (p.z < c.zNear || p.z > c.zFar)
            continue;
        const double x = 320.0 + p.x * perUnit / p.z, y = 240.0 - p.y * perUnit / p.z;
        const double half = h * perUnit / p.z;
        const double w = fmax(0.0, fmin(640.0, x + half) - fmax(0.0, x - half));
        const double v = fmax(0.0, fmin(480.0, y + half) - fmax(0.0, y - half));
        pixels += w * v;
    }
    return pixels / (640.0 * 480.0);
}

// The box of a mesh's vertices on the 640x480 screen: left, top, right, bottom.
void screen_box(const SceneCamera& c, const Mesh* mesh, double box[4])
{
    Matrix4 view = camera_view_matrix(&c), projection, viewProjection, all;
    matrix_perspective_fov(&projection, c.fov, 4.0f / 3.0f, c.zNear, c.zFar);
    matrix_multiply(&viewProjection, &projection, &view);
    matrix_multiply(&all, &viewProjection, &mesh->world);
    box[0] = box[1] = 1e9;
    box[2] = box[3] = -1e9;
    const float* a = all.m;
    for (uint32_t v = 0; v < mesh->vertexCount; v++) {
        const Vector3& q = mesh->vertices[v].position;
        const double w = q.x * a[3] + q.y * a[7] + q.z * a[11] + a[15];
        const double x = (q.x * a[0] + q.y * a[4] + q.z * a[8] + a[12]) / w;
        const double y = (q.x * a[1] + q.y * a[5] + q.z * a[9] + a[13]) / w;
        box[0] = fmin(box[0], (x + 1) * 320);
        box[1] = fmin(box[1], (1 - y) * 240);
        box[2] = fmax(box[2], (x + 1) * 320);
        box[3] = fmax(box[3], (1 - y) * 240);
    }
}

// Distance from a point to the nearest point of an axis-aligned cube about
// the origin (0 inside it).
double distance_to_cloud(const V& p, double edge)
{
    const double h = 0.5 * edge;
    const double dx = fmax(0.0, fabs(p.x) - h), dy = fmax(0.0, fabs(p.y) - h), dz = fmax(0.0, fabs(p.z) - h);
    return sqrt(dx * dx + dy * dy + dz * dz);
}

TEST_F(ContentScenesOnDisk, HeartCubeCloudsCoverAFewScreensWhileTheCubeFillsTheOverlaysWindow)
{
    // The clouds exactly as the show places them: the dense one first, then
    // the sparse one, from the start of the shared random sequence.
    static Particle dense[1000], sparse[1000];
    particles_reset_random_for_tests();
    particles_init(dense, 1000, Vector3{0, 0, 0}, 100.0f);
    particles_init(sparse, 1000, Vector3{0, 0, 0}, 500.0f);
    Scene* scene = scene_load(device, "heartcube/heartcube.zqs");
    ASSERT_NE(scene, nullptr);
    ContentPartTimes parts;
    ASSERT_EQ(content_part_times(&parts), 1);
    // The overlay's window, in pixels: left, top, right, bottom.
    const double window[4] = {24, 56, 616, 424};
    const double windowHeight = window[3] - window[1];
    double mostSparse = 0, mostDense = 0, nearest = 1e9, farthest = 0;
    double smallestCube = 1e9, largestCube = 0, farthestOffCentre = 0;
    int fewestOutside = 1000;
    for (double t = parts.titleIn; t < parts.glowFrom; t += CONTENT_SCENE_TIME_PER_BAR / 32.0) {
        scene_update(scene, (float)t);
        const SceneCamera& c = scene->cameras[0];
        const RoundedCube cube = rounded_cube_of(scene->meshes[0]);
        int outside = 0;
        if (t < parts.cubeOverlay) {
            mostSparse = fmax(mostSparse, cloud_screens(c, sparse, 1000, cube, &outside));
            continue;
        }
        mostDense = fmax(mostDense, cloud_screens(c, dense, 1000, cube, &outside));
        fewestOutside = std::min(fewestOutside, outside);
        const double d = distance_to_cloud({c.position.x, c.position.y, c.position.z}, 100.0);
        nearest = fmin(nearest, d);
        farthest = fmax(farthest, d);
        double box[4];
        screen_box(c, scene->meshes[0], box);
        smallestCube = fmin(smallestCube, box[3] - box[1]);
        largestCube = fmax(largestCube, box[3] - box[1]);
        const double offX = 0.5 * (box[0] + box[2]) - 0.5 * (window[0] + window[2]);
        const double offY = 0.5 * (box[1] + box[3]) - 0.5 * (window[1] + window[3]);
        farthestOffCentre = fmax(farthestOffCentre, fmax(fabs(offX), fabs(offY)));
    }
    // Under the title the camera flies in among the sparse cloud's hearts without ever
    // having one fill the lens.
    EXPECT_LT(mostSparse, 1.5) << "screens";
    // With the dense cloud the camera stays outside it, from 120 to 220 units off it,
    // where its sprites come to a few screens at most however the cube hides
    // them; and more than half of them lie outside the cube, so the cloud
    // still shows round it.
    EXPECT_GE(nearest, 120.0);
    EXPECT_LE(farthest, 220.0);
    EXPECT_LT(mostDense, 3.5) << "screens";
    EXPECT_GT(fewestOutside, 500);
    // The cube fills the overlay's window: its height within 80% to 110% of
    // the window's, its middle within 40 pixels of the window's.
    EXPECT_GT(smallestCube, 0.8 * windowHeight);
    EXPECT_LT(largestCube, 1.1 * windowHeight);
    EXPECT_LT(farthestOffCentre, 40.0);
    scene_free(scene);
}

TEST_F(ContentScenesOnDisk, ScaliheartCameraDriftsSlowlyAndKeepsTheHeartInTheMiddle)
{
    Scene* scene = scene_load(device, "scaliheart/scaliheart.zqs");
    ASSERT_NE(scene, nullptr);
    ContentPartTimes parts;
    ASSERT_EQ(content_part_times(&parts), 1);
    const double frame = 128.0 / 7.5 * 0.005 / 60.0;
    Pose previous = camera_pose(scene, parts.glowFrom);
    for (double t = parts.glowFrom + frame; t < parts.glowTo; t += frame) {
        const Pose p = camera_pose(scene, t);
        const double step = sqrt(pow(p.position.x - previous.position.x, 2) +
                                 pow(p.position.y - previous.position.y, 2) +
                                 pow(p.position.z - previous.position.z, 2));
        ASSERT_LT(step, 0.2) << t;
        // The heart's centre, where the blur streaks out from, stays ahead.
        const Matrix4 view = camera_view_matrix(&scene->cameras[0]);
        const V centre = view_point(view, {0, 0, 0});
        ASSERT_GT(centre.z, 50.0) << t;
        ASSERT_LT(hypot(centre.x, centre.y) / centre.z, 0.01) << t;
        previous = p;
    }
    scene_free(scene);
}

TEST_F(ContentScenesOnDisk, LitScaliheartStaysClearOfTheDepthsItsGlowPassLeaves)
{
    // The unlit pass draws into a 256x256 target with the device's one
    // depth buffer, so its depths stay in the top-left 256x256 pixels that
    // the lit pass then tests against at 640x480. Where the two pictures of
    // the heart overlapped, the lit heart would be cut by its own glow copy.
    Scene* scene = scene_load(device, "scaliheart/scaliheart.zqs");
    ASSERT_NE(scene, nullptr);
    ContentPartTimes parts;
    ASSERT_EQ(content_part_times(&parts), 1);
    for (double t = parts.glowFrom; t < parts.glowTo; t += 0.04) {
        scene_update(scene, (float)t);
        const SceneCamera& c = scene->cameras[0];
        Matrix4 view = camera_view_matrix(&c), projection, viewProjection;
        matrix_perspective_fov(&projection, c.fov, 4.0f / 3.0f, c.zNear, c.zFar);
        matrix_multiply(&viewProjection, &projection, &view);  // out = view * projection: view first
        double left = 1, right = -1, top = -1, bottom = 1;  // in clip x, y
        for (uint32_t m = 0; m < scene->meshCount; m++) {
            const Mesh* mesh = scene->meshes[m];
            Matrix4 all;
            matrix_multiply(&all, &viewProjection, &mesh->world);
            for (uint32_t v = 0; v < mesh->vertexCount; v++) {
                const Vector3& q = mesh->vertices[v].position;
                const float p[3] = {q.x, q.y, q.z};
                const float* a = all.m;
                const double w = p[0] * a[3] + p[1] * a[7] + p[2] * a[11] + a[15];
                const double x = (p[0] * a[0] + p[1] * a[4] + p[2] * a[8] + a[12]) / w;
                const double y = (p[0] * a[1] + p[1] * a[5] + p[2] * a[9] + a[13]) / w;
                left = fmin(left, x);
                right = fmax(right, x);
                bottom = fmin(bottom, y);
                top = fmax(top, y);
            }
        }
        // Pixel boxes: the lit heart at 640x480, its glow copy at 256x256. At a
        // render scale N the device draws the lit heart on 640N x 480N pixels of the
        // depth buffer, while the glow copy's target, and the depths it leaves, keep
        // their 256x256.
        bool apart = true;
        for (int n = 1; n <= 4; ++n) {
            const double litLeft = (left + 1) * 320 * n, litTop = (1 - top) * 240 * n;
            const double glowRight = (right + 1) * 128, glowBottom = (1 - bottom) * 128;
            const bool clear = litLeft > glowRight || litTop > glowBottom;
            EXPECT_TRUE(clear) << "at " << t << ", scale " << n << ": lit from (" << litLeft << ", " << litTop
                << "), glow copy to (" << glowRight << ", " << glowBottom << ")";
            apart = apart && clear;
        }
        // And the heart fills a fair part of the frame, well inside it.
        EXPECT_GT(top - bottom, 0.4) << t;
        EXPECT_LT(top - bottom, 1.2) << t;
        if (!apart)
            break;
    }
    scene_free(scene);
}

}  // namespace
