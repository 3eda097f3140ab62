// Data files held whole in memory and read sequentially.
//
//   AssetFile* file = asset_load("heartcube/heartcube.zqs");
//   if (!file) return nullptr;
//   char magic[4];
//   asset_read(magic, 1, 4, file);
//   char* meshName = asset_read_string(file);   // caller frees
//   char* folder = path_directory("heartcube/heartcube.zqs");  // "heartcube/", caller frees
//   ...
//   asset_free(file);
//
// asset_load looks a name up in the archive "data.dat" of the data folder
// first, then under "data/" there. The data folder is the working directory
// unless asset_set_root names another. Names are relative paths with "/"
// separators; an absolute name or one with a ".." segment loads nothing, so a
// data file can never make the program read outside its data.
#pragma once

#include <stdint.h>

struct AssetFile {
    uint32_t size;
    uint8_t* data;          // owned; freed by asset_free
    uint32_t readPosition;  // next byte asset_read hands out
};

// A new file record with readPosition 0, or null when the name is found in
// neither place (or is empty, a directory, absolute or climbs with "..").
AssetFile* asset_load(const char* name);

// The folder holding "data.dat" and "data/" from now on; null or "" is the
// working directory (the start-up state). Trailing "/" are dropped. 0 when the
// path is too long to keep (the folder stays as it was).
int asset_set_root(const char* directory);

// The data folder as set; "" for the working directory.
const char* asset_root(void);

// For tests and fuzzing: while name is set, asset_load of exactly that name
// gets a copy of size bytes at data instead of looking anywhere; every other
// name is looked up as usual. The caller keeps name and data alive; a null
// name ends it.
void asset_set_memory_file(const char* name, const uint8_t* data, uint32_t size);

// Files read ahead of their use (start-up reads them on a worker thread while the window
// opens): until they are dropped, asset_load hands out a copy of a kept file before it
// looks anywhere else, its name matched as the archive matches member names. Every load
// of the name gets one (a scene names a mesh file once for each of its copies). Keep and
// drop only from the thread that loads, and not while another thread loads.
//
// Takes the file (freed when dropped); 0 when out of memory (the file is then freed at
// once, and asset_load finds the name where it always would).
int asset_keep(const char* name, AssetFile* file);
// Frees every kept file.
void asset_drop_kept(void);

// Frees the data and the record; null is ignored.
void asset_free(AssetFile* file);

// Copies whole items like fread: stops before an item that would pass the
// end, so a short read leaves the remaining bytes unread. Returns the number
// of items copied.
uint32_t asset_read(void* dest, uint32_t itemSize, uint32_t count, AssetFile* file);

// A malloc'd copy of the zero-terminated string at readPosition; readPosition
// moves past the terminator. A string cut off by the end of the data is
// returned as far as it goes and readPosition stops at the end. Caller frees.
char* asset_read_string(AssetFile* file);

// A malloc'd copy of path up to and including its last "/" or "\", or "" when
// there is none. Caller frees.
char* path_directory(const char* path);
