/*
 * Paints every picture listed in CONTENT_PICTURES with cairo and saves each one as a PNG in the
 * given directory. content_pictures_write walks the table, creates an ARGB32 surface of the listed
 * size and passes the table index to paint_picture. Its switch maps indices to painters, so the
 * table order and the switch cases must stay in step. Where a glow lies under a shape, the
 * painters build the path twice, because paint_glow_path consumes the current path.
 */
#include "tools/content/content_pictures.h"

#include "tools/content/content_paint.h"

#include <fontconfig/fontconfig.h>
#include <math.h>
#include <stdio.h>

// Each entry holds a file name, width, height and a flag. The flag is 1 for the entries whose
// painter covers the whole canvas and 0 for the title, overlay and sprite, which leave transparent
// areas.
const ContentPicture CONTENT_PICTURES[CONTENT_PICTURE_COUNT] = {
    {"announce.png", 640, 480, 1},
    {"title.png", 640, 480, 0},
    {"cubeoverlay.png", 640, 480, 0},
    {"ugliest.png", 640, 480, 1},
    {"slide0.png", 640, 480, 1},
    {"slide1.png", 640, 480, 1},
    {"slide2.png", 640, 480, 1},
    {"slide3.png", 640, 480, 1},
    {"the_end.png", 640, 480, 1},
    {"hjertepartikkel.png", 64, 64, 0},
};

// The announcement fades in over white, so it stays dark enough for the fade
// to read as light coming up, with the heart as the one bright thing.
static void paint_announce(cairo_t* cr)
{
    paint_backdrop(cr, 320, 210);

    paint_heart_path(cr, 320, 205, 150);
    // Radius 30 blurs with three 21-pixel box passes, giving a wide halo; the outline is then
    // rebuilt and stroked in cream on top.
    paint_glow_path(cr, PAINT_PINK, 0.9, 30);
    paint_heart_path(cr, 320, 205, 150);
    cairo_set_line_width(cr, 5);
    paint_set_color(cr, PAINT_CREAM, 0.95);
    cairo_stroke(cr);

    paint_font(cr, PAINT_LIGHT, 18);
    paint_text_path_centered(cr, "the plenivar team", 320, 86, 6);
    paint_set_color(cr, PAINT_CREAM, 0.8);
    cairo_fill(cr);

    paint_font(cr, PAINT_BOLD, 34);
    paint_text_path_centered(cr, "presents", 320, 345, 10);
    paint_glow_path(cr, PAINT_PINK, 0.8, 12);
    paint_font(cr, PAINT_BOLD, 34);
    paint_text_path_centered(cr, "presents", 320, 345, 10);
    paint_set_color(cr, PAINT_CREAM, 1.0);
    cairo_fill(cr);

    paint_font(cr, PAINT_REGULAR, 13);
    paint_text_path_centered(cr, "a real-time demo  \xC2\xB7  640 \xC3\x97 480  \xC2\xB7  one module, one clock", 320, 390, 1.5);
    paint_set_color(cr, PAINT_AMBER, 0.85);
    cairo_fill(cr);
    paint_signature(cr, "PLENIVAR");
}

