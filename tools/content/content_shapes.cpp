#include "tools/content/content_shapes.h"

#include <math.h>

namespace {

struct V3 {
    double x, y, z;
};

V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double length(V3 a) { return sqrt(dot(a, a)); }
V3 normalized(V3 a, V3 fallback)
{
    const double l = length(a);
    return l > 1e-12 ? a * (1.0 / l) : fallback;
}

uint16_t add_vertex(ContentShape* shape, V3 p, V3 n, double u, double v)
{
    ZqVertex vertex;
    vertex.position[0] = (float)p.x;
    vertex.position[1] = (float)p.y;
    vertex.position[2] = (float)p.z;
    vertex.normal[0] = (float)n.x;
    vertex.normal[1] = (float)n.y;
    vertex.normal[2] = (float)n.z;
    vertex.u = (float)u;
    vertex.v = (float)v;
    shape->vertices.push_back(vertex);
    return (uint16_t)(shape->vertices.size() - 1);
}

V3 position_of(const ContentShape* shape, uint16_t i)
{
    const ZqVertex& v = shape->vertices[i];
    return {v.position[0], v.position[1], v.position[2]};
}

V3 normal_of(const ContentShape* shape, uint16_t i)
{
    const ZqVertex& v = shape->vertices[i];
    return {v.normal[0], v.normal[1], v.normal[2]};
}

// Adds the triangle wound so that its face normal agrees with its vertex
// normals; a triangle with no area is dropped.
void add_triangle(ContentShape* shape, uint16_t a, uint16_t b, uint16_t c)
{
    const V3 pa = position_of(shape, a);
    const V3 face = cross(position_of(shape, b) - pa, position_of(shape, c) - pa);
    if (length(face) < 1e-12)
        return;
    const V3 smooth = normal_of(shape, a) + normal_of(shape, b) + normal_of(shape, c);
    if (dot(face, smooth) < 0.0) {
        const uint16_t t = b;
        b = c;
        c = t;
    }
    shape->indices.push_back(a);
    shape->indices.push_back(b);
    shape->indices.push_back(c);
}

// Quad a-b-c-d around its edge, split along a-c.
void add_quad(ContentShape* shape, uint16_t a, uint16_t b, uint16_t c, uint16_t d)
{
    add_triangle(shape, a, b, c);
    add_triangle(shape, a, c, d);
}

// Heart of unit size: (x^2 + 9/4 y^2 + z^2 - 1)^3 - x^2 z^3 - 9/80 y^2 z^3,
// negative inside.
double heart_field(V3 p)
{
    const double a = p.x * p.x + 2.25 * p.y * p.y + p.z * p.z - 1.0;
    const double z3 = p.z * p.z * p.z;
    return a * a * a - p.x * p.x * z3 - 0.1125 * p.y * p.y * z3;
}

// The outermost point of the unit heart along a direction from the origin:
// the surface seen from outside, also where the lobes fold in at the top.
V3 heart_surface_point(V3 direction)
{
    double outside = 2.0;
    double inside = outside;
    for (int step = 0; step < 400; step++) {
        inside -= 0.005;
        if (heart_field(direction * inside) < 0.0)
            break;
        outside = inside;
    }
    for (int i = 0; i < 48; i++) {
        const double middle = 0.5 * (inside + outside);
        if (heart_field(direction * middle) < 0.0)
            inside = middle;
        else
            outside = middle;
    }
    return direction * (0.5 * (inside + outside));
}

// Direction from the origin at longitude `around` (radians about z, 0 along
// +x) and colatitude `down` (0 up, pi down).
V3 direction_at(double around, double down)
{
    return {sin(down) * cos(around), sin(down) * sin(around), cos(down)};
}

// Surface point and outward normal of the unit heart. The field's gradient
// vanishes all along the rim where z = 0 (the cube in its first term), so the
// normal comes from the surface's own tangents instead; at the dent and the
// tip, where the tangents meet, it takes the axis.
void heart_point(double around, double down, V3* p, V3* n)
{
    const V3 direction = direction_at(around, down);
    *p = heart_surface_point(direction);
    const V3 axis = {0.0, 0.0, down < 0.5 * M_PI ? 1.0 : -1.0};
    const double e = 1e-3;
    const V3 alongRow = heart_surface_point(direction_at(around + e, down)) -
                        heart_surface_point(direction_at(around - e, down));
    const V3 downhill = heart_surface_point(direction_at(around, down + e)) -
                        heart_surface_point(direction_at(around, down - e));
    V3 normal = normalized(cross(alongRow, downhill), axis);
    if (length(alongRow) < 1e-9 || down < 2.0 * e || down > M_PI - 2.0 * e)
        normal = axis;
    else if (dot(normal, direction) < 0.0)
        normal = normal * -1.0;
    *n = normal;
}

}  // namespace

