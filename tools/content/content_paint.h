// Drawing helpers shared by every picture the content generator paints, so
// that they keep one look: the palette, the type, the heart shape and the
// soft glow.
#pragma once

#include <cairo.h>

struct PaintColor {
    double r, g, b;
};

// The show's palette: a deep night violet ground, a hot pink accent, a warm
// amber second accent and a cream for text.
extern const PaintColor PAINT_NIGHT;
extern const PaintColor PAINT_DUSK;
extern const PaintColor PAINT_PINK;
extern const PaintColor PAINT_AMBER;
extern const PaintColor PAINT_CREAM;

void paint_set_color(cairo_t* cr, PaintColor color, double alpha);

// A rectangle with corners rounded to radius, added to the current path as
// a closed sub-path.
void paint_rounded_rect_path(cairo_t* cr, double left, double top, double right, double bottom, double radius);

// Heart outline as the current path, centred on (cx, cy), size = full width.
void paint_heart_path(cairo_t* cr, double cx, double cy, double size);

// Blurs an image surface in place (three box passes, close to a Gaussian of
// the given radius). Works on premultiplied ARGB32 and on A8 surfaces.
void paint_blur(cairo_surface_t* surface, int radius);

enum PaintWeight { PAINT_REGULAR, PAINT_BOLD, PAINT_LIGHT };

// Selects DejaVu Sans in the given weight and size.
void paint_font(cairo_t* cr, PaintWeight weight, double size);

// Width of text with extra spacing between letters.
double paint_text_width(cairo_t* cr, const char* text, double spacing);

// Adds text to the current path, baseline at y, left edge at x, with extra
// spacing between letters.
void paint_text_path(cairo_t* cr, const char* text, double x, double y, double spacing);

// Adds text centred horizontally on cx.
void paint_text_path_centered(cairo_t* cr, const char* text, double cx, double y, double spacing);

// Fills the current path with a soft glow of the given colour and blur radius
// onto cr's target, then clears the path. The glow lies on its own layer so
// that it adds light without hiding what is underneath.
void paint_glow_path(cairo_t* cr, PaintColor color, double alpha, int radius);

// The shared backdrop of the opaque pictures: a night gradient, a soft pink
// light at (lightX, lightY), a dot grid and faint scan lines.
void paint_backdrop(cairo_t* cr, double lightX, double lightY);

// Small mark in the corner that every opaque picture carries.
void paint_signature(cairo_t* cr, const char* label);
