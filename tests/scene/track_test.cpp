/*
 * Exercises the keyframe track API directly. track_create sizes a track for a type, a key count
 * and a target float array, track_set_key fills each key by index, and track_eval writes the
 * interpolated value for a time into the target. The type sets how many floats are written: one
 * for scalars, three for vectors, four for rotations and seven for position plus rotation.
 * Rotations blend by spherical interpolation. Targets carry a -99 guard word just past that width
 * so any wider write shows, and keys are built zeroed so their unused value words are fixed.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <initializer_list>
#include <vector>

#include "scene/track.h"

namespace {

TrackKey key(float time, std::initializer_list<float> values)
{
    TrackKey k;
    // Zeroing first keeps unused value words and any padding at 0, so keys compare byte for byte
    // with memcmp.
    memset(&k, 0, sizeof(k));
    k.time = time;
    int i = 0;
    // Callers pass at most ten values, the most any key here uses.
    for (float v : values)
        k.values[i++] = v;
    return k;
}

Track* make_track(uint32_t type, float* target, const std::vector<TrackKey>& keys)
{
    // The key count and the target are fixed at creation, and the keys are then set by index from
    // 0 to count - 1 in the vector's order.
    Track* track = track_create(type, (int32_t)keys.size(), target);
    for (size_t i = 0; i < keys.size(); i++)
        track_set_key(track, (int32_t)i, &keys[i]);
    return track;
}

TEST(Track, ScalarSegmentsAndClamping)
{
    float target[2] = {0, -99};
    // Keys are 10 at time 0, 20 at time 1 and 40 at time 2. t = 1.75 lies three quarters into the
    // second segment: 20 + 0.75 * 20 = 35. Times before 0 or after 2 hold the end values.
    Track* track = make_track(TRACK_SCALAR, target, {key(0, {10}), key(1, {20}), key(2, {40})});
    ASSERT_NE(track, nullptr);
    const float cases[][2] = {
        {0.5f, 15}, {1, 20}, {1.5f, 30}, {2, 40}, {5, 40}, {-1, 10}, {0, 10}, {1.75f, 35},
    };
    for (const auto& c : cases) {
        // Reset on each round so that a case which writes nothing cannot pass on the previous
        // case's value.
        target[0] = -1;
        track_eval(track, c[0]);
        EXPECT_FLOAT_EQ(target[0], c[1]) << "t = " << c[0];
        EXPECT_EQ(target[1], -99) << "a scalar writes one float";
    }
    track_free(track);
}

TEST(Track, SingleKeyHoldsEverywhere)
{
    float scalar = 0;
    float vector[3] = {0, 0, 0};
    // A single key has no segment to interpolate, so every time, before, at or after it, takes its
    // values.
    Track* s = make_track(TRACK_SCALAR, &scalar, {key(3, {7})});
    Track* v = make_track(TRACK_VECTOR, vector, {key(3, {1, 2, 3})});
    const float times[] = {-10, 0, 0.4f, 3, 3.5f, 100};
    for (float t : times) {
        scalar = 0;
        vector[0] = vector[1] = vector[2] = 0;
        track_eval(s, t);
        track_eval(v, t);
        EXPECT_FLOAT_EQ(scalar, 7) << t;
        EXPECT_FLOAT_EQ(vector[0], 1) << t;
        EXPECT_FLOAT_EQ(vector[1], 2) << t;
        EXPECT_FLOAT_EQ(vector[2], 3) << t;
    }
    track_free(s);
    track_free(v);
}

TEST(Track, VectorInterpolatesPerComponent)
{
    float target[4] = {0, 0, 0, -99};
    Track* track = make_track(TRACK_VECTOR, target, {key(2, {0, 10, -4}), key(6, {8, 10, 4})});
    // t = 3 is a quarter of the way from 2 to 6: x = 0 + 0.25 * 8 = 2, z = -4 + 0.25 * 8 = -2, and
    // y stays 10.
    track_eval(track, 3);
    EXPECT_FLOAT_EQ(target[0], 2);
    EXPECT_FLOAT_EQ(target[1], 10);
    EXPECT_FLOAT_EQ(target[2], -2);
    // A vector track writes three floats, so the fourth word keeps its guard.
    EXPECT_EQ(target[3], -99);
    track_free(track);
}

TEST(Track, KeysOutOfOrderUseTheWrappingPair)
{
    // The first key's time is greater than the last's: between them the
    // (last, first) pair applies and blends from the last key to the first.
    float target = 0;
    Track* track = make_track(TRACK_SCALAR, &target, {key(5, {100}), key(1, {0})});
    track_eval(track, 3);
    // (3 - 1) / (5 - 1) = 0.5 of the way from 0, the last key, to 100, the first key.
    EXPECT_FLOAT_EQ(target, 50);
    track_free(track);
}

TEST(Track, EqualKeyTimes)
{
    struct Case {
        const char* name;
        std::vector<TrackKey> keys;
        float t;
        float expected;
    } cases[] = {
        // A step: at the shared time the later segment starts (the search needs
        // t strictly before the segment's end).
        {"step at 1", {key(0, {10}), key(1, {20}), key(1, {50}), key(2, {60})}, 1, 50},
        {"just before the step", {key(0, {10}), key(1, {20}), key(1, {50}), key(2, {60})}, 0.5f, 15},
        // Nothing brackets t, and the fallback pair (last, first) has no length:
        // the factor is t itself, clamped to 0..1.
        {"no length, t inside 0..1", {key(1, {10}), key(1, {20})}, 0.25f, 17.5f},
        {"no length, t below 0", {key(1, {10}), key(1, {20})}, -1, 20},
        {"no length, t above 1", {key(1, {10}), key(1, {20})}, 3, 10},
    };
    for (const Case& c : cases) {
        float target = 0;
        Track* track = make_track(TRACK_SCALAR, &target, c.keys);
        // In the step case, t = 1 equals the end of the 0..1 segment, so the next segment (1, 50)
        // to (2, 60) applies at factor 0 and gives 50. At t = 0.5 the first segment gives 15.
        track_eval(track, c.t);
        EXPECT_FLOAT_EQ(target, c.expected) << c.name;
        track_free(track);
    }
}

struct RotationCase {
    const char* name;
    float a[4];
    float b[4];
    float t;
    float expected[4];
};

TEST(Track, RotationSlerp)
{
    // Quaternions are (x, y, z, w). Half of a quarter turn is 45 degrees about z: (0, 0, sin 22.5,
    // cos 22.5) = (0, 0, 0.38268343, 0.92387953).
    const RotationCase cases[] = {
        {"half of a quarter turn", {0, 0, 0, 1}, {0, 0, 0.7071068f, 0.7071068f}, 0.5f,
         {0, 0, 0.38268343f, 0.92387953f}},
        {"start of segment", {0, 0, 0, 1}, {0, 0, 0.7071068f, 0.7071068f}, 0, {0, 0, 0, 1}},
        // Opposite signs are the same rotation: q2 flips onto q1, sin 0, linear blend.
        {"q and -q", {0, 0, 0, 1}, {0, 0, 0, -1}, 0.5f, {0, 0, 0, 1}},
        {"q and -q near the end", {0, 0, 0, 1}, {0, 0, 0, -1}, 0.9f, {0, 0, 0, 1}},
        {"equal keys", {0, 0, 0, 1}, {0, 0, 0, 1}, 0.3f, {0, 0, 0, 1}},
        // A 170 degree turn about x written with a negative w: the flip makes
        // it the same turn with a positive dot, so halfway is 85 degrees.
        {"shorter arc", {0, 0, 0, 1}, {-0.9961947f, 0, 0, -0.0871557f}, 0.5f,
         {0.6755902f, 0, 0, 0.7372773f}},
        // A zero dot is not flipped: a half turn about x and one about y.
        {"orthogonal", {1, 0, 0, 0}, {0, 1, 0, 0}, 0.5f, {0.7071068f, 0.7071068f, 0, 0}},
    };
    for (const RotationCase& c : cases) {
        // Starting at 9 means a result that merely kept the initial words fails, and word 4 guards
        // the four-float write.
        float target[5] = {9, 9, 9, 9, -99};
        Track* track = make_track(TRACK_ROTATION, target,
                                  {key(0, {c.a[0], c.a[1], c.a[2], c.a[3]}), key(1, {c.b[0], c.b[1], c.b[2], c.b[3]})});
        // In the orthogonal case the arc is 90 degrees, so halfway each key weighs sin 45 / sin 90
        // = 0.7071068.
        track_eval(track, c.t);
        for (int k = 0; k < 4; k++)
            EXPECT_NEAR(target[k], c.expected[k], 2e-6f) << c.name << " component " << k;
        EXPECT_EQ(target[4], -99) << c.name;
        track_free(track);
    }
}

TEST(Track, NearlyEqualRotationsStayFinite)
{
    // A unit quaternion whose float dot with itself rounds above 1.
    const float q[4] = {0.160402969f, -0.205658689f, 0.919434369f, -0.294305742f};
    // Summed in float so the assertion confirms the rounding the test depends on: the dot exceeds
    // 1 even though q has unit length.
    float dot = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    ASSERT_GT(dot, 1.0f);
    float target[4] = {0, 0, 0, 0};
    Track* track = make_track(TRACK_ROTATION, target, {key(0, {q[0], q[1], q[2], q[3]}), key(1, {q[0], q[1], q[2], q[3]})});
    track_eval(track, 0.5f);
    // acos of a value above 1 is NaN, so the result must instead stay at q, within 1e-6 per
    // component.
    for (int k = 0; k < 4; k++)
        EXPECT_NEAR(target[k], q[k], 1e-6f) << k;
    track_free(track);
}

TEST(Track, PositionRotationWritesSevenFloats)
{
    float target[8] = {0, 0, 0, 0, 0, 0, 0, -99};
    // Each key holds ten values: the position in words 0 to 2, the quaternion in words 3 to 6,
    // then three more (5, 5, 5 and 7, 7, 7).
    Track* track = make_track(TRACK_POSITION_ROTATION, target,
                              {key(0, {0, 0, 0, 0, 0, 0, 1, 5, 5, 5}),
                               key(2, {4, -2, 6, 0, 0, 0.7071068f, 0.7071068f, 7, 7, 7})});
    // t = 1 is halfway from 0 to 2, giving position (2, -1, 3) and a rotation halfway to a quarter
    // turn about z, as in the slerp cases.
    track_eval(track, 1);
    const float expected[7] = {2, -1, 3, 0, 0, 0.38268343f, 0.92387953f};
    for (int k = 0; k < 7; k++)
        EXPECT_NEAR(target[k], expected[k], 2e-6f) << k;
    EXPECT_EQ(target[7], -99) << "value words 8 to 10 go nowhere";
    track_free(track);
}

TEST(Track, InertTracksLeaveTheirTargetAlone)
{
    const std::vector<TrackKey> keys = {key(0, {1, 2, 3, 4, 5, 6, 7}), key(1, {8, 9, 10, 11, 12, 13, 14})};
    // Type values that write nothing. The eight-word target covers the widest output, seven
    // floats, plus one word.
    const uint32_t inertTypes[] = {0, 4, 6, 0xffffffffu};
    for (uint32_t type : inertTypes) {
        float target[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
        Track* track = make_track(type, target, keys);
        ASSERT_NE(track, nullptr);
        track_eval(track, 0.5f);
        for (float v : target)
            EXPECT_EQ(v, -1) << "type " << type;
        track_free(track);
    }

    // No target: evaluation writes nothing (and must not crash).
    Track* untargeted = make_track(TRACK_POSITION_ROTATION, nullptr, keys);
    ASSERT_NE(untargeted, nullptr);
    track_eval(untargeted, 0.5f);
    track_free(untargeted);

    // No keys: nothing to interpolate.
    float target = -1;
    Track* empty = track_create(TRACK_SCALAR, 0, &target);
    ASSERT_NE(empty, nullptr);
    track_eval(empty, 0.5f);
    EXPECT_EQ(target, -1);
    track_free(empty);
}

TEST(Track, SetKeyIgnoresIndicesOutOfRange)
{
    float target = 0;
    Track* track = make_track(TRACK_SCALAR, &target, {key(0, {1}), key(1, {2})});
    TrackKey before[2];
    // A snapshot of both keys, to show that no stray write lands anywhere in them.
    memcpy(before, track->keys, sizeof(before));
    TrackKey stray = key(0.5f, {1000});
    // -1 and 2 lie just outside the two valid indices. INT32_MIN is spelt -2147483647 - 1 because
    // 2147483648 is not an int literal.
    const int32_t indices[] = {-1, 2, 1 << 30, -2147483647 - 1};
    for (int32_t index : indices)
        track_set_key(track, index, &stray);
    EXPECT_EQ(memcmp(before, track->keys, sizeof(before)), 0);
    // A null track must be ignored without crashing.
    track_set_key(nullptr, 0, &stray);

    // A set key copies all eleven words.
    TrackKey full = key(0.25f, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    track_set_key(track, 1, &full);
    EXPECT_EQ(memcmp(&track->keys[1], &full, sizeof(full)), 0);
    track_free(track);

    // A negative key count yields no track at all, unlike a count of 0, which yields an empty
    // track.
    EXPECT_EQ(track_create(TRACK_SCALAR, -1, &target), nullptr);
}

}  // namespace
