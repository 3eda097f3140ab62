#include "tools/content/content_scene_paint.h"

#include "tools/content/content_paint.h"

#include <math.h>
#include <stdio.h>

void paint_cube_face(cairo_t* cr, int width, int height)
{
    const double w = width, h = height;
    cairo_pattern_t* ground = cairo_pattern_create_radial(0.5 * w, 0.45 * h, 0, 0.5 * w, 0.5 * h, 0.75 * w);
    cairo_pattern_add_color_stop_rgb(ground, 0.0, 0.52, 0.22, 0.62);
    cairo_pattern_add_color_stop_rgb(ground, 1.0, PAINT_DUSK.r, PAINT_DUSK.g, PAINT_DUSK.b);
    cairo_set_source(cr, ground);
    cairo_paint(cr);
    cairo_pattern_destroy(ground);

    // Fine diagonal lines keep the faces from reading as flat colour.
    paint_set_color(cr, PAINT_NIGHT, 0.25);
    cairo_set_line_width(cr, 0.012 * w);
    for (int i = -8; i <= 8; i++) {
        cairo_move_to(cr, (i / 8.0) * w, 0);
        cairo_line_to(cr, (i / 8.0) * w + w, h);
    }
    cairo_stroke(cr);

    // The cream rim sits where the cube's rounding begins.
    paint_set_color(cr, PAINT_CREAM, 0.95);
    cairo_set_line_width(cr, 0.035 * w);
    cairo_rectangle(cr, 0.11 * w, 0.11 * h, 0.78 * w, 0.78 * h);
    cairo_stroke(cr);
    paint_set_color(cr, PAINT_AMBER, 0.9);
    cairo_set_line_width(cr, 0.012 * w);
    cairo_rectangle(cr, 0.17 * w, 0.17 * h, 0.66 * w, 0.66 * h);
    cairo_stroke(cr);

    paint_heart_path(cr, 0.5 * w, 0.5 * h, 0.46 * w);
    paint_set_color(cr, PAINT_PINK, 1.0);
    cairo_fill(cr);
    paint_heart_path(cr, 0.46 * w, 0.44 * h, 0.16 * w);
    paint_set_color(cr, PAINT_CREAM, 0.55);
    cairo_fill(cr);
}

void paint_cube_glow(cairo_t* cr, int width, int height)
{
    const double w = width, h = height;
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    paint_heart_path(cr, 0.5 * w, 0.5 * h, 0.50 * w);
    paint_glow_path(cr, PAINT_PINK, 0.9, (int)(0.08 * w));
    paint_heart_path(cr, 0.5 * w, 0.5 * h, 0.42 * w);
    paint_set_color(cr, PAINT_PINK, 0.55);
    cairo_fill(cr);
    cairo_rectangle(cr, 0.17 * w, 0.17 * h, 0.66 * w, 0.66 * h);
    cairo_set_line_width(cr, 0.02 * w);
    paint_set_color(cr, PAINT_AMBER, 0.7);
    cairo_stroke(cr);
}

void paint_sheen(cairo_t* cr, int width, int height)
{
    const double w = width, h = height;
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    // A glow centred on each corner: the picture repeats, so the four
    // quarters make one round light.
    for (int cy = 0; cy <= 1; cy++) {
        for (int cx = 0; cx <= 1; cx++) {
            cairo_pattern_t* light = cairo_pattern_create_radial(cx * w, cy * h, 0, cx * w, cy * h, 0.55 * w);
            cairo_pattern_add_color_stop_rgba(light, 0.0, PAINT_CREAM.r, PAINT_CREAM.g, PAINT_CREAM.b, 0.55);
            cairo_pattern_add_color_stop_rgba(light, 0.35, PAINT_PINK.r, PAINT_PINK.g, PAINT_PINK.b, 0.30);
            cairo_pattern_add_color_stop_rgba(light, 1.0, PAINT_PINK.r, PAINT_PINK.g, PAINT_PINK.b, 0.0);
            cairo_set_source(cr, light);
            cairo_paint(cr);
            cairo_pattern_destroy(light);
        }
    }
    // A warm band through the middle: light from the horizon.
    cairo_pattern_t* band = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgba(band, 0.35, PAINT_AMBER.r, PAINT_AMBER.g, PAINT_AMBER.b, 0.0);
    cairo_pattern_add_color_stop_rgba(band, 0.5, PAINT_AMBER.r, PAINT_AMBER.g, PAINT_AMBER.b, 0.22);
    cairo_pattern_add_color_stop_rgba(band, 0.65, PAINT_AMBER.r, PAINT_AMBER.g, PAINT_AMBER.b, 0.0);
    cairo_set_source(cr, band);
    cairo_paint(cr);
    cairo_pattern_destroy(band);
}

