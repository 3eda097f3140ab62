// Extraction through the project's own reader, from an archive held in
// memory (written to a scratch file, since the reader only opens paths).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// 1 when the project's reader is linked into this test.
int bridge_available();

// Writes archive to a scratch file; returns its path ("" on failure).
std::string bridge_save(const std::vector<uint8_t>& archive, const char* tag);

// archive_extract on the saved file: its result, with the bytes in out.
int bridge_extract(const std::string& path, const char* member, const char* password, std::vector<uint8_t>* out);
