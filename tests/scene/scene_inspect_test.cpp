// plenivar-inspect's scene, mesh and material commands, run as the user runs
// them in a folder holding data/.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <string>

#include "tests/render/test_gfx.h"
#include "tests/scene/scene_files.h"

namespace {

// Runs plenivar-inspect from PLENIVAR_BINARY_DIR, or from ".." when that is unset, with stderr
// sent to inspect.err in the working folder and stdout read through the pipe. It returns the
// tool's exit code, or -1 when popen fails or the tool did not exit normally (for example, killed
// by a signal).
int run(const std::string& arguments, std::string* output, std::string* errors = nullptr) {
    const char* dir = getenv("PLENIVAR_BINARY_DIR");
    const std::string command =
        std::string(dir ? dir : "..") + "/bin/plenivar-inspect " + arguments + " 2>inspect.err";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) output->append(buffer, n);
    const int status = pclose(p);
    // The error file is read only after pclose has waited for the tool, so the file is complete.
    // If it cannot be opened, errors stays as it was.
    if (errors) {
        FILE* e = fopen("inspect.err", "rb");
        while (e && (n = fread(buffer, 1, sizeof buffer, e)) > 0) errors->append(buffer, n);
        if (e) fclose(e);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Writes a material, a quad that uses it, and a scene holding one mesh, one fogged camera, one
// light and one field-of-view track. It checks the lines each command prints, then the refusals.
TEST(SceneInspect, PrintsWhatTheLoadersRead) {
    ScratchDir scratch;
    ASSERT_TRUE(scratch.ok());
    ZqMaterial paint = {};
    paint.diffuse[0] = 0.5f;
    paint.additive = 1;
    paint.diffuseTexture = "skin.png";
    ASSERT_TRUE(save_material("set/paint.zqm", paint));
    // The quad names its material "paint.zqm" without a folder; the tool resolves it against the
    // mesh's folder, which is why it prints set/paint.zqm.
    ASSERT_TRUE(save_quad("set/quad.zqo", 1, 0, "paint.zqm"));
    const ZqSceneMesh mesh{7, "quad.zqo"};
    ZqCamera camera = test_camera(8);
    camera.fogEnable = 1, camera.fogStart = 12, camera.fogEnd = 90;
    const ZqLight light = test_light(9, 1, 2, 3);
    // A scalar track stores time and value pairs: (0.5, 45) and (4, 60). This gives the "2 keys,
    // time 0.5 .. 4" line. Target 8 is the camera.
    const float keys[] = {0.5f, 45, 4, 60};
    const ZqTrack track{8, ZQ_CHANNEL_FOV, 2, keys};
    ZqScene written = {};
    written.meshCount = 1, written.meshes = &mesh;
    written.cameraCount = 1, written.cameras = &camera;
    written.lightCount = 1, written.lights = &light;
    written.loopStart = 1, written.loopEnd = 3;
    written.trackCount = 1, written.tracks = &track;
    ASSERT_TRUE(save_scene("set/set.zqs", written));

    std::string out;
    ASSERT_EQ(run("scene set/set.zqs", &out), 0) << out;
    for (const char* part : {"loop 1 .. 3", "mesh 0: id 7", "4 vertices, 2 triangles", "material set/paint.zqm",
                             "fov 90 degrees, near 1, far 1000", "fog: linear 12 .. 90", "light 0: id 9, position 1 2 3",
                             "track 0: target 8 (camera), channel 5 fov, type scalar, 2 keys, time 0.5 .. 4",
                             "additive 1", "diffuse (r, g, b) 0.5 0 0"})
        EXPECT_TRUE(has(out, part)) << part << "\n" << out;
    out.clear();
    ASSERT_EQ(run("mesh set/quad.zqo", &out), 0) << out;
    EXPECT_TRUE(has(out, "subset 0: 2 triangles, material set/paint.zqm")) << out;
    out.clear();
    ASSERT_EQ(run("material set/paint.zqm", &out), 0) << out;
    // The material names skin.png, but no such file was written, so the tool reports no diffuse
    // texture.
    EXPECT_TRUE(has(out, "diffuse texture: none")) << "skin.png is not there:\n" << out;

    const struct {
        const char* arguments;
        const char* reason;
    } failures[] = {
        {"scene set/missing.zqs", "not found"},
        {"scene set/quad.zqo", "is not a ZQS0 file"},
        {"mesh set/set.zqs", "is not a ZQO0 file"},
        {"material set/quad.zqo", "is not a ZQM0 file"},
    };
    // Each refusal must exit non-zero and give its reason on stderr, not stdout.
    for (const auto& f : failures) {
        std::string errors;
        out.clear();
        EXPECT_NE(run(f.arguments, &out, &errors), 0) << f.arguments;
        EXPECT_TRUE(has(errors, f.reason)) << f.arguments << ": " << errors;
    }
    // A scene whose mesh is gone is refused by the loader.
    ASSERT_EQ(remove("data/set/quad.zqo"), 0);
    std::string errors;
    // A loader refusal exits with exactly 1, which sets it apart from a successful run.
    EXPECT_EQ(run("scene set/set.zqs", &out, &errors), 1);
    EXPECT_TRUE(has(errors, "refused")) << errors;
    out.clear();
    // Help goes to stdout with exit code 0.
    EXPECT_EQ(run("scene --help", &out), 0);
    EXPECT_TRUE(has(out, "usage: plenivar-inspect scene FILE"));
}

// The pass a material is drawn in is the one the show draws: only 0 and 1 are.
TEST(SceneInspect, SaysWhichPassAMaterialIsDrawnIn) {
    ScratchDir scratch;
    ASSERT_TRUE(scratch.ok());
    const struct {
        int32_t additive;
        const char* says;
    } cases[] = {{0, "additive 0 (drawn in pass 0)"}, {1, "additive 1 (drawn in pass 1)"},
                 {2, "additive 2 (drawn in no pass)"}, {-1, "additive -1 (drawn in no pass)"}};
    // Each case overwrites the same m.zqm, so each run sees only that case's additive value.
    for (const auto& c : cases) {
        ZqMaterial paint = {};
        paint.additive = c.additive;
        ASSERT_TRUE(save_material("m.zqm", paint));
        std::string out;
        ASSERT_EQ(run("material m.zqm", &out), 0) << out;
        EXPECT_TRUE(has(out, c.says)) << c.says << "\n" << out;
    }
}

// Names too long for a path load like names not found, and the output says why.
TEST(SceneInspect, SaysWhenANameIsTooLongForAPath) {
    ScratchDir scratch;
    ASSERT_TRUE(scratch.ok());
    // "set/" + 252 characters + terminator is 257 bytes: one past the buffer.
    const std::string tooLong(252, 'x');
    ZqMaterial paint = {};
    // The reflection texture is too long for a path; the diffuse texture stays empty. The output
    // must say "none" plainly for the empty one and add the reason only for the long one.
    paint.reflectionTexture = tooLong.c_str();
    ASSERT_TRUE(save_material("set/paint.zqm", paint));
    // Subset 0 names a material too long for a path, and subset 1 names a real one. One bad name
    // must not stop the other subset's material from loading.
    ASSERT_TRUE(save_subset_mesh("set/two.zqo", {1, 1}, {tooLong, "paint.zqm"}));
    std::string out;
    ASSERT_EQ(run("mesh set/two.zqo", &out), 0) << out;
    for (const char* part : {"subset 0: 1 triangles, material none (its name is too long for a path",
                             "subset 1: 1 triangles, material set/paint.zqm", "diffuse texture: none\n",
                             "reflection texture: none (its name is too long for a path"})
        EXPECT_TRUE(has(out, part)) << part << "\n" << out;
}

}  // namespace
