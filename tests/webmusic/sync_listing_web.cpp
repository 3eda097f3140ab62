// The sync listing through the browser's module player, built with emscripten
// and run by node with the page's music object:
//   node sync_listing_web.js MODULE.xm OUT.txt ...
//   node sync_listing_web.js --contract MODULE.xm OUT.txt  (the contract's edges)
#include "tests/webmusic/sync_listing.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int read_file(const char* path, uint8_t** data, uint32_t* size)
{
    FILE* file = fopen(path, "rb");
    if (!file)
        return 0;
    fseek(file, 0, SEEK_END);
    long length = ftell(file);
    fseek(file, 0, SEEK_SET);
    *data = (uint8_t*)malloc(length > 0 ? (size_t)length : 1);
    int ok = *data && length > 0 && fread(*data, 1, (size_t)length, file) == (size_t)length;
    fclose(file);
    *size = (uint32_t)length;
    return ok;
}

int main(int argc, char** argv)
{
    int contract = argc > 1 && strcmp(argv[1], "--contract") == 0;
    int first = contract ? 2 : 1;
    int failed = argc - first < 2 || (argc - first) % 2 != 0;
    for (int i = first; !failed && i + 1 < argc; i += 2) {
        uint8_t* data = nullptr;
        uint32_t size = 0;
        int listed = read_file(argv[i], &data, &size) &&
                     (contract ? sync_listing_contract(data, size, argv[i + 1]) : sync_listing_write(data, size, argv[i + 1]));
        if (!listed) {
            fprintf(stderr, "cannot list %s\n", argv[i]);
            failed = 1;
        }
        free(data);
    }
    return failed;
}
