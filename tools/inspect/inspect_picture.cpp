// plenivar-inspect picture: a picture as the show's texture table makes it (size,
// format, pool, levels), and its top level written out as the show would show it.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "assets/asset_file.h"
#include "platform/gfx/gfx.h"
#include "platform/picture/picture.h"
#include "render/texture_table_file.h"
#include "tools/inspect/inspect.h"

static const char kPictureUsage[] = "usage: plenivar-inspect picture FILE [--full-screen] [-o OUT.png]\n";

struct PictureBytes {
    uint8_t* data;
    uint32_t size;
    const char* source;  // where the bytes came from, for the report
};

// A plain file of up to 4 GiB; opened without blocking, so a named pipe or a device in
// its place is refused instead of waited on.
static int read_plain_file(const char* path, PictureBytes* out)
{
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > (off_t)0xFFFFFFFFu) {
        close(fd);
        return 0;
    }
    size_t size = (size_t)info.st_size;
    uint8_t* data = (uint8_t*)malloc(size + 1);
    size_t got = 0;
    while (data && got < size) {
        ssize_t n = read(fd, data + got, size - got);
        if (n <= 0)
            break;
        got += (size_t)n;
    }
    close(fd);
    if (!data || got != size) {
        free(data);
        return 0;
    }
    out->data = data;
    out->size = (uint32_t)size;
    out->source = "the file itself";
    return 1;
}

// First as the show looks a name up, so that a maker sees what the show will load; then
// as a path, for a picture that is not in the show's data yet.
static int load_picture_bytes(const char* name, PictureBytes* out)
{
    AssetFile* asset = asset_load(name);
    if (asset) {
        out->data = asset->data;
        out->size = asset->size;
        out->source = "the show's data (data.dat, then data/)";
        asset->data = NULL;
        asset_free(asset);
        return 1;
    }
    return read_plain_file(name, out);
}

static const char* format_name(uint32_t format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8: return "A8R8G8B8";
    case D3DFMT_X8R8G8B8: return "X8R8G8B8";
    default: return "another format";
    }
}

static const char* pool_name(uint32_t pool)
{
    switch (pool) {
    case D3DPOOL_DEFAULT: return "default";
    case D3DPOOL_MANAGED: return "managed";
    default: return "another";
    }
}

static const char* kind_of(const PictureBytes* bytes)
{
    if (bytes->size >= 4 && memcmp(bytes->data, "\x89PNG", 4) == 0)
        return "PNG";
    if (bytes->size >= 2 && bytes->data[0] == 0xff && bytes->data[1] == 0xd8)
        return "JPEG";
    return "unknown kind";
}

static void print_texture(GfxTexture* texture)
{
    const uint32_t levels = gfx_texture_get_level_count(texture);
    GfxSurfaceDesc top;
    gfx_texture_get_level_desc(texture, 0, &top);
    printf("texture: %u x %u, %s, %s pool, %u level%s", top.Width, top.Height, format_name(top.Format),
           pool_name(top.Pool), levels, levels == 1 ? "" : "s");
    for (uint32_t level = 0; level < levels && levels > 1; level++) {
        GfxSurfaceDesc desc;
        gfx_texture_get_level_desc(texture, level, &desc);
        printf("%s%ux%u", level == 0 ? ": " : " ", desc.Width, desc.Height);
    }
    printf("\n");
}

// The top level as the device holds it; formats without alpha are written as RGB.
static int write_top_level(GfxTexture* texture, const char* path)
{
    GfxSurfaceDesc desc;
    GfxSurface* surface = NULL;
    if (gfx_failed(gfx_texture_get_level_desc(texture, 0, &desc)) ||
        gfx_failed(gfx_texture_get_surface_level(texture, 0, &surface)))
        return 0;
    Picture picture;
    picture.width = (int)desc.Width;
    picture.height = (int)desc.Height;
    picture.hasAlpha = desc.Format == D3DFMT_A8R8G8B8;
    picture.pixels = (uint8_t*)malloc((size_t)desc.Width * desc.Height * 4);
    int ok = picture.pixels && !gfx_failed(gfx_surface_read_pixels(surface, picture.pixels));
    gfx_release(surface);
    if (ok) {
        // B,G,R,A texels to R,G,B,A pixels.
        for (size_t i = 0; i < (size_t)desc.Width * desc.Height; i++) {
            uint8_t blue = picture.pixels[i * 4];
            picture.pixels[i * 4] = picture.pixels[i * 4 + 2];
            picture.pixels[i * 4 + 2] = blue;
        }
        ok = picture_write_png(&picture, path);
    }
    free(picture.pixels);
    return ok;
}

int inspect_picture(int argc, char** argv)
{
    const char* name = NULL;
    const char* output = NULL;
    int fullScreen = 0;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--help") == 0) {
            printf("%s", kPictureUsage);
            return 0;
        }
        if (strcmp(argv[i], "--full-screen") == 0) {
            fullScreen = 1;
        } else if (strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
            output = argv[++i];
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            fprintf(stderr, "plenivar-inspect: unknown or incomplete option %s\n%s", argv[i], kPictureUsage);
            return 2;
        } else if (!name) {
            name = argv[i];
        } else {
            fprintf(stderr, "plenivar-inspect: unexpected argument %s\n%s", argv[i], kPictureUsage);
            return 2;
        }
    }
    if (!name) {
        fprintf(stderr, "%s", kPictureUsage);
        return 2;
    }

    PictureBytes bytes = {NULL, 0, NULL};
    if (!load_picture_bytes(name, &bytes)) {
        fprintf(stderr,
                "plenivar-inspect: no picture \"%s\": not in data.dat, not under data/, and not a readable file\n",
                name);
        return 1;
    }
    Picture decoded;
    GfxDevice* device = NULL;
    GfxTexture* texture = NULL;
    int status = 1;
    if (!picture_decode(bytes.data, bytes.size, &decoded)) {
        fprintf(stderr,
                "plenivar-inspect: \"%s\" (%u bytes, %s) does not load: not a PNG or JPEG the show decodes, "
                "damaged, or over 8192 pixels a side\n",
                name, bytes.size, kind_of(&bytes));
    } else {
        printf("picture: %s, %s, %d x %d, %s, %u bytes from %s\n", name, kind_of(&bytes), decoded.width,
               decoded.height, decoded.hasAlpha ? "alpha" : "no alpha", bytes.size, bytes.source);
        picture_free(&decoded);
        // The texture's description and texels live in the device's state, the same with
        // any backend; the null one needs no GL.
        if (gfx_failed(gfx_device_create_null(640, 480, D3DFMT_X8R8G8B8, &device)) ||
            gfx_failed(texture_file_create_for_table(device, bytes.data, bytes.size, fullScreen, &texture))) {
            fprintf(stderr, "plenivar-inspect: \"%s\" decoded but made no texture\n", name);
        } else {
            printf("loaded as: %s\n", fullScreen ? "a full-screen picture (scaled to the screen, one level)"
                                                 : "a texture (sides rounded up to powers of two, mip chain)");
            print_texture(texture);
            status = 0;
            if (output) {
                if (write_top_level(texture, output)) {
                    printf("written: %s (the top level)\n", output);
                } else {
                    fprintf(stderr, "plenivar-inspect: cannot write %s\n", output);
                    status = 1;
                }
            }
        }
    }
    if (texture)
        gfx_release(texture);
    if (device)
        gfx_release(device);
    free(bytes.data);
    return status;
}
