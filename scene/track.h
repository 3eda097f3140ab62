// Keyframe tracks: a list of timed keys that, evaluated at a time, writes the
// interpolated value straight into the float fields of a scene object.
//
//   Track* t = track_create(TRACK_SCALAR, 3, &camera->fov);
//   track_set_key(t, 0, &key0); ...            // each key once
//   track_eval(t, time);                         // any number of times
//   track_free(t);
//
// Keys are expected in ascending time. Before the first key the value is the
// first key's, at or after the last key it is the last key's; nothing loops
// here, the caller maps time into the loop.
#ifndef PLENIVAR_SCENE_TRACK_H
#define PLENIVAR_SCENE_TRACK_H

#include <stdint.h>

enum TrackType : uint32_t {
    TRACK_SCALAR = 1,             // 1 float
    TRACK_VECTOR = 2,             // 3 floats
    TRACK_ROTATION = 3,           // 4 floats: quaternion x, y, z, w
    TRACK_POSITION_ROTATION = 5,  // 3 floats position, then 4 floats rotation
};

// Eleven 32-bit words as stored in scene files. values[0] .. values[9] are the
// value words 1 to 10; a type reads only the first 1, 3, 4 or 7 of them.
struct TrackKey {
    float time;
    float values[10];
};

struct Track {
    uint32_t type;     // a TrackType; any other value makes the track inert
    int32_t keyCount;
    TrackKey* keys;
    // The first float field written; for TRACK_POSITION_ROTATION the position
    // immediately followed by the rotation. Null: evaluation writes nothing.
    float* target;
};

// Keys are left unfilled. Null when the key storage can't be had (or the
// count is negative).
Track* track_create(uint32_t type, int32_t keyCount, float* target);
// Copies all eleven words into slot index; ignores a null track or an index
// outside 0 .. keyCount - 1.
void track_set_key(Track* track, int32_t index, const TrackKey* key);
// A track without a target or without keys writes nothing.
void track_eval(const Track* track, float time);
void track_free(Track* track);

#endif
