#include "assets/asset_file.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "archive/archive.h"
#include "platform/file/file_open.h"

enum { ASSET_PATH_CAPACITY = 256 };

static const char ASSET_DATA_DIRECTORY_FORMAT[] = "data/%s";

// Names come from data files; they may only name something inside the data.
static int asset_name_is_safe(const char* name)
{
    if (!name || name[0] == '\0')
        return 0;
    if (name[0] == '/' || name[0] == '\\')
        return 0;
    const char* segment = name;
    for (const char* c = name;; c++) {
        if (*c == '/' || *c == '\\' || *c == '\0') {
            if (c - segment == 2 && segment[0] == '.' && segment[1] == '.')
                return 0;
            if (*c == '\0')
                return 1;
            segment = c + 1;
        }
    }
}

static AssetFile* asset_make(uint8_t* data, uint32_t size)
{
    AssetFile* file = (AssetFile*)malloc(sizeof(AssetFile));
    if (!file) {
        free(data);
        return nullptr;
    }
    file->size = size;
    file->data = data;
    file->readPosition = 0;
    return file;
}

static AssetFile* asset_load_from_directory(const char* name)
{
    char path[ASSET_PATH_CAPACITY];
    int length = snprintf(path, sizeof(path), ASSET_DATA_DIRECTORY_FORMAT, name);
    if (length < 0 || length >= (int)sizeof(path))
        return nullptr;
    // Only regular files are data: a directory, pipe or device is "not found".
    FILE* stream = file_open_regular(path);
    if (!stream)
        return nullptr;
    long end = -1;
    if (fseek(stream, 0, SEEK_END) == 0)
        end = ftell(stream);
    if (end < 0 || (unsigned long)end > 0xFFFFFFFFul) {
        fclose(stream);
        return nullptr;
    }
    rewind(stream);
    uint32_t size = (uint32_t)end;
    // One spare byte keeps a zero-length file's data a real allocation.
    uint8_t* data = (uint8_t*)malloc((size_t)size + 1);
    if (!data) {
        fclose(stream);
        return nullptr;
    }
    size_t got = fread(data, 1, size, stream);
    fclose(stream);
    if (got != size) {
        free(data);
        return nullptr;
    }
    return asset_make(data, size);
}

struct AssetKept {
    char* name;
    AssetFile* file;
};

static struct {
    AssetKept* entries;
    uint32_t count;
    uint32_t capacity;
} g_kept;

int asset_keep(const char* name, AssetFile* file)
{
    if (!name || !file)
        return 0;
    if (g_kept.count == g_kept.capacity) {
        uint32_t capacity = g_kept.capacity ? g_kept.capacity * 2 : 16;
        AssetKept* grown = (AssetKept*)realloc(g_kept.entries, capacity * sizeof(AssetKept));
        if (!grown) {
            asset_free(file);
            return 0;
        }
        g_kept.entries = grown;
        g_kept.capacity = capacity;
    }
    char* copy = strdup(name);
    if (!copy) {
        asset_free(file);
        return 0;
    }
    g_kept.entries[g_kept.count++] = AssetKept{copy, file};
    return 1;
}

void asset_drop_kept(void)
{
    for (uint32_t i = 0; i < g_kept.count; i++) {
        free(g_kept.entries[i].name);
        asset_free(g_kept.entries[i].file);
    }
    free(g_kept.entries);
    g_kept.entries = nullptr;
    g_kept.count = g_kept.capacity = 0;
}

static AssetFile* asset_take_kept(const char* name)
{
    for (uint32_t i = 0; i < g_kept.count; i++) {
        if (archive_name_compare(g_kept.entries[i].name, name) != 0)
            continue;
        AssetFile* file = g_kept.entries[i].file;
        free(g_kept.entries[i].name);
        g_kept.entries[i] = g_kept.entries[--g_kept.count];
        return file;
    }
    return nullptr;
}

AssetFile* asset_load(const char* name)
{
    if (!asset_name_is_safe(name))
        return nullptr;
    AssetFile* kept = asset_take_kept(name);
    if (kept)
        return kept;

    // The archive "data.dat" is searched before the data directory; its
    // buffer becomes the file's data as it is. Any archive failure (no
    // archive, no such member, a member that does not extract) falls through.
    uint8_t* data = nullptr;
    uint32_t size = 0;
    if (archive_extract(&data, &size, name, "data.dat", ""))
        return asset_make(data, size);

    return asset_load_from_directory(name);
}

void asset_free(AssetFile* file)
{
    if (!file)
        return;
    free(file->data);
    free(file);
}

uint32_t asset_read(void* dest, uint32_t itemSize, uint32_t count, AssetFile* file)
{
    uint8_t* out = (uint8_t*)dest;
    for (uint32_t i = 0; i < count; i++) {
        // Compared as remaining bytes so a huge itemSize cannot wrap the sum.
        if (file->readPosition > file->size || itemSize > file->size - file->readPosition)
            return i;
        if (itemSize)
            memcpy(out + (size_t)i * itemSize, file->data + file->readPosition, itemSize);
        file->readPosition += itemSize;
    }
    return count;
}

char* asset_read_string(AssetFile* file)
{
    uint32_t start = file->readPosition <= file->size ? file->readPosition : file->size;
    uint32_t remaining = file->size - start;
    const uint8_t* begin = file->data + start;
    const uint8_t* terminator = remaining ? (const uint8_t*)memchr(begin, 0, remaining) : nullptr;
    uint32_t length = terminator ? (uint32_t)(terminator - begin) : remaining;
    char* copy = (char*)malloc((size_t)length + 1);
    if (!copy)
        return nullptr;
    if (length)
        memcpy(copy, begin, length);
    copy[length] = '\0';
    file->readPosition = start + length + (terminator ? 1 : 0);
    return copy;
}

char* path_directory(const char* path)
{
    size_t length = path ? strlen(path) : 0;
    size_t keep = 0;
    for (size_t i = length; i > 0; i--) {
        if (path[i - 1] == '/' || path[i - 1] == '\\') {
            keep = i;
            break;
        }
    }
    char* directory = (char*)malloc(keep + 1);
    if (!directory)
        return nullptr;
    if (keep)
        memcpy(directory, path, keep);
    directory[keep] = '\0';
    return directory;
}
