#include "scene/scene_update.h"

#include <math.h>

float scene_loop_time(const Scene* scene, float time)
{
    const float length = scene->loopEnd - scene->loopStart;
    // fmod by zero has no answer; an empty loop holds its only moment.
    if (length == 0.0f)
        return scene->loopStart;
    return (float)(scene->loopStart + fmod((double)time, (double)length));
}

void scene_update(Scene* scene, float time)
{
    if (!scene)
        return;
    const float t = scene_loop_time(scene, time);
    for (uint32_t j = 0; j < scene->trackCount; j++)
        track_eval(scene->tracks[j], t);
    for (uint32_t m = 0; m < scene->meshCount; m++)
        mesh_update_world(scene->meshes[m]);
}

// M = S * R' * T, R' being R with row 1 = old row 2 and row 2 = -old row 1.
static Matrix4 camera_transform(const Vector3& position, const Quaternion& rotation, const Vector3& scale,
                                bool withRotation)
{
    Matrix4 t, r, s, m;
    matrix_translation(&t, position.x, position.y, position.z);
    matrix_rotation_quaternion(&r, rotation.x, rotation.y, rotation.z, rotation.w);
    if (!withRotation)
        matrix_identity(&r);
    Vector3 a, b;
    matrix_get_row(&a, &r, 2);
    matrix_get_row(&b, &r, 1);
    matrix_set_row(&r, 1, a.x, a.y, a.z);
    matrix_set_row(&r, 2, -b.x, -b.y, -b.z);
    matrix_scaling(&s, scale.x, scale.y, scale.z);
    matrix_identity(&m);
    matrix_multiply(&m, &m, &t);
    matrix_multiply(&m, &m, &r);
    matrix_multiply(&m, &m, &s);
    return m;
}

Matrix4 camera_view_matrix(const SceneCamera* camera)
{
    const Vector3 unit = {1.0f, 1.0f, 1.0f};
    Matrix4 view;
    matrix_identity(&view);
    Matrix4 m = camera_transform(camera->position, camera->rotation, camera->scale, true);
    if (matrix_inverse(&view, &m))
        return view;
    m = camera_transform(camera->position, camera->rotation, unit, true);
    if (matrix_inverse(&view, &m))
        return view;
    // Only the axis swap and the position are left; that inverts unless the
    // position is not finite, and then the view stays the identity.
    m = camera_transform(camera->position, camera->rotation, unit, false);
    matrix_inverse(&view, &m);
    return view;
}
