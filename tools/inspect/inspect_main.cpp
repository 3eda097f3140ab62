// plenivar-inspect: look into the show's archive and data files.
#include <stdio.h>
#include <string.h>

#include "tools/inspect/inspect.h"
#include "tools/inspect/inspect_scene.h"

// One row of the command table: name is matched against the first argument, usage and summary feed
// the help text, and run receives the arguments shifted so that its argv[0] is the command name.
struct InspectCommand {
    const char* name;
    const char* usage;
    const char* summary;
    int (*run)(int argc, char** argv);
};

static const InspectCommand commands[] = {
    {"list", "list ARCHIVE", "list every block: member names, sizes, methods, flags, CRC-32s", inspect_list},
    {"extract", "extract ARCHIVE MEMBER [--password P] [-o FILE]",
     "extract one member (to FILE, or to standard output); exit 0 only when it was found and its CRC-32 matched",
     inspect_extract},
    {"scene", "scene FILE", "a scene file (ZQS0) as text: meshes, cameras, lights, tracks, materials", inspect_scene},
    {"mesh", "mesh FILE", "a mesh file (ZQO0) as text: transform, vertices, subsets and their materials", inspect_mesh},
    {"material", "material FILE", "a material file (ZQM0) as text: colours, flags, textures", inspect_material},
};

static void usage(FILE* out)
{
    fprintf(out, "usage: plenivar-inspect COMMAND ARGS...\n\ncommands:\n");
    // Commands appear in the help text in table order.
    for (const InspectCommand& c : commands)
        fprintf(out, "  %s\n      %s\n", c.usage, c.summary);
    fprintf(out,
            "\nMember names match with '/', '\\' and '_' interchangeable and ASCII letters in\n"
            "either case, as the show looks them up.\n");
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        usage(stderr);
        return 2;
    }
    // Help that is asked for goes to standard output with exit 0; a missing command prints the
    // same text to standard error with exit 2.
    if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "help") == 0) {
        usage(stdout);
        return 0;
    }
    // The first table entry whose name matches wins, and its return value becomes the exit code.
    for (const InspectCommand& c : commands)
        if (strcmp(argv[1], c.name) == 0)
            return c.run(argc - 1, argv + 1);
    fprintf(stderr, "plenivar-inspect: unknown command \"%s\" (try --help)\n", argv[1]);
    return 2;
}
