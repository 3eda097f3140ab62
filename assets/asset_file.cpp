#include "assets/asset_file.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "archive/archive.h"
#include "platform/file/file_open.h"

enum { ASSET_PATH_CAPACITY = 256, ASSET_ROOT_CAPACITY = 4096 };

static const char ASSET_DATA_DIRECTORY_FORMAT[] = "data/%s";
static const char ASSET_ARCHIVE_NAME[] = "data.dat";

// The folder "data.dat" and "data/" are looked up in; empty: the working directory.
static char g_root[ASSET_ROOT_CAPACITY];

// The one file held in memory for tests and fuzzing; the caller keeps it alive.
static const char* g_memoryName;
static const uint8_t* g_memoryData;
static uint32_t g_memorySize;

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

// A file of its own over a copy of size bytes at bytes.
static AssetFile* asset_copy(const uint8_t* bytes, uint32_t size)
{
    // One spare byte keeps a zero-length file's data a real allocation.
    uint8_t* data = (uint8_t*)malloc((size_t)size + 1);
    if (!data)
        return nullptr;
    if (size)
        memcpy(data, bytes, size);
    return asset_make(data, size);
}

// root + "/" + relative into out; false when it does not fit.
static bool asset_rooted(char* out, size_t capacity, const char* relative)
{
    int length = g_root[0] ? snprintf(out, capacity, "%s/%s", g_root, relative)
                           : snprintf(out, capacity, "%s", relative);
    return length >= 0 && (size_t)length < capacity;
}

static AssetFile* asset_load_from_directory(const char* name)
{
    char relative[ASSET_PATH_CAPACITY];
    int length = snprintf(relative, sizeof(relative), ASSET_DATA_DIRECTORY_FORMAT, name);
    if (length < 0 || length >= (int)sizeof(relative))
        return nullptr;
    char path[ASSET_ROOT_CAPACITY + ASSET_PATH_CAPACITY];
    if (!asset_rooted(path, sizeof(path), relative))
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

// A copy of the kept file of that name; null when none is kept or there is no memory
// for the copy (the name is then looked up where it always would be).
static AssetFile* asset_copy_kept(const char* name)
{
    for (uint32_t i = 0; i < g_kept.count; i++) {
        if (archive_name_compare(g_kept.entries[i].name, name) != 0)
            continue;
        return asset_copy(g_kept.entries[i].file->data, g_kept.entries[i].file->size);
    }
    return nullptr;
}

AssetFile* asset_load(const char* name)
{
    if (!asset_name_is_safe(name))
        return nullptr;
    if (g_memoryName && strcmp(name, g_memoryName) == 0)
        return asset_copy(g_memoryData, g_memorySize);
    AssetFile* kept = asset_copy_kept(name);
    if (kept)
        return kept;

    // The archive "data.dat" is searched before the data directory; its
    // buffer becomes the file's data as it is. Any archive failure (no
    // archive, no such member, a member that does not extract) falls through.
    char archivePath[ASSET_ROOT_CAPACITY + sizeof(ASSET_ARCHIVE_NAME)];
    uint8_t* data = nullptr;
    uint32_t size = 0;
    if (asset_rooted(archivePath, sizeof(archivePath), ASSET_ARCHIVE_NAME) &&
        archive_extract(&data, &size, name, archivePath, ""))
        return asset_make(data, size);

    return asset_load_from_directory(name);
}

int asset_set_root(const char* directory)
{
    if (!directory) {
        g_root[0] = '\0';
        return 1;
    }
    size_t length = strlen(directory);
    // "dir/" and "dir" name the same folder; "/" stays the file system's root.
    while (length > 1 && directory[length - 1] == '/')
        length--;
    if (length >= sizeof(g_root))
        return 0;
    memcpy(g_root, directory, length);
    g_root[length] = '\0';
    return 1;
}

const char* asset_root(void) { return g_root; }

void asset_set_memory_file(const char* name, const uint8_t* data, uint32_t size)
{
    g_memoryName = name;
    g_memoryData = data;
    g_memorySize = name ? size : 0;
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
