// The writer-made files the scene fuzzer's inputs name, and its seed scenes.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// Writes a.zqo (a quad with material a.zqm), a.zqm and b.zqo (a bare
// transform) into folder (which ends with "/", made if missing).
bool scene_fuzz_write_meshes(const std::string& folder);

// Seed scenes naming those meshes: every object kind, every channel, empty
// and padded target tables, shared ids, tracks that bind nothing.
std::vector<std::vector<uint8_t>> scene_fuzz_seeds(void);
