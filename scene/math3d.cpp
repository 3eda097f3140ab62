/*
 * Builds and combines 4x4 row-major float matrices for points transformed as row vectors, plus
 * quaternion interpolation. Each builder starts from matrix_zero or matrix_identity and then
 * writes only the elements that differ, either through matrix_at or as flat indices into m.
 * Results go into caller storage and are returned so calls nest. matrix_multiply and
 * matrix_inverse compute into a local array and copy it at the end, so out may share storage with
 * an input, and matrix_inverse leaves out untouched when it fails.
 */
#include "scene/math3d.h"

#include <math.h>
#include <string.h>

// pi / 180 as the single-precision constant the projection has always used.
static const float kDegreesToRadians = 0.017453292f;

// Element (row, column) sits at row*4 + column; row and column must be 0 to 3.
static float* matrix_at(Matrix4* m, int row, int column)
{
    return &m->m[row * 4 + column];
}

static Matrix4* matrix_zero(Matrix4* out)
{
    memset(out->m, 0, sizeof(out->m));
    return out;
}

Matrix4* matrix_identity(Matrix4* out)
{
    matrix_zero(out);
    out->m[0] = out->m[5] = out->m[10] = out->m[15] = 1.0f;
    return out;
}

Matrix4* matrix_rotation_quaternion(Matrix4* out, float x, float y, float z, float w)
{
    // The doubled components fold the formula's factor of two into one multiply each. A quarter
    // turn about z, (0, 0, 0.7071, 0.7071), gives z2 = 1.4142, so (0,0) = 1 - 1 = 0, (0,1) = 1 and
    // (1,0) = -1, the same matrix matrix_rotation_z builds for pi/2.
    float x2 = x + x;
    float y2 = y + y;
    float z2 = z + z;
    // Starting from identity keeps row 3 and column 3 at (0,0,0,1); only the 3x3 block is written
    // below.
    matrix_identity(out);
    *matrix_at(out, 0, 0) = 1.0f - y * y2 - z * z2;
    *matrix_at(out, 0, 1) = x * y2 + w * z2;
    *matrix_at(out, 0, 2) = x * z2 - w * y2;
    *matrix_at(out, 1, 0) = x * y2 - w * z2;
    *matrix_at(out, 1, 1) = 1.0f - x * x2 - z * z2;
    *matrix_at(out, 1, 2) = y * z2 + w * x2;
    *matrix_at(out, 2, 0) = x * z2 + w * y2;
    *matrix_at(out, 2, 1) = y * z2 - w * x2;
    *matrix_at(out, 2, 2) = 1.0f - x * x2 - y * y2;
    return out;
}

Matrix4* matrix_translation(Matrix4* out, float x, float y, float z)
{
    matrix_identity(out);
    // The translation goes in row 3 because row vectors carry w = 1 in their fourth element.
    matrix_set_row(out, 3, x, y, z);
    return out;
}

Matrix4* matrix_scaling(Matrix4* out, float sx, float sy, float sz)
{
    matrix_zero(out);
    out->m[0] = sx;
    out->m[5] = sy;
    out->m[10] = sz;
    out->m[15] = 1.0f;
    return out;
}

Matrix4* matrix_rotation_z(Matrix4* out, float angle)
{
    // With s in element (0,1), the x axis (1,0,0) maps to (c, s, 0), so pi/2 lands it on the y
    // axis; the angle is in radians, unlike the projection's degrees.
    float c = (float)cos(angle);
    float s = (float)sin(angle);
    matrix_identity(out);
    *matrix_at(out, 0, 0) = c;
    *matrix_at(out, 0, 1) = s;
    *matrix_at(out, 1, 0) = -s;
    *matrix_at(out, 1, 1) = c;
    return out;
}

Matrix4* matrix_translation_2d(Matrix4* out, float u, float v)
{
    // For example, u = 0.5 moves a coordinate (s, t, 1) to (s + 0.5, t, 1).
    matrix_identity(out);
    *matrix_at(out, 2, 0) = u;
    *matrix_at(out, 2, 1) = v;
    return out;
}

