/*
 * Lets tests extract with the project's reader when PACK_WITH_READER is defined, and reports it
 * absent otherwise; bridge_save writes the bytes to a scratch file whose path bridge_extract hands
 * to archive_extract.
 */
#include "tests/pack/pack_reader_bridge.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#ifdef PACK_WITH_READER
#include "archive/archive.h"
#endif

int bridge_available()
{
#ifdef PACK_WITH_READER
    return 1;
#else
    return 0;
#endif
}

std::string bridge_save(const std::vector<uint8_t>& archive, const char* tag)
{
    // The tag and the process id keep scratch names apart between callers and between test
    // processes.
    std::string path = std::string("pack_scratch_") + tag + "_" + std::to_string(getpid()) + ".rar";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return "";
    size_t written = fwrite(archive.data(), 1, archive.size(), f);
    fclose(f);
    return written == archive.size() ? path : "";
}

int bridge_extract(const std::string& path, const char* member, const char* password, std::vector<uint8_t>* out)
{
    out->clear();
#ifdef PACK_WITH_READER
    uint8_t* data = nullptr;
    // Preset to a nonzero value so that a failing call that leaves size untouched is caught by the
    // check below.
    uint32_t size = 12345;
    int r = archive_extract(&data, &size, member, path.c_str(), password);
    if (r == 1 && data)
        out->assign(data, data + size);
    if (r == 0 && (data != nullptr || size != 0))
        r = -1; // a failure must leave nothing behind
    free(data);
    return r;
#else
    (void)path;
    (void)member;
    (void)password;
    return 0;
#endif
}
