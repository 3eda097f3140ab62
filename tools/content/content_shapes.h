// Solid shapes of the show's 3D scenes, built as vertex and index lists with
// smooth normals: a rounded cube, a heart surface, a ring and a heart covered
// in scales. Every triangle winds so that its face normal (the cross product
// of its first two edges) points the way its vertex normals do, which is the
// front face the renderer keeps.
#pragma once

#include "tools/zq/zq_writer.h"

#include <stdint.h>

#include <vector>

struct ContentShape {
    std::vector<ZqVertex> vertices;
    std::vector<uint16_t> indices;  // 3 per triangle
};

// A cube of edge 2 * half around the origin whose edges and corners are
// rounded with the given radius; every face maps the texture once.
void content_rounded_cube(double half, double radius, ContentShape* out);

// The heart: a closed surface about `size` wide in x and tall in z, its tip
// pointing to -z and its flat sides facing +y and -y; u runs around the z
// axis, v from the top dent to the tip.
void content_heart(double size, int around, int down, ContentShape* out);

// A ring in the xy plane around the origin: tube radius `tube` about a circle
// of radius `radius`; u runs around the ring, v around the tube.
void content_ring(double radius, double tube, int around, int sides, ContentShape* out);

// Scales laid over a heart of the given size: rows of small domed tiles that
// overlap like a fish's, each tile mapping the whole texture. `spacing` is
// the distance between neighbouring tiles on a heart 2.3 wide.
void content_heart_scales(double size, double spacing, ContentShape* out);

// The heart 2.3 wide as an implicit surface: negative inside, positive
// outside.
double content_heart_field(double x, double y, double z);
