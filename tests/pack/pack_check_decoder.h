// An independent decoder used only by the writer's tests: it walks an
// archive held in memory and decodes every member in file order, so the
// writer can be checked even where the project's own reader is not built,
// and so that the two can be compared against the genuine archives.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct CheckMember {
    std::string name;
    uint32_t flags;
    uint32_t packedSize;
    uint32_t unpackedSize;
    uint32_t dataCrc;
    uint32_t fileTime;
    uint8_t unpackVersion;
    uint8_t method;
    uint8_t hostSystem;
    uint32_t attributes;
    size_t dataOffset;
    int headerCrcOk;
    std::vector<uint8_t> output; // filled by check_extract_all
    int crcOk;
};

struct CheckArchive {
    int solid;
    int mainHeaderCrcOk;
    std::vector<CheckMember> members;
};

// Parses the block structure; 0 when it is malformed.
int check_list(const std::vector<uint8_t>& archive, CheckArchive* out);

// Decodes every member (stored or compressed, decrypting with password when
// it is not empty), carrying the state along a solid chain. 0 on a malformed archive.
int check_extract_all(const std::vector<uint8_t>& archive, const char* password, CheckArchive* out);