// Lies over the heart-cube scene: only the lettering and its glow carry
// alpha, the rest is fully transparent.
static void paint_title(cairo_t* cr)
{
    // A CLEAR paint sets every pixel fully transparent; switching back to OVER lets the later
    // layers blend normally.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);

    const double baseline = 400;
    paint_font(cr, PAINT_BOLD, 96);
    paint_text_path_centered(cr, "plenivar", 320, baseline, 4);
    // Two halos sit under the name: a dark one at radius 24 that sets it apart from the scene
    // beneath, then a tighter pink one at radius 14.
    paint_glow_path(cr, PAINT_NIGHT, 0.85, 24);
    paint_font(cr, PAINT_BOLD, 96);
    paint_text_path_centered(cr, "plenivar", 320, baseline, 4);
    paint_glow_path(cr, PAINT_PINK, 0.9, 14);

    paint_font(cr, PAINT_BOLD, 96);
    paint_text_path_centered(cr, "plenivar", 320, baseline, 4);
    // The fill gradient runs from 70 pixels above the baseline down to it; fill_preserve keeps the
    // letters' path for the pink outline stroke.
    cairo_pattern_t* fill = cairo_pattern_create_linear(0, baseline - 70, 0, baseline);
    cairo_pattern_add_color_stop_rgb(fill, 0.0, PAINT_CREAM.r, PAINT_CREAM.g, PAINT_CREAM.b);
    cairo_pattern_add_color_stop_rgb(fill, 1.0, 1.0, 0.78, 0.84);
    cairo_set_source(cr, fill);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(fill);
    cairo_set_line_width(cr, 1.5);
    paint_set_color(cr, PAINT_PINK, 1.0);
    cairo_stroke(cr);

    // A rule with a heart in its middle under the name.
    paint_set_color(cr, PAINT_AMBER, 0.9);
    // Two 150-pixel segments, 150 to 300 and 340 to 490, leave a 40-pixel gap centred on x 320.
    // The 20-wide heart sits in that gap at the height of the 2-pixel rule.
    cairo_rectangle(cr, 150, baseline + 22, 150, 2);
    cairo_rectangle(cr, 340, baseline + 22, 150, 2);
    cairo_fill(cr);
    paint_heart_path(cr, 320, baseline + 23, 20);
    paint_set_color(cr, PAINT_PINK, 1.0);
    cairo_fill(cr);

    paint_font(cr, PAINT_REGULAR, 14);
    paint_text_path_centered(cr, "a real-time demo", 320, baseline + 50, 5);
    paint_glow_path(cr, PAINT_NIGHT, 0.9, 6);
    paint_font(cr, PAINT_REGULAR, 14);
    paint_text_path_centered(cr, "a real-time demo", 320, baseline + 50, 5);
    paint_set_color(cr, PAINT_CREAM, 0.95);
    cairo_fill(cr);
}

// A frame around the heart-cube scene: bands top and bottom like a wide
// screen, thinner sides, a glowing inner edge, and a clear window.
static void paint_cubeoverlay(cairo_t* cr)
{
    const double left = 24, top = 56, right = 616, bottom = 424, radius = 22;
    paint_rounded_rect_path(cr, left, top, right, bottom, radius);
    // The window outline is kept because it is used three times: cut out of the bands, stroked
    // into the glow mask, and stroked as the cream edge.
    cairo_path_t* window = cairo_copy_path(cr);
    cairo_new_path(cr);

    cairo_pattern_t* band = cairo_pattern_create_linear(0, 0, 0, 480);
    cairo_pattern_add_color_stop_rgb(band, 0.0, PAINT_NIGHT.r, PAINT_NIGHT.g, PAINT_NIGHT.b);
    cairo_pattern_add_color_stop_rgb(band, 1.0, PAINT_DUSK.r, PAINT_DUSK.g, PAINT_DUSK.b);
    // Under the even-odd rule the window, enclosed by both the full rectangle and its own outline,
    // stays unfilled and leaves a clear hole. The rule is set back to winding for later fills.
    cairo_rectangle(cr, 0, 0, 640, 480);
    cairo_append_path(cr, window);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_set_source(cr, band);
    cairo_fill(cr);
    cairo_pattern_destroy(band);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);

    // Light spilling from the edge into the window: soft alpha inside.
    cairo_surface_t* glow = cairo_image_surface_create(CAIRO_FORMAT_A8, 640, 480);
    // The stroke on the A8 mask uses cairo's default opaque black source, so the 8-pixel band gets
    // full alpha. Blurring at 18 spreads it to both sides of the edge before pink is painted
    // through it.
    cairo_t* g = cairo_create(glow);
    cairo_append_path(g, window);
    cairo_set_line_width(g, 8);
    cairo_stroke(g);
    cairo_destroy(g);
    paint_blur(glow, 18);
    paint_set_color(cr, PAINT_PINK, 0.8);
    cairo_mask_surface(cr, glow, 0, 0);
    cairo_surface_destroy(glow);

    cairo_append_path(cr, window);
    cairo_set_line_width(cr, 2);
    paint_set_color(cr, PAINT_CREAM, 0.9);
    cairo_stroke(cr);
    cairo_path_destroy(window);

    // Corner hearts and labels in the bands.
    const double corners[4][2] = {{left + 10, top - 20}, {right - 10, top - 20},
                                  {left + 10, bottom + 20}, {right - 10, bottom + 20}};
    // Each heart is centred 20 pixels outside the window's top or bottom edge, which puts it
    // mid-band, and 10 pixels in from the window's side.
    for (int i = 0; i < 4; i++) {
        paint_heart_path(cr, corners[i][0], corners[i][1], 14);
        paint_set_color(cr, PAINT_PINK, 1.0);
        cairo_fill(cr);
    }
    paint_font(cr, PAINT_BOLD, 14);
    paint_text_path(cr, "PLENIVAR", 56, 34, 6);
    paint_set_color(cr, PAINT_CREAM, 0.9);
    cairo_fill(cr);
    paint_font(cr, PAINT_LIGHT, 13);
    paint_text_path(cr, "heart cube  /  dense cloud", 360, 34, 2);
    paint_set_color(cr, PAINT_AMBER, 0.85);
    cairo_fill(cr);
    // A row of ticks like a film strip along the bottom band.
    paint_set_color(cr, PAINT_CREAM, 0.25);
    // 34 ticks, 8 wide and every 16 pixels from x 56 to 584, sit in the bottom band from y 446 to
    // 456.
    for (int x = 56; x < 590; x += 16)
        cairo_rectangle(cr, x, 446, 8, 10);
    cairo_fill(cr);
}

