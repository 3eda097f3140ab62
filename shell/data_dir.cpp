/*
 * Chooses the data folder. data_dir_holds_data tests one folder for "data.dat" or "data/".
 * data_dir_find applies the order: explicit folder, then working directory, then installed
 * candidates. data_dir_choose checks an explicit folder, builds the candidate beside the
 * executable and passes the winner to asset_set_root.
 */
#include "shell/data_dir.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "assets/asset_file.h"
#include "platform/file/file_open.h"

#ifndef PLENIVAR_DATA_FROM_BIN
// Relative to the executable's own folder; a build can define its own value.
#define PLENIVAR_DATA_FROM_BIN "../share/plenivar"
#endif
#ifndef PLENIVAR_INSTALLED_DATA
#define PLENIVAR_INSTALLED_DATA "/usr/local/share/plenivar"
#endif

enum { DATA_DIR_PATH_CAPACITY = 4096 };

int data_dir_holds_data(const char* directory)
{
    // A null or empty directory leaves the base empty, so the names resolve in the working
    // directory.
    const std::string base = directory && directory[0] ? std::string(directory) + "/" : std::string();
    return file_is_regular((base + "data.dat").c_str()) || file_is_directory((base + "data").c_str());
}

const char* data_dir_find(const char* explicitDir, const char* const* installed, int installedCount)
{
    if (explicitDir)
        return explicitDir;
    // "" rather than null keeps "the working directory holds data" apart from "nothing found".
    if (data_dir_holds_data(""))
        return "";
    for (int i = 0; i < installedCount; i++)
        if (installed[i] && installed[i][0] && data_dir_holds_data(installed[i]))
            return installed[i];
    return nullptr;
}

int data_dir_choose(const char* explicitDir, const char* program)
{
    if (explicitDir) {
        if (!file_is_directory(explicitDir)) {
            fprintf(stderr, "%s: --data \"%s\" is not a directory\n", program, explicitDir);
            return 0;
        }
        if (!data_dir_holds_data(explicitDir)) {
            fprintf(stderr, "%s: --data \"%s\" holds neither \"data.dat\" nor \"data/\"\n", program, explicitDir);
            return 0;
        }
    }
    // Beside the program first, so an installed tree that was moved, or a
    // package unpacked somewhere else, still finds its own data.
    char beside[DATA_DIR_PATH_CAPACITY];
    std::string besideProgram;
    if (file_executable_directory(beside, sizeof beside))
        besideProgram = std::string(beside) + "/" + PLENIVAR_DATA_FROM_BIN;
    // The pointer into besideProgram stays valid because the string outlives the data_dir_find
    // call.
    const char* installed[2] = {besideProgram.c_str(), PLENIVAR_INSTALLED_DATA};
    const char* found = data_dir_find(explicitDir, installed, 2);
    // Both "nothing found" and the working directory reach the asset layer as null, and its result
    // is returned as is.
    if (!found || found[0] == '\0')
        return asset_set_root(nullptr);
    if (!asset_set_root(found)) {
        fprintf(stderr, "%s: the data folder's path \"%s\" is too long\n", program, found);
        return 0;
    }
    return 1;
}
