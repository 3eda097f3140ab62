/*
 * Tests the Matrix4 helpers under the row-vector convention the transform helper encodes, out = p
 * * M, with m[row*4+col] and the translation in elements 12-14. Results are checked both element
 * by element and by pushing sample points through transform. Together the cases pin down the
 * operand order of matrix_multiply, the build order of a world matrix, the projection formulas,
 * and how matrix_inverse behaves on regular, singular and near-singular input.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include "scene/math3d.h"

namespace {

// p * M for the row vector (x, y, z, w).
void transform(const Matrix4& m, const float in[4], float out[4])
{
    // Column c of the result is the dot product of the row vector with column c of m.
    for (int c = 0; c < 4; c++)
        out[c] = in[0] * m.m[c] + in[1] * m.m[4 + c] + in[2] * m.m[8 + c] + in[3] * m.m[12 + c];
}

void expect_matrix_near(const Matrix4& m, const float expected[16], float tolerance, const char* what)
{
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(m.m[i], expected[i], tolerance) << what << " element (" << i / 4 << ", " << i % 4 << ")";
}

TEST(Math3d, QuaternionRotationMapsRowVectors)
{
    struct Case {
        const char* name;
        float q[4];
        float in[3];
        float out[3];
    } cases[] = {
        {"90 degrees about z", {0, 0, 0.7071068f, 0.7071068f}, {1, 0, 0}, {0, 1, 0}},
        {"90 degrees about z, y axis", {0, 0, 0.7071068f, 0.7071068f}, {0, 1, 0}, {-1, 0, 0}},
        {"90 degrees about x", {0.7071068f, 0, 0, 0.7071068f}, {0, 1, 0}, {0, 0, 1}},
        {"180 degrees about y", {0, 1, 0, 0}, {1, 2, 3}, {-1, 2, -3}},
        {"identity", {0, 0, 0, 1}, {4, 5, 6}, {4, 5, 6}},
        {"zero quaternion is the identity", {0, 0, 0, 0}, {4, 5, 6}, {4, 5, 6}},
        // Not normalised first: (0, 0, 1, 1) scales as well as turns.
        {"unnormalised", {0, 0, 1, 1}, {1, 0, 0}, {-1, 2, 0}},
    };
    for (const Case& c : cases) {
        Matrix4 m;
        EXPECT_EQ(matrix_rotation_quaternion(&m, c.q[0], c.q[1], c.q[2], c.q[3]), &m);
        float in[4] = {c.in[0], c.in[1], c.in[2], 1};
        float out[4];
        transform(m, in, out);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(out[k], c.out[k], 1e-6f) << c.name << " component " << k;
        EXPECT_FLOAT_EQ(out[3], 1.0f) << c.name;
    }
}

TEST(Math3d, QuaternionAboutZMatchesRotationZ)
{
    const float angles[] = {0.3f, -1.2f, 2.9f};
    for (float a : angles) {
        Matrix4 fromQuaternion, fromAngle;
        // A rotation by a about z is the quaternion (0, 0, sin(a/2), cos(a/2)), so both builders
        // must agree.
        matrix_rotation_quaternion(&fromQuaternion, 0, 0, sinf(a * 0.5f), cosf(a * 0.5f));
        matrix_rotation_z(&fromAngle, a);
        expect_matrix_near(fromQuaternion, fromAngle.m, 1e-6f, "rotation about z");
    }
    Matrix4 quarter;
    matrix_rotation_z(&quarter, 1.5707964f);
    const float expected[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    expect_matrix_near(quarter, expected, 1e-7f, "quarter turn");
}

TEST(Math3d, MultiplyPutsTheSecondOperandFirstAndMayAlias)
{
    Matrix4 m, t, s;
    matrix_identity(&m);
    matrix_translation(&t, 1, 2, 3);
    // matrix_multiply(out, a, b) yields b * a, and out may be the same object as either operand.
    EXPECT_EQ(matrix_multiply(&m, &m, &t), &m);
    EXPECT_EQ(memcmp(m.m, t.m, sizeof(m.m)), 0);

    // m = s * t: scale first, then translate.
    matrix_scaling(&s, 2, 3, 4);
    // Here a is m (which holds t) and b is s, so the result is s * t: a point is scaled, then
    // moved by an unscaled (1, 2, 3).
    matrix_multiply(&m, &m, &s);
    const float st[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1};
    expect_matrix_near(m, st, 0, "s * t");

    // With out aliasing b instead: out = b * a = t * s, translation scaled too.
    Matrix4 b;
    matrix_translation(&b, 1, 2, 3);
    // a is s and b is the translation, giving t * s, so the translation is scaled to (2, 6, 12).
    matrix_multiply(&b, &s, &b);
    const float ts[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 2, 6, 12, 1};
    expect_matrix_near(b, ts, 0, "t * s");
}

TEST(Math3d, WorldMatrixScalesThenRotatesThenTranslates)
{
    Matrix4 world, t, r, s;
    matrix_identity(&world);
    // Each step pre-multiplies onto world, so after three steps it holds s * r * t, and a row
    // vector meets the scale first.
    matrix_multiply(&world, &world, matrix_translation(&t, 10, 0, 0));
    matrix_multiply(&world, &world, matrix_rotation_quaternion(&r, 0, 0, 0.7071068f, 0.7071068f));
    matrix_multiply(&world, &world, matrix_scaling(&s, 2, 2, 2));
    float in[4] = {1, 0, 0, 1};
    float out[4];
    transform(world, in, out);
    // (1,0,0) -> scaled (2,0,0) -> turned (0,2,0) -> moved (10,2,0).
    EXPECT_NEAR(out[0], 10, 1e-5f);
    EXPECT_NEAR(out[1], 2, 1e-5f);
    EXPECT_NEAR(out[2], 0, 1e-5f);
    EXPECT_FLOAT_EQ(out[3], 1);
}

TEST(Math3d, SimpleConstructors)
{
    Matrix4 identity;
    for (int i = 0; i < 16; i++)
        identity.m[i] = 9.0f;
    EXPECT_EQ(matrix_identity(&identity), &identity);
    const float identityExpected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    expect_matrix_near(identity, identityExpected, 0, "identity");

    Matrix4 translation, scaling, t2, s2;
    matrix_translation(&translation, 4, 5, 6);
    matrix_scaling(&scaling, 2, 3, 4);
    matrix_translation_2d(&t2, 0.25f, -0.5f);
    matrix_scaling_2d(&s2, 2, 3);
    const float translationExpected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1};
    const float scalingExpected[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1};
    // The 2D translation sits in row 2, so it reaches a texture coordinate through its third
    // component, 1, not through w.
    const float t2Expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0.25f, -0.5f, 1, 0, 0, 0, 0, 1};
    const float s2Expected[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    expect_matrix_near(translation, translationExpected, 0, "translation");
    expect_matrix_near(scaling, scalingExpected, 0, "scaling");
    expect_matrix_near(t2, t2Expected, 0, "translation 2d");
    expect_matrix_near(s2, s2Expected, 0, "scaling 2d");

    // Texture coordinates enter as (s, t, 1, 0) and come out shifted.
    float st[4] = {0.5f, 0.5f, 1, 0};
    float out[4];
    transform(t2, st, out);
    EXPECT_FLOAT_EQ(out[0], 0.75f);
    EXPECT_FLOAT_EQ(out[1], 0.0f);
}

TEST(Math3d, PerspectiveFov)
{
    Matrix4 p;
    matrix_perspective_fov(&p, 90, 1, 1, 101);
    // The field of view is in degrees: 90 gives cot(45°) = 1 for both scales, zf/(zf-zn) = 101/100
    // = 1.01 and -zn*zf/(zf-zn) = -1.01.
    const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0};
    expect_matrix_near(p, expected, 1e-6f, "90 degrees");

    // Depth is 0 at zNear and 1 at zFar, w' = z, and the aspect narrows x.
    matrix_perspective_fov(&p, 60, 1.3333334f, 0.5f, 100);
    const float depths[][2] = {{0.5f, 0.0f}, {100, 1.0f}};
    for (const auto& d : depths) {
        float in[4] = {0, 0, d[0], 1};
        float out[4];
        transform(p, in, out);
        EXPECT_FLOAT_EQ(out[3], d[0]);
        EXPECT_NEAR(out[2] / out[3], d[1], 1e-6f);
    }
    // cot(30°) = 1.7320508 is the y scale; x is divided by the 4:3 aspect, which multiplies it by
    // 0.75.
    EXPECT_NEAR(p.m[5], 1.7320508f, 1e-5f);
    EXPECT_NEAR(p.m[0], 1.7320508f * 0.75f, 1e-5f);
}

TEST(Math3d, OrthoOffCenterMapsTheScreenToClipSpace)
{
    Matrix4 o;
    // Bottom 480 and top 0 flip y: 2/(0-480) gives -2/480, and -(t+b)/(t-b) = 1 sends screen y 0
    // to clip y +1.
    matrix_ortho_off_center(&o, 0, 640, 480, 0, 0, 1);
    const float expected[16] = {2.0f / 640, 0, 0, 0, 0, -2.0f / 480, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    expect_matrix_near(o, expected, 1e-7f, "screen");

    matrix_ortho_off_center(&o, -2, 6, -1, 3, 1, 5);
    const float corners[][6] = {
        // x, y, z  ->  clip x, y, z
        {-2, -1, 1, -1, -1, 0},
        {6, 3, 5, 1, 1, 1},
        {2, 1, 3, 0, 0, 0.5f},
    };
    for (const auto& c : corners) {
        float in[4] = {c[0], c[1], c[2], 1};
        float out[4];
        transform(o, in, out);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(out[k], c[3 + k], 1e-6f);
        EXPECT_FLOAT_EQ(out[3], 1);
    }
}

TEST(Math3d, InverseUndoesTheMatrix)
{
    Matrix4 world, t, r, s;
    matrix_identity(&world);
    matrix_multiply(&world, &world, matrix_translation(&t, 3, -7, 12));
    matrix_multiply(&world, &world, matrix_rotation_quaternion(&r, 0.1825742f, 0.3651484f, 0.5477226f, 0.7302967f));
    matrix_multiply(&world, &world, matrix_scaling(&s, 2, 0.5f, 3));
    // A matrix with a non-trivial last column, so the inverse cannot rely on an affine shortcut.
    Matrix4 general = {{2, 1, 0, 3, -1, 4, 2, 0, 0.5f, 0, 3, 1, 1, 2, -2, 5}};
    Matrix4 perspective;
    matrix_perspective_fov(&perspective, 45, 1.3333334f, 0.1f, 500);

    const Matrix4* cases[] = {&world, &general, &perspective};
    for (const Matrix4* m : cases) {
        Matrix4 inverse, product;
        ASSERT_EQ(matrix_inverse(&inverse, m), &inverse);
        matrix_multiply(&product, m, &inverse);
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        expect_matrix_near(product, identity, 2e-5f, "inverse * m");
        matrix_multiply(&product, &inverse, m);
        expect_matrix_near(product, identity, 2e-5f, "m * inverse");
    }

    // The inverse of a translation is the opposite translation, exactly.
    Matrix4 inverse;
    matrix_inverse(&inverse, &t);
    const float back[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -3, 7, -12, 1};
    expect_matrix_near(inverse, back, 0, "translation");
}

TEST(Math3d, SingularInverseLeavesOutAlone)
{
    Matrix4 flat, out;
    matrix_scaling(&flat, 1, 0, 1);
    Matrix4 sentinel;
    for (int i = 0; i < 16; i++)
        sentinel.m[i] = (float)i;
    out = sentinel;
    // A singular matrix yields nullptr and leaves out untouched, which the sentinel values prove.
    EXPECT_EQ(matrix_inverse(&out, &flat), nullptr);
    EXPECT_EQ(memcmp(out.m, sentinel.m, sizeof(out.m)), 0);
    // Nearly singular: the determinant 1e-39 is not zero, but its inverse
    // would hold infinities.
    Matrix4 tiny;
    matrix_scaling(&tiny, 1e-13f, 1e-13f, 1e-13f);
    EXPECT_EQ(matrix_inverse(&out, &tiny), nullptr);
    EXPECT_EQ(memcmp(out.m, sentinel.m, sizeof(out.m)), 0);
    // Small but well within range still inverts.
    matrix_scaling(&tiny, 1e-4f, 1e-4f, 1e-4f);
    ASSERT_EQ(matrix_inverse(&out, &tiny), &out);
    // The determinant 1e-12 is comfortably representable, and the inverse scale is 1/1e-4 = 1e4.
    EXPECT_FLOAT_EQ(out.m[0], 1e4f);
}

TEST(Math3d, RowsReadAndWrite)
{
    Matrix4 m;
    matrix_translation(&m, 7, 8, 9);
    Vector3 v;
    // Row 3 of a translation matrix is the translation itself.
    EXPECT_EQ(matrix_get_row(&v, &m, 3), &v);
    EXPECT_EQ(v.x, 7);
    EXPECT_EQ(v.y, 8);
    EXPECT_EQ(v.z, 9);

    for (int i = 0; i < 16; i++)
        m.m[i] = 100.0f + (float)i;
    // Only the first three elements of row 1 are written; element 7 keeps its 107.
    matrix_set_row(&m, 1, -1, -2, -3);
    const float expected[16] = {100, 101, 102, 103, -1, -2, -3, 107, 108, 109, 110, 111, 112, 113, 114, 115};
    expect_matrix_near(m, expected, 0, "set row 1");
}

}  // namespace
