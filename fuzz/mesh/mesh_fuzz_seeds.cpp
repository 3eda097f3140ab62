// Writes the mesh fuzzer's seeds with the format writer into the folder named
// on the command line.
#include <stdio.h>

#include <string>
#include <vector>

#include "tools/zq/zq_writer.h"

// Serialises the mesh and writes it to path; false if either step fails.
static bool save(const std::string& path, const ZqMesh& mesh)
{
    std::vector<uint8_t> bytes;
    return zq_write_mesh(&mesh, &bytes) && zq_save(bytes, path.c_str());
}

// A zeroed mesh with unit scale, position x 1 and rotation[3] 1, with no vertices or subsets;
// saved as is, it is the bare seed.
static ZqMesh unit_mesh(void)
{
    ZqMesh mesh = {};
    mesh.position[0] = 1.0f;
    mesh.rotation[3] = 1.0f;
    mesh.scale[0] = mesh.scale[1] = mesh.scale[2] = 1.0f;
    return mesh;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s SEED_DIR\n", argv[0]);
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    const ZqVertex quad[4] = {
        {{-1, 1, 0}, {0, 0, -1}, 0, 0},
        {{1, 1, 0}, {0, 0, -1}, 1, 0},
        {{1, -1, 0}, {0, 0, -1}, 1, 1},
        {{-1, -1, 0}, {0, 0, -1}, 0, 1},
    };
    const uint16_t twoTriangles[6] = {0, 1, 2, 0, 2, 3};
    // Two frames of four vertices of three floats each: 2 × 4 × 3 = 24.
    const float frames[2 * 4 * 3] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};
    const ZqSubset solid = {"a.zqm", 2, twoTriangles};
    // The first two rows split the quad's triangles between a.zqm and b.zqm; the others add an
    // empty material name, a missing material with zero triangles and null indices, and a.zqm
    // again over the whole quad.
    const ZqSubset mixed[] = {
        {"a.zqm", 1, twoTriangles},
        {"b.zqm", 1, twoTriangles + 3},
        {"", 2, twoTriangles},
        {"missing.zqm", 0, nullptr},
        {"a.zqm", 2, twoTriangles},
    };
    int written = 0;
    // With && each later save is skipped once one fails, and the failure is reported once at the
    // end.
    bool ok = true;

    ZqMesh bare = unit_mesh();
    ok = ok && save(folder + "bare.zqo", bare);
    written++;

    ZqMesh single = unit_mesh();
    single.vertexCount = 4;
    single.vertices = quad;
    single.subsetCount = 1;
    single.subsets = &solid;
    ok = ok && save(folder + "quad.zqo", single);
    written++;

    // Copies share single's vertex and subset pointers, so each seed differs from the quad only in
    // the fields set after it.
    ZqMesh animated = single;
    animated.frameCount = 2;
    animated.framePositions = frames;
    ok = ok && save(folder + "frames.zqo", animated);
    written++;

    ZqMesh many = single;
    many.subsetCount = sizeof mixed / sizeof mixed[0];
    many.subsets = mixed;
    ok = ok && save(folder + "subsets.zqo", many);
    written++;

    ZqMesh noSubsets = single;
    noSubsets.subsetCount = 0;
    ok = ok && save(folder + "no_subsets.zqo", noSubsets);
    written++;

    if (!ok) {
        fprintf(stderr, "could not write the seeds\n");
        return 1;
    }
    printf("%d seeds\n", written);
    return 0;
}
