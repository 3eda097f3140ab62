// Camera orientation for the show's scenes. A scene camera looks along its
// own -y axis with its own +z up (the renderer swaps the axes of the camera's
// rotation before inverting it into the view), so every camera rotation the
// generator writes comes from this one helper.
#pragma once

// The rotation (quaternion x, y, z, w, w >= 0) of a camera at eye that looks
// at target with up as near to its screen's up as the view direction allows.
// 0 when eye and target coincide or up is parallel to the view direction
// (out is left alone); 1 otherwise.
int content_look_at(const double eye[3], const double target[3], const double up[3], float out[4]);

// The rotation by angle radians about a unit axis, as a quaternion x, y, z, w.
void content_axis_angle(const double axis[3], double angle, double out[4]);

// a * b: the rotation b followed by a (for row-vector matrices built from the
// quaternions, matrix(b) * matrix(a)).
void content_quaternion_multiply(const double a[4], const double b[4], double out[4]);