// The background of the glowing scene. The blurred scene is added over it,
// so it stays in the dark half of the range: rays and rings in violet with a
// warm horizon.
static void paint_ugliest(cairo_t* cr)
{
    // Everything radiates from a setting sun on the horizon, behind the scene.
    const double horizon = 330;
    const double cx = 320, cy = horizon;
    cairo_pattern_t* ground = cairo_pattern_create_radial(cx, cy, 0, cx, cy, 460);
    cairo_pattern_add_color_stop_rgb(ground, 0.0, 0.32, 0.10, 0.36);
    cairo_pattern_add_color_stop_rgb(ground, 0.6, PAINT_DUSK.r, PAINT_DUSK.g, PAINT_DUSK.b);
    cairo_pattern_add_color_stop_rgb(ground, 1.0, PAINT_NIGHT.r, PAINT_NIGHT.g, PAINT_NIGHT.b);
    cairo_set_source(cr, ground);
    cairo_paint(cr);
    cairo_pattern_destroy(ground);

    const int rays = 24;
    // Only every other one of 24 sectors is added, giving 12 wedges of 15 degrees each. Their
    // 900-pixel sides reach past every corner of the canvas, and all the wedges are filled at once
    // with a fade that weakens outwards.
    for (int i = 0; i < rays; i += 2) {
        const double a0 = 2 * M_PI * i / rays;
        const double a1 = 2 * M_PI * (i + 1) / rays;
        cairo_move_to(cr, cx, cy);
        cairo_line_to(cr, cx + 900 * cos(a0), cy + 900 * sin(a0));
        cairo_line_to(cr, cx + 900 * cos(a1), cy + 900 * sin(a1));
        cairo_close_path(cr);
    }
    cairo_pattern_t* rayFade = cairo_pattern_create_radial(cx, cy, 30, cx, cy, 520);
    cairo_pattern_add_color_stop_rgba(rayFade, 0.0, PAINT_PINK.r, PAINT_PINK.g, PAINT_PINK.b, 0.20);
    cairo_pattern_add_color_stop_rgba(rayFade, 1.0, PAINT_PINK.r, PAINT_PINK.g, PAINT_PINK.b, 0.02);
    cairo_set_source(cr, rayFade);
    cairo_fill(cr);
    cairo_pattern_destroy(rayFade);

    // Rings 52 to 364 pixels in radius alternate thin and thick and fade outwards: ring 1 has
    // alpha 0.128, ring 7 has 0.056.
    for (int ring = 1; ring <= 7; ring++) {
        cairo_arc(cr, cx, cy, ring * 52.0, 0, 2 * M_PI);
        cairo_set_line_width(cr, ring % 2 ? 1.0 : 2.5);
        paint_set_color(cr, PAINT_AMBER, 0.14 - ring * 0.012);
        cairo_stroke(cr);
    }

    // The sun: a warm disc cut by bands that thin towards the horizon.
    cairo_save(cr);
    // Clips to the sky above the horizon, then intersects that with the 120-pixel disc.
    // clip_preserve keeps the disc as the path to fill, and the restore below drops both clips.
    cairo_rectangle(cr, 0, 0, 640, horizon);
    cairo_clip(cr);
    cairo_arc(cr, cx, cy, 120, 0, 2 * M_PI);
    cairo_clip_preserve(cr);
    cairo_pattern_t* sun = cairo_pattern_create_linear(0, cy - 120, 0, cy);
    cairo_pattern_add_color_stop_rgba(sun, 0.0, PAINT_AMBER.r, PAINT_AMBER.g, PAINT_AMBER.b, 0.55);
    cairo_pattern_add_color_stop_rgba(sun, 1.0, PAINT_PINK.r, PAINT_PINK.g, PAINT_PINK.b, 0.45);
    cairo_set_source(cr, sun);
    cairo_fill(cr);
    cairo_pattern_destroy(sun);
    for (int band = 0; band < 6; band++) {
        // Band 0 spans 9 pixels and ends 6 above the horizon. Each next band is 17 pixels higher
        // and 1.4 thinner, down to 2 pixels for band 5. Painted in dusk, the bands show as gaps
        // through the sun.
        const double thickness = 9.0 - band * 1.4;
        const double y = cy - 6 - band * 17;
        cairo_rectangle(cr, cx - 130, y - thickness, 260, thickness);
    }
    paint_set_color(cr, PAINT_DUSK, 0.9);
    cairo_fill(cr);
    cairo_restore(cr);

    // Perspective floor grid under a warm horizon.
    cairo_pattern_t* sky = cairo_pattern_create_linear(0, horizon - 60, 0, horizon + 4);
    cairo_pattern_add_color_stop_rgba(sky, 0.0, PAINT_AMBER.r, PAINT_AMBER.g, PAINT_AMBER.b, 0.0);
    cairo_pattern_add_color_stop_rgba(sky, 1.0, PAINT_AMBER.r, PAINT_AMBER.g, PAINT_AMBER.b, 0.35);
    // A 64-pixel strip from 60 above to 4 below the horizon fades from clear to amber, then the
    // ground below the horizon is darkened with night.
    cairo_rectangle(cr, 0, horizon - 60, 640, 64);
    cairo_set_source(cr, sky);
    cairo_fill(cr);
    cairo_pattern_destroy(sky);
    paint_set_color(cr, PAINT_NIGHT, 0.75);
    cairo_rectangle(cr, 0, horizon, 640, 480 - horizon);
    cairo_fill(cr);
    paint_set_color(cr, PAINT_PINK, 0.35);
    cairo_set_line_width(cr, 1.2);
    // Lines run from points 8 apart on the horizon to points 110 apart at the bottom edge.
    // Extended upwards, they all meet at x 320 about 12 pixels above the horizon, so they read as
    // a receding floor.
    for (int i = -12; i <= 12; i++) {
        cairo_move_to(cr, cx + i * 8, horizon);
        cairo_line_to(cr, cx + i * 110, 480);
    }
    for (int j = 0; j < 9; j++) {
        // Squared spacing pushes the cross lines apart towards the viewer: j 0 lies on the
        // horizon, j 3 at about 347 and j 8 at about 449.
        const double y = horizon + 150 * pow(j / 9.0, 2.0);
        cairo_move_to(cr, 0, y);
        cairo_line_to(cr, 640, y);
    }
    cairo_stroke(cr);
    paint_set_color(cr, PAINT_NIGHT, 0.18);
    for (int y = 0; y < 480; y += 3)
        cairo_rectangle(cr, 0, y, 640, 1);
    cairo_fill(cr);
}

