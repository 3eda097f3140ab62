// Writes the scene fuzzer's seed corpus into a folder:
//   scene_fuzz_seeds DIR
#include <stdio.h>

#include <string>

#include "fuzz/scene/scene_fuzz_files.h"
#include "tools/zq/zq_writer.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: scene_fuzz_seeds DIR\n");
        return 2;
    }
    // Seeds are saved in the order returned, as seed0.zqs, seed1.zqs and so on.
    const std::vector<std::vector<uint8_t>> seeds = scene_fuzz_seeds();
    for (size_t i = 0; i < seeds.size(); i++) {
        const std::string path = std::string(argv[1]) + "/seed" + std::to_string(i) + ".zqs";
        // The first failed write ends the run with 1; files already written stay in place.
        if (!zq_save(seeds[i], path.c_str())) {
            fprintf(stderr, "scene_fuzz_seeds: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    printf("%zu seeds in %s\n", seeds.size(), argv[1]);
    return 0;
}