void paint_heart_skin(cairo_t* cr, int width, int height)
{
    const double w = width, h = height;
    // v runs from the heart's dent (top) to its tip (bottom).
    cairo_pattern_t* skin = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgb(skin, 0.0, 1.0, 0.55, 0.72);
    cairo_pattern_add_color_stop_rgb(skin, 0.5, PAINT_PINK.r, PAINT_PINK.g, PAINT_PINK.b);
    cairo_pattern_add_color_stop_rgb(skin, 1.0, 0.85, 0.25, 0.30);
    cairo_set_source(cr, skin);
    cairo_paint(cr);
    cairo_pattern_destroy(skin);
    // Faint stripes around the heart.
    paint_set_color(cr, PAINT_CREAM, 0.12);
    for (int i = 0; i < 8; i++)
        cairo_rectangle(cr, 0, (i + 0.3) * h / 8, w, 0.04 * h);
    cairo_fill(cr);
}

void paint_ring_glow(cairo_t* cr, int width, int height)
{
    const double w = width, h = height;
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    // u runs around the ring: dashes that alternate orange and pink; v runs
    // around the tube, so every row gets the same dashes.
    const int dashes = 16;
    for (int i = 0; i < dashes; i++) {
        const PaintColor color = (i % 2) ? PAINT_AMBER : PAINT_PINK;
        cairo_pattern_t* dash = cairo_pattern_create_linear(i * w / dashes, 0, (i + 1) * w / dashes, 0);
        cairo_pattern_add_color_stop_rgba(dash, 0.0, color.r, color.g, color.b, 0.15);
        cairo_pattern_add_color_stop_rgba(dash, 0.7, color.r, color.g, color.b, 0.85);
        cairo_pattern_add_color_stop_rgba(dash, 1.0, color.r, color.g, color.b, 0.15);
        cairo_set_source(cr, dash);
        cairo_rectangle(cr, i * w / dashes, 0, w / dashes, h);
        cairo_fill(cr);
        cairo_pattern_destroy(dash);
    }
}

void paint_scale(cairo_t* cr, int width, int height)
{
    const double w = width, h = height;
    // Dark on purpose: the unlit copy of the scene is these colours, and the
    // radial blur adds up to some twenty copies of it at its strongest, so
    // what is bright here burns out there. The rim carries the light.
    // Green stays lowest, so that even the strongest glow saturates to a hot
    // pink rather than to white.
    cairo_set_source_rgb(cr, 0.12, 0.01, 0.06);
    cairo_paint(cr);
    cairo_pattern_t* dome = cairo_pattern_create_radial(0.5 * w, 0.42 * h, 0, 0.5 * w, 0.5 * h, 0.5 * w);
    cairo_pattern_add_color_stop_rgb(dome, 0.0, 0.28, 0.04, 0.13);
    cairo_pattern_add_color_stop_rgb(dome, 0.55, 0.17, 0.015, 0.08);
    cairo_pattern_add_color_stop_rgb(dome, 0.80, 0.09, 0.008, 0.05);
    cairo_pattern_add_color_stop_rgb(dome, 0.90, 0.42, 0.10, 0.06);
    cairo_pattern_add_color_stop_rgb(dome, 1.0, 0.46, 0.14, 0.20);
    cairo_set_source(cr, dome);
    cairo_paint(cr);
    cairo_pattern_destroy(dome);
}

void paint_body(cairo_t* cr, int width, int height)
{
    cairo_pattern_t* body = cairo_pattern_create_linear(0, 0, 0, height);
    cairo_pattern_add_color_stop_rgb(body, 0.0, 0.10, 0.008, 0.045);
    cairo_pattern_add_color_stop_rgb(body, 1.0, 0.06, 0.006, 0.035);
    cairo_set_source(cr, body);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
    cairo_pattern_destroy(body);
}

void paint_faint_sheen(cairo_t* cr, int width, int height)
{
    // The sheen at a tenth: it is added in the unlit copy too.
    cairo_push_group(cr);
    paint_sheen(cr, width, height);
    cairo_pop_group_to_source(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_push_group(cr);
    paint_sheen(cr, width, height);
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, 0.1);
}

int content_texture_write(const ContentTexture* texture, const char* path)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, texture->width, texture->height);
    cairo_t* cr = cairo_create(surface);
    texture->paint(cr, texture->width, texture->height);
    const cairo_status_t drawn = cairo_status(cr);
    cairo_destroy(cr);
    const cairo_status_t written = drawn == CAIRO_STATUS_SUCCESS ? cairo_surface_write_to_png(surface, path) : drawn;
    cairo_surface_destroy(surface);
    if (written != CAIRO_STATUS_SUCCESS) {
        fprintf(stderr, "plenivar-content: cannot write %s: %s\n", path, cairo_status_to_string(written));
        return 0;
    }
    return 1;
}
