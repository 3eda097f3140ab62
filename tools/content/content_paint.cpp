/*
 * Cairo helpers shared by the content pictures: palette constants, path builders for rounded
 * rectangles, hearts and letter-spaced text, an in-place box blur for image surfaces, and a glow
 * that fills the current path into an A8 mask, blurs it and paints a colour through it. Text width
 * and text path both go through walk_text, which measures each character with the font currently
 * selected on cr. That font must therefore be the same when measuring and when drawing. The
 * backdrop and signature use fixed 640×480 coordinates.
 */
#include "tools/content/content_paint.h"

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

const PaintColor PAINT_NIGHT = {0.055, 0.039, 0.125};
const PaintColor PAINT_DUSK = {0.200, 0.075, 0.290};
const PaintColor PAINT_PINK = {1.000, 0.310, 0.545};
const PaintColor PAINT_AMBER = {1.000, 0.710, 0.280};
const PaintColor PAINT_CREAM = {1.000, 0.953, 0.902};

void paint_set_color(cairo_t* cr, PaintColor color, double alpha)
{
    cairo_set_source_rgba(cr, color.r, color.g, color.b, alpha);
}

void paint_rounded_rect_path(cairo_t* cr, double left, double top, double right, double bottom, double radius)
{
    // Starting a new sub-path keeps a line from joining the previous current point to the first
    // arc. The four corners go clockwise from top right, and each arc is joined to the last by a
    // straight edge. A radius above half the width or height makes the arcs overlap.
    cairo_new_sub_path(cr);
    cairo_arc(cr, right - radius, top + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, right - radius, bottom - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, left + radius, bottom - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, left + radius, top + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void paint_heart_path(cairo_t* cr, double cx, double cy, double size)
{
    // Unit heart, 1 wide and about 0.95 tall, centred on its bounding box.
    const double s = size;
    const double top = cy - 0.27 * s;
    // The outline starts at the notch between the lobes, sweeps the left lobe down to the tip at
    // cy + 0.46 size, and mirrors back up the right side. With size 14 the heart is 14 wide and
    // its tip lies 6.44 below cy.
    cairo_move_to(cr, cx, top + 0.05 * s);
    cairo_curve_to(cr, cx - 0.02 * s, top - 0.20 * s, cx - 0.5 * s, top - 0.24 * s, cx - 0.5 * s, top + 0.12 * s);
    cairo_curve_to(cr, cx - 0.5 * s, top + 0.40 * s, cx - 0.16 * s, top + 0.55 * s, cx, top + 0.73 * s);
    cairo_curve_to(cr, cx + 0.16 * s, top + 0.55 * s, cx + 0.5 * s, top + 0.40 * s, cx + 0.5 * s, top + 0.12 * s);
    cairo_curve_to(cr, cx + 0.5 * s, top - 0.24 * s, cx + 0.02 * s, top - 0.20 * s, cx, top + 0.05 * s);
    cairo_close_path(cr);
}

// One box pass along a line of `count` values `stride` bytes apart, all
// channels of a pixel at once. `line` is scratch for one line.
static void blur_line(uint8_t* base, int count, int stride, int channels, int radius, uint8_t* line)
{
    // The line is copied first because the loop below overwrites base while the running sum still
    // needs the original values.
    for (int i = 0; i < count; i++)
        memcpy(line + i * channels, base + (size_t)i * stride, channels);
    const int window = 2 * radius + 1;
    for (int c = 0; c < channels; c++) {
        int sum = 0;
        // Primes the sum for the window centred on index 0. Indices outside the line clamp to its
        // first or last value, so the edges are not pulled towards zero.
        for (int k = -radius; k <= radius; k++) {
            int j = k < 0 ? 0 : (k >= count ? count - 1 : k);
            sum += line[j * channels + c];
        }
        for (int i = 0; i < count; i++) {
            // Rounded mean: with radius 1 and values 0, 0, 255, the output at index 1 is (255 + 1)
            // / 3 = 85.
            base[(size_t)i * stride + c] = (uint8_t)((sum + window / 2) / window);
            // Slides the window from i to i + 1 by dropping value i - radius and adding i + radius
            // + 1, both clamped like the priming loop.
            int out = i - radius;
            int in = i + radius + 1;
            out = out < 0 ? 0 : out;
            in = in >= count ? count - 1 : in;
            sum += line[in * channels + c] - line[out * channels + c];
        }
    }
}

void paint_blur(cairo_surface_t* surface, int radius)
{
    if (radius <= 0)
        return;
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // Any format other than A8 is walked as four bytes per pixel. Every channel gets the same
    // weights, so premultiplied colour never ends up above its alpha.
    const int channels = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_A8 ? 1 : 4;
    uint8_t* data = cairo_image_surface_get_data(surface);
    const int longest = width > height ? width : height;
    uint8_t* line = (uint8_t*)malloc((size_t)longest * channels);
    // Three box passes of a third of the radius approximate a Gaussian.
    const int box = radius / 3 > 0 ? radius / 3 : 1;
    // With radius 30 the box is 10, a 21-pixel window per pass; radii below 3 fall back to a box
    // of 1. One scratch line sized for the longer side serves both directions.
    for (int pass = 0; pass < 3; pass++) {
        // Rows step one pixel at a time; columns start at pixel x of the first row and step by the
        // row stride.
        for (int y = 0; y < height; y++)
            blur_line(data + (size_t)y * stride, width, channels, channels, box, line);
        for (int x = 0; x < width; x++)
            blur_line(data + (size_t)x * channels, height, stride, channels, box, line);
    }
    free(line);
    cairo_surface_mark_dirty(surface);
}

void paint_font(cairo_t* cr, PaintWeight weight, double size)
{
    const char* family = weight == PAINT_LIGHT ? "DejaVu Sans Light" : "DejaVu Sans";
    cairo_select_font_face(cr, family, CAIRO_FONT_SLANT_NORMAL,
                           weight == PAINT_BOLD ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

// Calls `step` for each UTF-8 character of text with its pen position.
template <typename Step>
static double walk_text(cairo_t* cr, const char* text, double spacing, Step step)
{
    double pen = 0.0;
    const char* p = text;
    while (*p) {
        int length = 1;
        const unsigned char lead = (unsigned char)*p;
        // The lead byte gives the UTF-8 sequence length; ASCII and stray continuation bytes count
        // as single characters.
        if (lead >= 0xF0)
            length = 4;
        else if (lead >= 0xE0)
            length = 3;
        else if (lead >= 0xC0)
            length = 2;
        char glyph[5] = {0, 0, 0, 0, 0};
        // Copying stops at the terminator, so a sequence cut short at the end of the string is
        // never read past, and p advances only by the bytes actually copied.
        for (int i = 0; i < length && p[i]; i++)
            glyph[i] = p[i];
        cairo_text_extents_t extents;
        cairo_text_extents(cr, glyph, &extents);
        step(glyph, pen);
        pen += extents.x_advance;
        p += strlen(glyph);
        // Spacing goes only between characters: "ab" with spacing 2 measures the advance of a,
        // plus 2, plus the advance of b. Each character is measured alone, so no kerning applies.
        if (*p)
            pen += spacing;
    }
    return pen;
}

double paint_text_width(cairo_t* cr, const char* text, double spacing)
{
    return walk_text(cr, text, spacing, [](const char*, double) {});
}

void paint_text_path(cairo_t* cr, const char* text, double x, double y, double spacing)
{
    walk_text(cr, text, spacing, [&](const char* glyph, double pen) {
        cairo_move_to(cr, x + pen, y);
        cairo_text_path(cr, glyph);
    });
}

void paint_text_path_centered(cairo_t* cr, const char* text, double cx, double y, double spacing)
{
    paint_text_path(cr, text, cx - 0.5 * paint_text_width(cr, text, spacing), y, spacing);
}

void paint_glow_path(cairo_t* cr, PaintColor color, double alpha, int radius)
{
    cairo_surface_t* target = cairo_get_target(cr);
    const int width = cairo_image_surface_get_width(target);
    const int height = cairo_image_surface_get_height(target);
    // The path is copied together with the current matrix so that the mask context, given the same
    // matrix, fills exactly the device pixels the path covers. The caller's path is then cleared.
    cairo_path_t* path = cairo_copy_path(cr);
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    cairo_new_path(cr);

    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    cairo_t* m = cairo_create(mask);
    cairo_set_matrix(m, &matrix);
    cairo_append_path(m, path);
    cairo_set_source_rgba(m, 0, 0, 0, 1);
    cairo_fill(m);
    cairo_destroy(m);
    cairo_path_destroy(path);
    paint_blur(mask, radius);

    cairo_save(cr);
    // The identity matrix lines the device-space mask up with the target at the origin. Save and
    // restore give the caller back its matrix and source.
    cairo_identity_matrix(cr);
    paint_set_color(cr, color, alpha);
    cairo_mask_surface(cr, mask, 0, 0);
    cairo_restore(cr);
    cairo_surface_destroy(mask);
}

void paint_backdrop(cairo_t* cr, double lightX, double lightY)
{
    cairo_pattern_t* ground = cairo_pattern_create_linear(0, 0, 0, 480);
    cairo_pattern_add_color_stop_rgb(ground, 0.0, PAINT_NIGHT.r, PAINT_NIGHT.g, PAINT_NIGHT.b);
    cairo_pattern_add_color_stop_rgb(ground, 1.0, PAINT_DUSK.r, PAINT_DUSK.g, PAINT_DUSK.b);
    cairo_set_source(cr, ground);
    cairo_paint(cr);
    cairo_pattern_destroy(ground);

    cairo_pattern_t* light = cairo_pattern_create_radial(lightX, lightY, 0, lightX, lightY, 420);
    cairo_pattern_add_color_stop_rgba(light, 0.0, PAINT_PINK.r, PAINT_PINK.g, PAINT_PINK.b, 0.42);
    cairo_pattern_add_color_stop_rgba(light, 0.45, PAINT_PINK.r * 0.7, PAINT_PINK.g * 0.4, PAINT_PINK.b, 0.14);
    cairo_pattern_add_color_stop_rgba(light, 1.0, PAINT_PINK.r, PAINT_PINK.g, PAINT_PINK.b, 0.0);
    cairo_set_source(cr, light);
    cairo_paint(cr);
    cairo_pattern_destroy(light);

    // A dot grid fading towards the light keeps large areas from looking flat.
    for (int y = 16; y < 480; y += 24) {
        for (int x = 16; x < 640; x += 24) {
            // Alpha grows with distance from the light: a dot 320 pixels away gets 0.05 + 0.10 ×
            // 0.5 = 0.10. Each dot is filled alone because each has its own alpha.
            const double d = hypot(x - lightX, y - lightY);
            const double a = 0.05 + 0.10 * (d / 640.0);
            paint_set_color(cr, PAINT_CREAM, a);
            cairo_arc(cr, x, y, 1.1, 0, 2 * M_PI);
            cairo_fill(cr);
        }
    }
    paint_set_color(cr, PAINT_NIGHT, 0.18);
    // One 1-pixel line every 3 rows, 160 in all, filled in a single call.
    for (int y = 0; y < 480; y += 3)
        cairo_rectangle(cr, 0, y, 640, 1);
    cairo_fill(cr);
}

void paint_signature(cairo_t* cr, const char* label)
{
    paint_heart_path(cr, 28, 452, 14);
    paint_set_color(cr, PAINT_PINK, 0.9);
    cairo_fill(cr);
    paint_font(cr, PAINT_BOLD, 11);
    paint_text_path(cr, label, 42, 456, 2.0);
    paint_set_color(cr, PAINT_CREAM, 0.55);
    cairo_fill(cr);
}