Matrix4* matrix_scaling_2d(Matrix4* out, float sx, float sy)
{
    return matrix_scaling(out, sx, sy, 1.0f);
}

Matrix4* matrix_perspective_fov(Matrix4* out, float fovDegrees, float aspect, float zNear, float zFar)
{
    // h is the cotangent of half the field of view, so 90 degrees gives tan 45 = 1 and h = 1. q
    // makes (z*q - q*zNear) / z equal 0 at zNear and 1 at zFar; zNear 1 and zFar 101 give q =
    // 1.01. zNear must differ from zFar.
    float h = 1.0f / (float)tan(fovDegrees * kDegreesToRadians * 0.5f);
    float q = zFar / (zFar - zNear);
    matrix_zero(out);
    *matrix_at(out, 0, 0) = (1.0f / aspect) * h;
    *matrix_at(out, 1, 1) = h;
    *matrix_at(out, 2, 2) = q;
    *matrix_at(out, 2, 3) = 1.0f;
    *matrix_at(out, 3, 2) = -q * zNear;
    return out;
}

Matrix4* matrix_ortho_off_center(Matrix4* out, float left, float right, float bottom, float top,
                                 float zNear, float zFar)
{
    // Each axis maps its range linearly. For left 0 and right 640 the scale is 2/640 and the
    // offset (0+640)/(0-640) = -1, so x = 0 gives -1 and x = 640 gives 1. Depth scales by
    // 1/(zFar-zNear) with offset zNear/(zNear-zFar), giving 0 at zNear.
    matrix_identity(out);
    *matrix_at(out, 0, 0) = 2.0f / (right - left);
    *matrix_at(out, 1, 1) = 2.0f / (top - bottom);
    *matrix_at(out, 2, 2) = 1.0f / (zFar - zNear);
    *matrix_at(out, 3, 0) = (left + right) / (left - right);
    *matrix_at(out, 3, 1) = (top + bottom) / (bottom - top);
    *matrix_at(out, 3, 2) = zNear / (zNear - zFar);
    return out;
}

// Cofactor expansion through the 2x2 minors of the top and bottom row pairs.
Matrix4* matrix_inverse(Matrix4* out, const Matrix4* m)
{
    const float* a = m->m;
    // s0..s5 are the six 2x2 minors of rows 0 and 1, and c0..c5 those of rows 2 and 3; the
    // determinant pairs each minor with its complementary one.
    float s0 = a[0] * a[5] - a[4] * a[1];
    float s1 = a[0] * a[6] - a[4] * a[2];
    float s2 = a[0] * a[7] - a[4] * a[3];
    float s3 = a[1] * a[6] - a[5] * a[2];
    float s4 = a[1] * a[7] - a[5] * a[3];
    float s5 = a[2] * a[7] - a[6] * a[3];
    float c5 = a[10] * a[15] - a[14] * a[11];
    float c4 = a[9] * a[15] - a[13] * a[11];
    float c3 = a[9] * a[14] - a[13] * a[10];
    float c2 = a[8] * a[15] - a[12] * a[11];
    float c1 = a[8] * a[14] - a[12] * a[10];
    float c0 = a[8] * a[13] - a[12] * a[9];
    float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    // Returning here leaves out unwritten, as does the finiteness check after the cofactors.
    if (det == 0.0f || !isfinite(det))
        return nullptr;
    float k = 1.0f / det;
    float r[16];
    r[0] = (a[5] * c5 - a[6] * c4 + a[7] * c3) * k;
    r[1] = (-a[1] * c5 + a[2] * c4 - a[3] * c3) * k;
    r[2] = (a[13] * s5 - a[14] * s4 + a[15] * s3) * k;
    r[3] = (-a[9] * s5 + a[10] * s4 - a[11] * s3) * k;
    r[4] = (-a[4] * c5 + a[6] * c2 - a[7] * c1) * k;
    r[5] = (a[0] * c5 - a[2] * c2 + a[3] * c1) * k;
    r[6] = (-a[12] * s5 + a[14] * s2 - a[15] * s1) * k;
    r[7] = (a[8] * s5 - a[10] * s2 + a[11] * s1) * k;
    r[8] = (a[4] * c4 - a[5] * c2 + a[7] * c0) * k;
    r[9] = (-a[0] * c4 + a[1] * c2 - a[3] * c0) * k;
    r[10] = (a[12] * s4 - a[13] * s2 + a[15] * s0) * k;
    r[11] = (-a[8] * s4 + a[9] * s2 - a[11] * s0) * k;
    r[12] = (-a[4] * c3 + a[5] * c1 - a[6] * c0) * k;
    r[13] = (a[0] * c3 - a[1] * c1 + a[2] * c0) * k;
    r[14] = (-a[12] * s3 + a[13] * s1 - a[14] * s0) * k;
    r[15] = (a[8] * s3 - a[9] * s1 + a[10] * s0) * k;
    // A determinant so close to zero that its reciprocal or the cofactors
    // overflow (a scale of 1e-13 gives 1e-39) is as singular as zero is.
    for (float v : r)
        if (!isfinite(v))
            return nullptr;
    // The copy comes last, after every element has passed the check.
    memcpy(out->m, r, sizeof(r));
    return out;
}

