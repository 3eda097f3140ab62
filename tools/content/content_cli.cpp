/*
 * Parses the generator's command line and drives the writers. With --icon it paints the icon
 * first. With --out it creates the directory tree, then writes the pictures, the music and the
 * scenes in that order, stopping at the first one that fails.
 */
#include "tools/content/content_cli.h"

#include "tools/content/content_icon.h"
#include "tools/content/content_music.h"
#include "tools/content/content_pictures.h"
#include "tools/content/content_scenes.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

// The module name is joined in by string-literal concatenation, so the text stays a single
// constant.
static const char USAGE[] =
    "usage: plenivar-content --out DIR\n"
    "       plenivar-content --icon FILE\n"
    "\n"
    "Writes the show's data into DIR (created if missing): the music module\n"
    "\"" CONTENT_MODULE_NAME "\", the nine 640x480 pictures, the heart sprite and the\n"
    "two 3D scenes in their folders \"heartcube\" and \"scaliheart\".\n"
    "\n"
    "  --out DIR    directory to write into\n"
    "  --icon FILE  write the program's 256x256 icon (PNG) to FILE\n"
    "  --help       show this text\n";

enum { CONTENT_ICON_SIZE = 256 };

// mkdir -p: makes every missing directory along path.
static int make_directories(const char* path)
{
    // A path of 4096 bytes or more is rejected rather than cut short.
    char partial[4096];
    const size_t length = strlen(path);
    if (length == 0 || length >= sizeof partial)
        return 0;
    memcpy(partial, path, length + 1);
    // The loop runs up to the terminating NUL, so the full path is made last: "a/b/c" makes "a",
    // "a/b" and then "a/b/c". Starting at 1 keeps a leading '/' from producing an empty name.
    for (size_t i = 1; i <= length; i++) {
        if (partial[i] != '/' && partial[i] != '\0')
            continue;
        // The separator is put back so the next prefix includes it.
        const char kept = partial[i];
        partial[i] = '\0';
        // EEXIST is accepted so directories that already exist pass.
        if (mkdir(partial, 0755) != 0 && errno != EEXIST)
            return 0;
        partial[i] = kept;
    }
    struct stat info;
    // This catches a last component that exists but is not a directory, since mkdir also reported
    // EEXIST for it.
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

int content_run(int argc, char** argv)
{
    const char* out = nullptr;
    const char* icon = nullptr;
    // --help wins wherever it appears. A flag whose value is missing or empty counts as an
    // unexpected argument and exits with 2. A repeated flag keeps its last value.
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            fputs(USAGE, stdout);
            return 0;
        }
        if (strcmp(argv[i], "--out") == 0 && i + 1 < argc && argv[i + 1][0] != '\0') {
            out = argv[++i];
            continue;
        }
        if (strcmp(argv[i], "--icon") == 0 && i + 1 < argc && argv[i + 1][0] != '\0') {
            icon = argv[++i];
            continue;
        }
        fprintf(stderr, "plenivar-content: unexpected argument '%s'\n\n%s", argv[i], USAGE);
        return 2;
    }
    if (!out && !icon) {
        fprintf(stderr, "plenivar-content: no output directory given\n\n%s", USAGE);
        return 2;
    }
    // The icon comes first; with --icon alone the run ends here without touching any directory.
    if (icon) {
        if (!content_icon_write(icon, CONTENT_ICON_SIZE))
            return 1;
        printf("plenivar-content: icon %s\n", icon);
        if (!out)
            return 0;
    }
    if (!make_directories(out)) {
        fprintf(stderr, "plenivar-content: cannot create directory %s: %s\n", out, strerror(errno));
        return 1;
    }
    printf("plenivar-content: painting pictures\n");
    if (!content_pictures_write(out))
        return 1;
    printf("plenivar-content: composing music\n");
    if (!content_music_write(out))
        return 1;
    printf("plenivar-content: building the 3D scenes\n");
    if (!content_scenes_write(out))
        return 1;
    printf("plenivar-content: done\n");
    return 0;
}
