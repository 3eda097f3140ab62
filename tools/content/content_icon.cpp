/*
 * Paints the icon with cairo onto an ARGB image surface and saves it as PNG. icon_paint draws in a
 * fixed 256-unit square scaled to the requested size. content_icon_write checks the drawing status
 * before writing and frees the surface on every path.
 */
#include "tools/content/content_icon.h"

#include <stdio.h>

#include "tools/content/content_paint.h"

// Drawn on a 256-unit square and scaled, so every size has the same shape.
static void icon_paint(cairo_t* cr, int size)
{
    // For example, size 64 gives a unit of 0.25.
    const double unit = size / 256.0;
    // CLEAR empties the surface, so the corners outside the tile stay fully transparent; OVER is
    // restored before anything is drawn.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_scale(cr, unit, unit);

    // A tile with rounded corners, the corners themselves left transparent.
    const double inset = 8, far = 256 - inset;
    paint_rounded_rect_path(cr, inset, inset, far, far, 48);
    // A vertical gradient runs from the tile's top edge (dusk) to its bottom edge (night).
    cairo_pattern_t* ground = cairo_pattern_create_linear(0, inset, 0, far);
    cairo_pattern_add_color_stop_rgb(ground, 0.0, PAINT_DUSK.r, PAINT_DUSK.g, PAINT_DUSK.b);
    cairo_pattern_add_color_stop_rgb(ground, 1.0, PAINT_NIGHT.r, PAINT_NIGHT.g, PAINT_NIGHT.b);
    cairo_set_source(cr, ground);
    cairo_fill(cr);
    cairo_pattern_destroy(ground);

    // The heart: a soft pink glow behind a body lit from the upper left.
    const int glowRadius = (int)(14 * unit) > 1 ? (int)(14 * unit) : 1;
    // glowRadius is 14 scaled by unit and never below 1: size 256 gives 14, and size 32 gives 1.
    // The larger heart at 176 shapes the glow, and the 150 heart body is painted over it.
    paint_heart_path(cr, 128, 134, 176);
    paint_glow_path(cr, PAINT_PINK, 0.9, glowRadius);
    paint_heart_path(cr, 128, 134, 150);
    // The light grows from a small circle up and to the left of the heart's centre, so the
    // highlight sits at the upper left.
    cairo_pattern_t* shade = cairo_pattern_create_radial(104, 102, 4, 128, 134, 110);
    cairo_pattern_add_color_stop_rgb(shade, 0.0, PAINT_CREAM.r, PAINT_CREAM.g, PAINT_CREAM.b);
    cairo_pattern_add_color_stop_rgb(shade, 0.45, PAINT_PINK.r, PAINT_PINK.g, PAINT_PINK.b);
    cairo_pattern_add_color_stop_rgb(shade, 1.0, PAINT_PINK.r * 0.55, PAINT_PINK.g * 0.3, PAINT_PINK.b * 0.5);
    cairo_set_source(cr, shade);
    cairo_fill(cr);
    cairo_pattern_destroy(shade);
}

int content_icon_write(const char* path, int size)
{
    // ARGB32 keeps the transparent corners in the PNG.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    icon_paint(cr, size);
    // The status is read before cr is destroyed; a drawing error skips the PNG write and is
    // reported the same way as a write error.
    cairo_status_t drawn = cairo_status(cr);
    cairo_destroy(cr);
    cairo_status_t written = drawn == CAIRO_STATUS_SUCCESS ? cairo_surface_write_to_png(surface, path) : drawn;
    cairo_surface_destroy(surface);
    if (written != CAIRO_STATUS_SUCCESS) {
        fprintf(stderr, "plenivar-content: cannot write %s: %s\n", path, cairo_status_to_string(written));
        return 0;
    }
    return 1;
}
