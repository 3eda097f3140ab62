/*
 * Keyframe tracks. track_create allocates the record and a zeroed key array, track_set_key fills
 * slots one by one, and track_free releases both. track_eval searches for the key pair whose times
 * bracket the time, turns the position between them into a fraction from 0 to 1, and writes a lerp
 * or slerp of their values into the target floats. The bracket search relies on keys being in
 * ascending time.
 */
#include "scene/track.h"

#include <stdlib.h>
#include <string.h>

#include "scene/math3d.h"

static_assert(sizeof(TrackKey) == 11 * 4, "a key is eleven words, as in the scene file");

Track* track_create(uint32_t type, int32_t keyCount, float* target)
{
    if (keyCount < 0)
        return nullptr;
    Track* track = (Track*)malloc(sizeof(Track));
    if (!track)
        return nullptr;
    track->type = type;
    track->keyCount = keyCount;
    track->target = target;
    track->keys = nullptr;
    if (keyCount > 0) {
        // calloc zeroes the keys, so a slot never set reads as time 0 with all values 0.
        track->keys = (TrackKey*)calloc((size_t)keyCount, sizeof(TrackKey));
        if (!track->keys) {
            free(track);
            return nullptr;
        }
    }
    return track;
}

void track_set_key(Track* track, int32_t index, const TrackKey* key)
{
    if (!track || !key || index < 0 || index >= track->keyCount)
        return;
    memcpy(&track->keys[index], key, sizeof(TrackKey));
}

static void track_lerp(float* out, const float* a, const float* b, int count, float s)
{
    for (int c = 0; c < count; c++)
        out[c] = a[c] + s * (b[c] - a[c]);
}

static void track_slerp(float* out, const float* a, const float* b, float s)
{
    Quaternion q1 = {a[0], a[1], a[2], a[3]};
    Quaternion q2 = {b[0], b[1], b[2], b[3]};
    Quaternion result;
    quaternion_slerp(&result, &q1, &q2, s);
    out[0] = result.x;
    out[1] = result.y;
    out[2] = result.z;
    out[3] = result.w;
}

void track_eval(const Track* track, float time)
{
    if (!track || !track->target || track->keyCount <= 0)
        return;

    // The first pair (i-1, i) that brackets time; the last candidate wraps to
    // the first key, and when nothing brackets, (last, first) is used.
    const TrackKey* a = &track->keys[track->keyCount - 1];
    const TrackKey* b = &track->keys[0];
    // i = keyCount tests the wrapped pair (last, first). With ascending keys its times fall, so it
    // never brackets. Example with keys at 0, 1, 2: time 1.5 picks (1, 2) with s = 0.5. Time 2.5
    // falls through to (last, first): d = -2 and s = -0.25, clamped to 0, giving the last key.
    // Time -1 gives s = 1.5, clamped to 1, giving the first key.
    for (int32_t i = 1; i <= track->keyCount; i++) {
        const TrackKey* from = &track->keys[i - 1];
        const TrackKey* to = &track->keys[i % track->keyCount];
        if (from->time <= time && time < to->time) {
            a = from;
            b = to;
            break;
        }
    }

    float d = b->time - a->time;
    // A single key makes a and b the same key, so d = 0; s is then only clamped, and lerping a
    // value with itself yields that key.
    float s = d != 0.0f ? (time - a->time) / d : time;
    if (s < 0.0f)
        s = 0.0f;
    if (s > 1.0f)
        s = 1.0f;

    float* target = track->target;
    switch (track->type) {
    case TRACK_SCALAR:
        track_lerp(target, a->values, b->values, 1, s);
        break;
    case TRACK_VECTOR:
        track_lerp(target, a->values, b->values, 3, s);
        break;
    case TRACK_ROTATION:
        track_slerp(target, a->values, b->values, s);
        break;
    case TRACK_POSITION_ROTATION:
        track_lerp(target, a->values, b->values, 3, s);
        // The rotation's four floats follow the three position floats, both in the key and in the
        // target.
        track_slerp(target + 3, a->values + 3, b->values + 3, s);
        break;
    default:
        break;
    }
}

void track_free(Track* track)
{
    if (!track)
        return;
    free(track->keys);
    free(track);
}