// A heading and up to six body lines. The list ends at the first null entry or after six, and any
// entries an initializer leaves out are null.
struct SlideText {
    const char* heading;
    const char* lines[6];
};

static const SlideText SLIDES[4] = {
    {"what you see",
     {"plenivar is a real-time demo:",
      "one program, no options, 640 \xC3\x97 480.",
      "the music is the only clock \xE2\x80\x94 every frame",
      "asks the module where it is and draws that.",
      nullptr}},
    {"how it was made",
     {"C++17 on Linux, fixed-function 3D",
      "pictures painted by code with cairo",
      "the module composed and synthesised by code:",
      "drums from noise, chords from saw waves",
      "everything packed into one archive, data.dat",
      nullptr}},
    {"greetings",
     {"halcyon drift  \xC2\xB7  moth orchestra",
      "the null pointer sisters  \xC2\xB7  saltmarsh radio",
      "quiet vector club  \xC2\xB7  the tinfoil choir",
      "and everyone who still counts in rows",
      nullptr}},
    {"credits",
     {"code  \xE2\x80\x94  the plenivar team",
      "music  \xE2\x80\x94  the plenivar team, by numbers",
      "pictures  \xE2\x80\x94  the plenivar team, by curves",
      "hearts  \xE2\x80\x94  two thousand of them",
      nullptr}},
};

