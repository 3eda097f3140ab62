// The textures of the show's 3D scenes, painted with cairo in the show's
// palette. Each is a power of two on both sides, as the texture loader of a
// fixed-function device wants.
#pragma once

#include <cairo.h>

struct ContentTexture {
    const char* name;  // file name next to the materials that name it
    int width;
    int height;
    void (*paint)(cairo_t* cr, int width, int height);
};

// Cube faces: a plum tile with a cream rim and a pink heart (diffuse).
void paint_cube_face(cairo_t* cr, int width, int height);
// The light the cube faces give off themselves: the heart and the rim
// glowing on black (illumination, added before the diffuse multiplies).
void paint_cube_glow(cairo_t* cr, int width, int height);
// A soft environment read with the reflection vector: it repeats every unit,
// so the glow at its corners comes back where the vector points at the eye.
void paint_sheen(cairo_t* cr, int width, int height);
// The hearts' skin: pink with a warmer fold towards the tip (diffuse).
void paint_heart_skin(cairo_t* cr, int width, int height);
// The orbit ring's light: dashes of orange and pink (illumination of an
// additive material).
void paint_ring_glow(cairo_t* cr, int width, int height);
// One scale of the scaliheart: a dark rose dome with a warm rim (diffuse).
void paint_scale(cairo_t* cr, int width, int height);
// The scaliheart's body under the scales: deep magenta (diffuse).
void paint_body(cairo_t* cr, int width, int height);
// The sheen at a tenth of its light, for the scaliheart, whose unlit copy
// the blur multiplies.
void paint_faint_sheen(cairo_t* cr, int width, int height);
// Writes the texture as a PNG at path. 1 on success; 0 with a message on
// standard error.
int content_texture_write(const ContentTexture* texture, const char* path);