double content_heart_field(double x, double y, double z)
{
    return heart_field({x, y, z});
}

void content_rounded_cube(double half, double radius, ContentShape* out)
{
    out->vertices.clear();
    out->indices.clear();
    // Grid lines across a face in units of the cube's half edge: few on the
    // flat middle, many over the rounded edges where the normal turns.
    const double flat = 1.0 - radius / half;
    std::vector<double> lines;
    const int flatSteps = 4;
    const int bevelSteps = 7;
    for (int i = 0; i < bevelSteps; i++)
        lines.push_back(-1.0 + (1.0 - flat) * (1.0 - sin(0.5 * M_PI * i / bevelSteps)));
    for (int i = 0; i <= flatSteps; i++)
        lines.push_back(-flat + 2.0 * flat * i / flatSteps);
    for (int i = bevelSteps - 1; i >= 0; i--)
        lines.push_back(1.0 - (1.0 - flat) * (1.0 - sin(0.5 * M_PI * i / bevelSteps)));
    const int count = (int)lines.size();

    // Each face: its normal axis and two axes across it.
    const V3 faces[6][3] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
        {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
    };
    for (const auto& face : faces) {
        const uint16_t first = (uint16_t)out->vertices.size();
        for (int j = 0; j < count; j++) {
            for (int i = 0; i < count; i++) {
                const V3 p = face[0] + face[1] * lines[i] + face[2] * lines[j];
                const V3 inner = {fmax(-flat, fmin(flat, p.x)), fmax(-flat, fmin(flat, p.y)),
                                  fmax(-flat, fmin(flat, p.z))};
                const V3 n = normalized(p - inner, face[0]);
                const V3 q = (inner + n * (1.0 - flat)) * half;
                add_vertex(out, q, n, 0.5 + 0.5 * lines[i], 0.5 - 0.5 * lines[j]);
            }
        }
        for (int j = 0; j + 1 < count; j++) {
            for (int i = 0; i + 1 < count; i++) {
                const uint16_t a = (uint16_t)(first + j * count + i);
                add_quad(out, a, (uint16_t)(a + 1), (uint16_t)(a + count + 1), (uint16_t)(a + count));
            }
        }
    }
}

void content_heart(double size, int around, int down, ContentShape* out)
{
    out->vertices.clear();
    out->indices.clear();
    // The unit heart is about 2.3 wide.
    const double scale = size / 2.3;
    for (int j = 0; j <= down; j++) {
        for (int i = 0; i <= around; i++) {
            V3 p, n;
            heart_point(2.0 * M_PI * i / around, M_PI * j / down, &p, &n);
            add_vertex(out, p * scale, n, (double)i / around, (double)j / down);
        }
    }
    for (int j = 0; j < down; j++) {
        for (int i = 0; i < around; i++) {
            const uint16_t a = (uint16_t)(j * (around + 1) + i);
            add_quad(out, a, (uint16_t)(a + 1), (uint16_t)(a + around + 2), (uint16_t)(a + around + 1));
        }
    }
}