static void paint_slide(cairo_t* cr, int index)
{
    const SlideText* slide = &SLIDES[index];
    paint_backdrop(cr, 560, 400);

    // A faint heart low on the right balances the text block on the left.
    paint_heart_path(cr, 530, 350, 170);
    // A weak glow at alpha 0.35, then the outline rebuilt and stroked at 0.45, so the heart stays
    // behind the text.
    paint_glow_path(cr, PAINT_PINK, 0.35, 30);
    paint_heart_path(cr, 530, 350, 170);
    cairo_set_line_width(cr, 3);
    paint_set_color(cr, PAINT_PINK, 0.45);
    cairo_stroke(cr);

    paint_set_color(cr, PAINT_PINK, 1.0);
    // A 6 by 44 pink bar beside the heading, spanning from 38 pixels above its baseline at 114 to
    // 6 below it.
    cairo_rectangle(cr, 48, 76, 6, 44);
    cairo_fill(cr);
    paint_font(cr, PAINT_BOLD, 40);
    paint_text_path(cr, slide->heading, 70, 114, 2);
    paint_glow_path(cr, PAINT_PINK, 0.6, 10);
    paint_font(cr, PAINT_BOLD, 40);
    paint_text_path(cr, slide->heading, 70, 114, 2);
    paint_set_color(cr, PAINT_CREAM, 1.0);
    cairo_fill(cr);

    paint_font(cr, PAINT_REGULAR, 19);
    // Body baselines are 38 pixels apart starting at 180; the first line is set in amber, the rest
    // in cream.
    for (int i = 0; i < 6 && slide->lines[i]; i++) {
        paint_text_path(cr, slide->lines[i], 70, 180 + i * 38, 0.5);
        paint_set_color(cr, i == 0 ? PAINT_AMBER : PAINT_CREAM, 0.92);
        cairo_fill(cr);
    }

    char page[16];
    snprintf(page, sizeof page, "%d / 4", index + 1);
    paint_font(cr, PAINT_BOLD, 13);
    // The page number is right-aligned to x 600 by measuring it with the same bold 13 font and
    // spacing 3 it is drawn with.
    paint_text_path(cr, page, 600 - paint_text_width(cr, page, 3), 458, 3);
    paint_set_color(cr, PAINT_CREAM, 0.6);
    cairo_fill(cr);
    paint_signature(cr, "PLENIVAR");
}

// Stays on screen for the last seconds of the music.
static void paint_the_end(cairo_t* cr)
{
    paint_backdrop(cr, 320, 230);
    for (int i = 0; i < 3; i++) {
        paint_heart_path(cr, 320, 228, 300 - i * 70);
        cairo_set_line_width(cr, 2);
        paint_set_color(cr, PAINT_PINK, 0.25 + 0.2 * i);
        cairo_stroke(cr);
    }
    paint_font(cr, PAINT_BOLD, 80);
    paint_text_path_centered(cr, "the end", 320, 258, 6);
    paint_glow_path(cr, PAINT_PINK, 1.0, 20);
    paint_font(cr, PAINT_BOLD, 80);
    paint_text_path_centered(cr, "the end", 320, 258, 6);
    paint_set_color(cr, PAINT_CREAM, 1.0);
    cairo_fill(cr);

    paint_font(cr, PAINT_LIGHT, 18);
    paint_text_path_centered(cr, "thank you for watching", 320, 330, 4);
    paint_set_color(cr, PAINT_AMBER, 0.9);
    cairo_fill(cr);
    paint_signature(cr, "PLENIVAR");
}