Vector3* matrix_get_row(Vector3* out, const Matrix4* m, int row)
{
    out->x = m->m[row * 4 + 0];
    out->y = m->m[row * 4 + 1];
    out->z = m->m[row * 4 + 2];
    return out;
}

void matrix_set_row(Matrix4* m, int row, float x, float y, float z)
{
    *matrix_at(m, row, 0) = x;
    *matrix_at(m, row, 1) = y;
    *matrix_at(m, row, 2) = z;
}

Matrix4* matrix_multiply(Matrix4* out, const Matrix4* a, const Matrix4* b)
{
    // Built aside so that out may be a or b.
    float product[16];
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            float sum = 0.0f;
            for (int k = 0; k < 4; k++)
                sum += b->m[i * 4 + k] * a->m[k * 4 + j];
            product[i * 4 + j] = sum;
        }
    memcpy(out->m, product, sizeof(product));
    return out;
}

Quaternion* quaternion_slerp(Quaternion* out, const Quaternion* q1, const Quaternion* q2, float s)
{
    Quaternion to = *q2;
    float dot = q1->x * to.x + q1->y * to.y + q1->z * to.z + q1->w * to.w;
    // q and -q give the same rotation; flipping q2 when the dot is negative takes the shorter arc.
    if (dot < 0.0f) {
        dot = -dot;
        to.x = -to.x;
        to.y = -to.y;
        to.z = -to.z;
        to.w = -to.w;
    }
    // Rounding can push the dot of two equal unit quaternions just past 1,
    // where the arc cosine has no value.
    if (dot > 1.0f)
        dot = 1.0f;
    float theta = (float)acos(dot);
    float sinTheta = (float)sin(theta);
    float wa, wb;
    // sinTheta is zero when the clamped dot is exactly 1 and theta is 0; the weights then fall
    // back to 1 - s and s, the limit of the sine ratios.
    if (sinTheta != 0.0f) {
        float k = 1.0f / sinTheta;
        wa = (float)sin((1.0f - s) * theta) * k;
        wb = (float)sin(s * theta) * k;
    } else {
        wa = 1.0f - s;
        wb = s;
    }
    Quaternion result;
    result.x = wa * q1->x + wb * to.x;
    result.y = wa * q1->y + wb * to.y;
    result.z = wa * q1->z + wb * to.z;
    result.w = wa * q1->w + wb * to.w;
    *out = result;
    return out;
}
