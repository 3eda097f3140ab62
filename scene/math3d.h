// Vectors, quaternions and 4x4 matrices in the fixed-function pipeline's
// conventions: row vectors, row-major matrices (element (r, c) is m[4r + c]),
// translation in row 3, left-handed projection. A point p maps to p * M, and
// a product A * B applies A first.
//
// Every routine writes into storage the caller passes and returns it, so calls
// chain. matrix_multiply(out, a, b) forms b * a: the second operand goes on the
// left, and out may alias either operand. A world matrix from position, rotation
// and scale is built as
//   matrix_identity(&w);
//   matrix_multiply(&w, &w, matrix_translation(&t, px, py, pz));
//   matrix_multiply(&w, &w, matrix_rotation_quaternion(&r, qx, qy, qz, qw));
//   matrix_multiply(&w, &w, matrix_scaling(&s, sx, sy, sz));   // w = S * R * T
#ifndef PLENIVAR_SCENE_MATH3D_H
#define PLENIVAR_SCENE_MATH3D_H

struct Vector3 {
    float x, y, z;
};

// w is the scalar part. Quaternions are never normalised by these routines.
struct Quaternion {
    float x, y, z, w;
};

// Handed to the graphics device as a float[16].
struct Matrix4 {
    float m[16];
};

Matrix4* matrix_identity(Matrix4* out);
// The rotation of (x, y, z, w) as given, not normalised first: a zero
// quaternion gives the identity.
Matrix4* matrix_rotation_quaternion(Matrix4* out, float x, float y, float z, float w);
Matrix4* matrix_translation(Matrix4* out, float x, float y, float z);
Matrix4* matrix_scaling(Matrix4* out, float sx, float sy, float sz);
Matrix4* matrix_rotation_z(Matrix4* out, float angle);
// Texture-coordinate transforms: two-component coordinates enter as (s, t, 1),
// so the translation sits in row 2.
Matrix4* matrix_translation_2d(Matrix4* out, float u, float v);
Matrix4* matrix_scaling_2d(Matrix4* out, float sx, float sy);
// Left-handed: depth runs 0 at zNear to 1 at zFar, w' = z. The field of view
// is vertical and in degrees.
Matrix4* matrix_perspective_fov(Matrix4* out, float fovDegrees, float aspect, float zNear, float zFar);
// Left-handed orthographic projection of the box left..right, bottom..top,
// zNear..zFar onto x, y in -1..1 and depth 0..1.
Matrix4* matrix_ortho_off_center(Matrix4* out, float left, float right, float bottom, float top,
                                 float zNear, float zFar);
// The general inverse. A singular matrix, or one so nearly singular that its
// inverse does not fit in floats, returns null and leaves out as it was.
Matrix4* matrix_inverse(Matrix4* out, const Matrix4* m);

Vector3* matrix_get_row(Vector3* out, const Matrix4* m, int row);
// Writes the first three elements of the row; the fourth keeps its value.
void matrix_set_row(Matrix4* m, int row, float x, float y, float z);
// out = b * a.
Matrix4* matrix_multiply(Matrix4* out, const Matrix4* a, const Matrix4* b);

// Spherical interpolation along the shorter arc (q2 is negated when the dot
// product is negative); coinciding rotations blend linearly. Not normalised.
Quaternion* quaternion_slerp(Quaternion* out, const Quaternion* q1, const Quaternion* q2, float s);

#endif
