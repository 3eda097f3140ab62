#include "tools/content/content_camera.h"

#include <math.h>

static void cross(const double a[3], const double b[3], double out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

static int normalize(double v[3])
{
    const double length = sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length < 1e-12)
        return 0;
    for (int i = 0; i < 3; i++)
        v[i] /= length;
    return 1;
}

// Quaternion of a rotation matrix whose rows are the images of the x, y and z
// axes (row vectors: p' = p * m), in the layout the renderer turns back into
// a matrix.
static void quaternion_from_rows(const double m[3][3], double q[4])
{
    const double trace = m[0][0] + m[1][1] + m[2][2];
    if (trace > 0.0) {
        const double s = 2.0 * sqrt(1.0 + trace);
        q[3] = 0.25 * s;
        q[0] = (m[1][2] - m[2][1]) / s;
        q[1] = (m[2][0] - m[0][2]) / s;
        q[2] = (m[0][1] - m[1][0]) / s;
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        const double s = 2.0 * sqrt(1.0 + m[0][0] - m[1][1] - m[2][2]);
        q[0] = 0.25 * s;
        q[3] = (m[1][2] - m[2][1]) / s;
        q[1] = (m[0][1] + m[1][0]) / s;
        q[2] = (m[2][0] + m[0][2]) / s;
    } else if (m[1][1] > m[2][2]) {
        const double s = 2.0 * sqrt(1.0 - m[0][0] + m[1][1] - m[2][2]);
        q[1] = 0.25 * s;
        q[3] = (m[2][0] - m[0][2]) / s;
        q[0] = (m[0][1] + m[1][0]) / s;
        q[2] = (m[1][2] + m[2][1]) / s;
    } else {
        const double s = 2.0 * sqrt(1.0 - m[0][0] - m[1][1] + m[2][2]);
        q[2] = 0.25 * s;
        q[3] = (m[0][1] - m[1][0]) / s;
        q[0] = (m[2][0] + m[0][2]) / s;
        q[1] = (m[1][2] + m[2][1]) / s;
    }
    // One sign for every key, so neighbouring keys of a track stay close.
    if (q[3] < 0.0) {
        for (int i = 0; i < 4; i++)
            q[i] = -q[i];
    }
}

int content_look_at(const double eye[3], const double target[3], const double up[3], float out[4])
{
    double forward[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    if (!normalize(forward))
        return 0;
    // Left-handed view space: right = up x forward, and the true up completes it.
    double right[3];
    cross(up, forward, right);
    if (!normalize(right))
        return 0;
    double trueUp[3];
    cross(forward, right, trueUp);
    // The camera's own x is right, its own -y is forward and its own z is up.
    const double rows[3][3] = {
        {right[0], right[1], right[2]},
        {-forward[0], -forward[1], -forward[2]},
        {trueUp[0], trueUp[1], trueUp[2]},
    };
    double q[4];
    quaternion_from_rows(rows, q);
    for (int i = 0; i < 4; i++)
        out[i] = (float)q[i];
    return 1;
}

void content_axis_angle(const double axis[3], double angle, double out[4])
{
    const double s = sin(0.5 * angle);
    out[0] = axis[0] * s;
    out[1] = axis[1] * s;
    out[2] = axis[2] * s;
    out[3] = cos(0.5 * angle);
}

void content_quaternion_multiply(const double a[4], const double b[4], double out[4])
{
    // Hamilton product a * b with w the scalar part.
    const double x = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
    const double y = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
    const double z = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
    const double w = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
}
