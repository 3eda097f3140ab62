// Start-up's file reading and picture decoding, moved onto a worker thread so that it
// runs while the window and the GL context open; only the uploads stay on the device's
// thread. Start-up still takes each result at its own step, so its order, messages and
// fatal exits are those of loading everything in place:
//
//   startup_prefetch_begin("q7z_inst.xm", pictures, count);  // before the display opens
//   ... open the display ...
//   AssetFile* module = startup_prefetch_take_module();     // null: the file is missing
//   ...
//   const TexturePrepared* p = startup_prefetch_picture(i); // its texels null: missing or bad
//   ...
//   startup_prefetch_keep_the_rest();                       // before the scenes load
//   ... load the scenes ...
//   startup_prefetch_end();                                 // also on the way out after a failure
//
// After the pictures the worker reads every other member of "data.dat" (in the data
// folder, asset_root) in the archive's
// order (the scenes' files: the archive holds them in the order the scenes load them),
// decoding the pictures among them; startup_prefetch_keep_the_rest hands them to the
// file and texture loaders, which give them out instead of reading and decoding again.
//
// The files are read in the order given (the order the archive holds them in, so the
// solid archive's chain is decoded once), one after the other on one thread; nothing
// else may read files until startup_prefetch_picture or startup_prefetch_end returned.
#pragma once

#include <stdint.h>

struct AssetFile;
struct TexturePrepared;

struct StartupPicture {
    const char* name;
    int32_t fullScreenPicture;  // as texture_load takes it
};

enum { STARTUP_PREFETCH_MAX_PICTURES = 16 };

// Hands the reading of the module and the pictures to the worker. count is at most
// STARTUP_PREFETCH_MAX_PICTURES; the strings must outlive startup_prefetch_end.
void startup_prefetch_begin(const char* moduleName, const StartupPicture* pictures, int count);
// The module's file (the caller frees it), waiting for it if need be; null when it was
// not found. Only the first call hands it over.
AssetFile* startup_prefetch_take_module(void);
// Picture i as given to begin, decoded, waiting for the pictures if need be; valid
// until startup_prefetch_end.
const TexturePrepared* startup_prefetch_picture(int i);
// Waits for the rest of the archive and keeps it for asset_load and texture_load.
void startup_prefetch_keep_the_rest(void);
// Waits for the worker and frees whatever was not taken, kept files included; safe when
// nothing began.
void startup_prefetch_end(void);