void content_ring(double radius, double tube, int around, int sides, ContentShape* out)
{
    out->vertices.clear();
    out->indices.clear();
    for (int j = 0; j <= sides; j++) {
        const double b = 2.0 * M_PI * j / sides;
        for (int i = 0; i <= around; i++) {
            const double a = 2.0 * M_PI * i / around;
            const V3 outward = {cos(a), sin(a), 0.0};
            const V3 n = outward * cos(b) + V3{0.0, 0.0, sin(b)};
            add_vertex(out, outward * radius + n * tube, n, (double)i / around, (double)j / sides);
        }
    }
    for (int j = 0; j < sides; j++) {
        for (int i = 0; i < around; i++) {
            const uint16_t a = (uint16_t)(j * (around + 1) + i);
            add_quad(out, a, (uint16_t)(a + 1), (uint16_t)(a + around + 2), (uint16_t)(a + around + 1));
        }
    }
}

void content_heart_scales(double size, double spacing, ContentShape* out)
{
    out->vertices.clear();
    out->indices.clear();
    const double scale = size / 2.3;
    // Rows from the dent to the tip, as many as the spacing allows along the
    // heart's side; each row holds as many tiles as its girth allows.
    const int rows = (int)ceil(3.0 / spacing);
    const int rimPoints = 10;
    for (int row = 1; row < rows; row++) {
        const double down = M_PI * row / rows;
        // The girth of this row, measured on the surface.
        double girth = 0.0;
        V3 previous, n;
        heart_point(0.0, down, &previous, &n);
        for (int k = 1; k <= 64; k++) {
            V3 p;
            heart_point(2.0 * M_PI * k / 64, down, &p, &n);
            girth += length(p - previous);
            previous = p;
        }
        const int tiles = (int)fmax(5.0, floor(girth / spacing + 0.5));
        const double stagger = (row % 2) ? 0.5 : 0.0;
        for (int t = 0; t < tiles; t++) {
            const double around = 2.0 * M_PI * (t + stagger) / tiles;
            V3 p, normal;
            heart_point(around, down, &p, &normal);
            // Across the tile: along the row and down towards the tip.
            V3 nextRow, unused;
            heart_point(around, down + 0.5 * M_PI / rows, &nextRow, &unused);
            V3 downhill = normalized(nextRow - p, {0, 0, -1});
            downhill = normalized(downhill - normal * dot(downhill, normal), {0, 0, -1});
            const V3 along = normalized(cross(normal, downhill), {1, 0, 0});
            // A tile reaches a little past its neighbours so they overlap,
            // lies flat at its upper edge and lifts off the body at its
            // lower edge like a fish's scale.
            const double reach = 0.62 * spacing;
            const V3 centre = p + normal * (0.012 + 0.25 * reach) + downhill * (0.25 * reach);
            const uint16_t hub = add_vertex(out, centre * scale, normal, 0.5, 0.5);
            uint16_t rim[rimPoints];
            for (int k = 0; k < rimPoints; k++) {
                const double a = 2.0 * M_PI * k / rimPoints;
                const double c = cos(a), s = sin(a);
                // s > 0 is the lower edge, which stands off the body.
                const double lift = 0.30 * reach * (s > 0.0 ? s : 0.0) - 0.20 * reach * (s < 0.0 ? -s : 0.0);
                const V3 offset = along * (c * reach) + downhill * (s * reach * 1.1);
                const V3 q = centre + offset + normal * lift;
                // Domed: the normal leans outward towards the rim so that
                // each tile catches light on its own.
                const V3 rimNormal = normalized(normal + normalized(offset, along) * 0.55, normal);
                rim[k] = add_vertex(out, q * scale, rimNormal, 0.5 + 0.5 * c, 0.5 + 0.5 * s);
            }
            for (int k = 0; k < rimPoints; k++)
                add_triangle(out, hub, rim[k], rim[(k + 1) % rimPoints]);
        }
    }
}