// The particle sprite: a glowing heart whose alpha falls off softly, so the
// quads of the cloud never show their edges.
static void paint_sprite(cairo_t* cr)
{
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);

    // The glow comes from a heart larger than the body (46 against 38), so a halo shows around the
    // body's edge.
    paint_heart_path(cr, 32, 33, 46);
    paint_glow_path(cr, PAINT_PINK, 1.0, 7);

    paint_heart_path(cr, 32, 33, 38);
    // The body is filled on its own surface and then painted over the glow. Its path is copied
    // across directly, which works because neither context has been given a transform.
    cairo_surface_t* body = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
    cairo_t* b = cairo_create(body);
    cairo_path_t* outline = cairo_copy_path(cr);
    cairo_new_path(cr);
    cairo_append_path(b, outline);
    cairo_path_destroy(outline);
    // The gradient's inner circle at (26, 26) sits up and left of the heart's centre (32, 33),
    // which puts the near-white highlight off-centre.
    cairo_pattern_t* shade = cairo_pattern_create_radial(26, 26, 1, 32, 33, 26);
    cairo_pattern_add_color_stop_rgba(shade, 0.0, 1.0, 0.97, 0.98, 1.0);
    cairo_pattern_add_color_stop_rgba(shade, 0.5, 1.0, 0.55, 0.72, 0.95);
    cairo_pattern_add_color_stop_rgba(shade, 1.0, PAINT_PINK.r, PAINT_PINK.g * 0.6, PAINT_PINK.b * 0.8, 0.85);
    cairo_set_source(b, shade);
    cairo_fill(b);
    cairo_pattern_destroy(shade);
    cairo_destroy(b);
    cairo_set_source_surface(cr, body, 0, 0);
    cairo_paint(cr);
    cairo_surface_destroy(body);
}

static void paint_picture(cairo_t* cr, int index)
{
    switch (index) {
    case 0: paint_announce(cr); break;
    case 1: paint_title(cr); break;
    case 2: paint_cubeoverlay(cr); break;
    case 3: paint_ugliest(cr); break;
    case 4: case 5: case 6: case 7: paint_slide(cr, index - 4); break;
    case 8: paint_the_end(cr); break;
    default: paint_sprite(cr); break;
    }
}

int content_pictures_write(const char* dir)
{
    for (int i = 0; i < CONTENT_PICTURE_COUNT; i++) {
        const ContentPicture* picture = &CONTENT_PICTURES[i];
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture->width, picture->height);
        cairo_t* cr = cairo_create(surface);
        paint_picture(cr, i);
        // The context's status is read before the context is destroyed, because any drawing error
        // is recorded there.
        cairo_status_t drawn = cairo_status(cr);
        cairo_destroy(cr);

        char path[4096];
        snprintf(path, sizeof path, "%s/%s", dir, picture->name);
        // A drawing error skips the PNG write and is reported as the failure. Either way the
        // surface is freed before the check.
        cairo_status_t written = drawn == CAIRO_STATUS_SUCCESS ? cairo_surface_write_to_png(surface, path) : drawn;
        cairo_surface_destroy(surface);
        // The first failure ends the run with 0, and the later pictures are not written.
        if (written != CAIRO_STATUS_SUCCESS) {
            fprintf(stderr, "plenivar-content: cannot write %s: %s\n", path, cairo_status_to_string(written));
            return 0;
        }
        printf("  %s\n", path);
    }
    // Text is done: drop cairo's font caches and fontconfig's state so that
    // nothing painted here lingers in the process (leak checkers stay quiet).
    cairo_debug_reset_static_data();
    FcFini();
    return 1;
}
