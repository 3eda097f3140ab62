// Writes the material fuzzer's seeds with the format writer into the folder
// named on the command line.
#include <stdio.h>

#include <string>
#include <vector>

#include "tools/zq/zq_writer.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s SEED_DIR\n", argv[0]);
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    // A 200-character texture name for the "long_name" seed, so the loader sees a name far longer
    // than the others.
    const std::string longName(200, 'n');
    // Each row varies the blend mode, sidedness and three texture names; "t.png" matches the
    // texture the fuzzer registers, while x.png, y.jpg and z.png find nothing, and additive 2
    // tries a value other than 0 or 1.
    struct Seed {
        const char* name;
        int32_t additive, twoSided;
        const char *diffuse, *reflection, *illumination;
    } seeds[] = {
        {"plain", 0, 0, nullptr, nullptr, nullptr},
        {"two_sided", 0, 1, "t.png", nullptr, nullptr},
        {"additive", 1, 0, nullptr, "t.png", nullptr},
        {"additive_two", 2, 0, "t.png", "t.png", "t.png"},
        {"illumination", 0, 0, nullptr, nullptr, "t.png"},
        {"missing_textures", 0, 0, "x.png", "y.jpg", "z.png"},
        {"long_name", 0, 0, longName.c_str(), nullptr, "t.png"},
    };
    int written = 0;
    for (const Seed& s : seeds) {
        // Zero-initialised, so any field not set below stays 0; the colour values are the same for
        // every seed.
        ZqMaterial m = {};
        m.ambient[0] = 0.2f;
        m.diffuse[1] = 0.8f;
        m.specular[2] = 1.0f;
        m.specularLevel = 2.0f;
        m.glossiness = 10.0f;
        m.additive = s.additive;
        m.twoSided = s.twoSided;
        m.diffuseTexture = s.diffuse;
        m.reflectionTexture = s.reflection;
        m.illuminationTexture = s.illumination;
        std::vector<uint8_t> bytes;
        // The first seed that fails ends the run with exit code 1; seeds written before it stay on
        // disk.
        if (!zq_write_material(&m, &bytes) || !zq_save(bytes, (folder + s.name + ".zqm").c_str())) {
            fprintf(stderr, "could not write seed %s\n", s.name);
            return 1;
        }
        written++;
    }
    printf("%d seeds\n", written);
    return 0;
}
