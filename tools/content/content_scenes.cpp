#include "tools/content/content_scenes.h"

#include "tools/content/content_camera.h"
#include "tools/content/content_paint.h"
#include "tools/content/content_timing.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

namespace {

// Tracks that run the whole loop take a key this often: slerp and linear
// steps between keys this close read as smooth curves.
const double KEY_STEP = 0.02;

struct Waypoint {
    double time;
    double distance;  // from the axis the camera circles
    double azimuth;   // degrees about +z, 0 along +x
    double height;
    double targetHeight;
    double fov;
};
enum { WAYPOINT_VALUES = 5 };

double waypoint_value(const Waypoint& w, int i)
{
    const double values[WAYPOINT_VALUES] = {w.distance, w.azimuth, w.height, w.targetHeight, w.fov};
    return values[i];
}

// Cubic Hermite curve through the waypoints with Catmull-Rom tangents taken
// over the real time spans, so the camera keeps its speed through every
// waypoint instead of stopping on it. Outside the waypoints it holds still.
double path_value(const std::vector<Waypoint>& path, double t, int i)
{
    const size_t n = path.size();
    if (t <= path[0].time)
        return waypoint_value(path[0], i);
    if (t >= path[n - 1].time)
        return waypoint_value(path[n - 1], i);
    size_t k = 0;
    while (t >= path[k + 1].time)
        k++;
    auto tangent = [&](size_t j) {
        const size_t a = j > 0 ? j - 1 : j;
        const size_t b = j + 1 < n ? j + 1 : j;
        return (waypoint_value(path[b], i) - waypoint_value(path[a], i)) / (path[b].time - path[a].time);
    };
    const double span = path[k + 1].time - path[k].time;
    const double s = (t - path[k].time) / span;
    const double s2 = s * s, s3 = s2 * s;
    return (2 * s3 - 3 * s2 + 1) * waypoint_value(path[k], i) + (s3 - 2 * s2 + s) * span * tangent(k) +
           (-2 * s3 + 3 * s2) * waypoint_value(path[k + 1], i) + (s3 - s2) * span * tangent(k + 1);
}

void camera_pose(const std::vector<Waypoint>& path, double t, double eye[3], double target[3], double* fov,
                 double* distance)
{
    const double d = path_value(path, t, 0);
    const double a = path_value(path, t, 1) * M_PI / 180.0;
    eye[0] = d * cos(a);
    eye[1] = d * sin(a);
    eye[2] = path_value(path, t, 2);
    target[0] = 0.0;
    target[1] = 0.0;
    target[2] = path_value(path, t, 3);
    *fov = path_value(path, t, 4);
    *distance = sqrt((eye[0] - target[0]) * (eye[0] - target[0]) + (eye[1] - target[1]) * (eye[1] - target[1]) +
                     (eye[2] - target[2]) * (eye[2] - target[2]));
}

ContentTrack track(int32_t target, uint32_t channel, int valueFloats)
{
    ContentTrack t;
    t.targetId = target;
    t.channel = channel;
    t.valueFloats = valueFloats;
    return t;
}

void put_key(ContentTrack* t, double time, const double* values)
{
    t->keys.push_back((float)time);
    for (int i = 0; i < t->valueFloats; i++)
        t->keys.push_back((float)values[i]);
}

// Camera tracks sampled from a path between from and to: position and
// rotation (through the one look-at helper), field of view, and fog that
// starts just before the target and ends some way past it.
void add_camera_tracks(ContentSceneSet* set, const std::vector<Waypoint>& path, double from, double to,
                       double fogNear, double fogFar)
{
    ContentTrack pose = track(CONTENT_CAMERA_ID, ZQ_CHANNEL_POSITION_ROTATION, 10);
    ContentTrack fov = track(CONTENT_CAMERA_ID, ZQ_CHANNEL_FOV, 1);
    ContentTrack fogStart = track(CONTENT_CAMERA_ID, ZQ_CHANNEL_FOG_START, 1);
    ContentTrack fogEnd = track(CONTENT_CAMERA_ID, ZQ_CHANNEL_FOG_END, 1);
    const int steps = (int)ceil((to - from) / KEY_STEP - 1e-9);
    const double up[3] = {0.0, 0.0, 1.0};
    for (int k = 0; k <= steps; k++) {
        const double t = k == steps ? to : from + k * KEY_STEP;
        double eye[3], target[3], angle, distance;
        camera_pose(path, t, eye, target, &angle, &distance);
        float q[4] = {0, 0, 0, 1};
        content_look_at(eye, target, up, q);
        const double values[10] = {eye[0], eye[1], eye[2], q[0], q[1], q[2], q[3], 0, 0, 0};
        put_key(&pose, t, values);
        put_key(&fov, t, &angle);
        const double start = fmax(1.0, distance - fogNear);
        const double end = distance + fogFar;
        put_key(&fogStart, t, &start);
        put_key(&fogEnd, t, &end);
    }
    // The camera record holds the first pose, for a reader that runs no track.
    ZqCamera& camera = set->cameras[0];
    for (int i = 0; i < 3; i++)
        camera.position[i] = pose.keys[1 + i];
    for (int i = 0; i < 4; i++)
        camera.rotation[i] = pose.keys[4 + i];
    camera.fov = fov.keys[1];
    camera.fogStart = fogStart.keys[1];
    camera.fogEnd = fogEnd.keys[1];
    set->tracks.push_back(pose);
    set->tracks.push_back(fov);
    set->tracks.push_back(fogStart);
    set->tracks.push_back(fogEnd);
}

// Rotates v by the quaternion q (x, y, z, w).
void rotate(const double q[4], const double v[3], double out[3])
{
    const double p[4] = {v[0], v[1], v[2], 0.0};
    const double conjugate[4] = {-q[0], -q[1], -q[2], q[3]};
    double a[4], b[4];
    content_quaternion_multiply(q, p, a);
    content_quaternion_multiply(a, conjugate, b);
    out[0] = b[0];
    out[1] = b[1];
    out[2] = b[2];
}

// Keys from 0 to the loop's end at KEY_STEP for a mesh or light whose pose
// is a function of the time; the functions repeat with the loop.
template <typename Pose>
ContentTrack looped_pose_track(int32_t id, uint32_t channel, double loopEnd, Pose pose)
{
    const int valueFloats = channel == ZQ_CHANNEL_POSITION ? 3 : (channel == ZQ_CHANNEL_ROTATION ? 4 : 10);
    ContentTrack t = track(id, channel, valueFloats);
    const int steps = (int)ceil(loopEnd / KEY_STEP - 1e-9);
    for (int k = 0; k <= steps; k++) {
        const double time = k == steps ? loopEnd : k * KEY_STEP;
        double position[3] = {0, 0, 0};
        double rotation[4] = {0, 0, 0, 1};
        pose(time, position, rotation);
        if (rotation[3] < 0.0) {
            for (double& r : rotation)
                r = -r;
        }
        double values[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        if (channel == ZQ_CHANNEL_ROTATION) {
            memcpy(values, rotation, sizeof rotation);
        } else {
            memcpy(values, position, sizeof position);
            memcpy(values + 3, rotation, sizeof rotation);
        }
        put_key(&t, time, values);
    }
    return t;
}

ZqMaterial material(double ambient, const double diffuse[3])
{
    ZqMaterial m;
    memset(&m, 0, sizeof m);
    for (int i = 0; i < 3; i++) {
        m.ambient[i] = (float)(ambient * diffuse[i]);
        m.diffuse[i] = (float)diffuse[i];
    }
    return m;
}

ContentMaterialFile material_file(const char* name, ZqMaterial m, const char* diffuse, const char* reflection,
                                  const char* illumination)
{
    ContentMaterialFile file;
    file.name = name;
    file.material = m;
    file.diffuseTexture = diffuse;
    file.reflectionTexture = reflection;
    file.illuminationTexture = illumination;
    return file;
}

ZqCamera camera_record(double zNear, double zFar, int fog, const float fogColor[3])
{
    ZqCamera camera;
    memset(&camera, 0, sizeof camera);
    camera.id = CONTENT_CAMERA_ID;
    camera.rotation[3] = 1.0f;
    camera.scale[0] = camera.scale[1] = camera.scale[2] = 1.0f;
    camera.zNear = (float)zNear;
    camera.zFar = (float)zFar;
    camera.fogEnable = (uint32_t)fog;
    for (int i = 0; i < 3; i++)
        camera.fogColor[i] = fogColor[i];
    return camera;
}

ZqLight light_record(int32_t id)
{
    ZqLight light;
    memset(&light, 0, sizeof light);
    light.id = id;
    light.rotation[3] = 1.0f;
    light.scale[0] = light.scale[1] = light.scale[2] = 1.0f;
    return light;
}

void bgr(PaintColor c, float out[3])
{
    out[0] = (float)c.b;
    out[1] = (float)c.g;
    out[2] = (float)c.r;
}

// Heart cube geometry, in the particle clouds' units (edges 100 and 500).
// The cube nearly fills the dense cloud: the sprites inside it are hidden by
// its depth, so only a thin layer of hearts lies between it and the camera,
// the cube reads through the cloud, and the few hearts left to draw keep the
// part cheap to fill.
const double CUBE_HALF = 46.0;
const double CUBE_ROUNDING = 10.0;
const double RING_RADIUS = 80.0;  // clear of the cube's corners, about 72 out
const double RING_TILT = 0.38;  // radians about x
const double HEART_SIZE = 20.0;
const int HEARTS = 4;

}  // namespace

int content_heartcube_build(ContentSceneSet* out)
{
    ContentPartTimes parts;
    if (!content_part_times(&parts))
        return 0;
    *out = ContentSceneSet();
    out->folder = "heartcube";
    out->file = "heartcube.zqs";
    // The loop runs from 0 past the last time the parts show, so the
    // show's times map to themselves; one order longer than needed keeps the
    // loop's wrap far from anything on screen.
    out->loopStart = 0.0f;
    out->loopEnd = (float)(parts.glowFrom + content_order_scene_time(1));
    const double loop = out->loopEnd;
    bgr(PAINT_NIGHT, out->clearColor);
    const PaintColor ambient = {0.42, 0.26, 0.50};
    bgr(ambient, out->ambientColor);

    out->textures = {
        {"cube_face.png", 256, 256, paint_cube_face},
        {"cube_glow.png", 256, 256, paint_cube_glow},
        {"sheen.png", 128, 128, paint_sheen},
        {"heart_skin.png", 128, 128, paint_heart_skin},
        {"ring_glow.png", 256, 32, paint_ring_glow},
    };
    const double cubeColour[3] = {0.36, 0.32, 0.40};
    const double heartColour[3] = {0.62, 0.50, 0.56};
    const double none[3] = {0.0, 0.0, 0.0};
    ZqMaterial ring = material(0.0, none);
    ring.additive = 1;
    out->materials = {
        material_file("cube.zqm", material(0.8, cubeColour), "cube_face.png", "sheen.png", "cube_glow.png"),
        material_file("heart.zqm", material(0.8, heartColour), "heart_skin.png", "sheen.png", ""),
        material_file("ring.zqm", ring, "", "", "ring_glow.png"),
    };

    out->meshes.resize(3);
    out->meshes[0].name = "cube.zqo";
    out->meshes[0].material = "cube.zqm";
    content_rounded_cube(CUBE_HALF, CUBE_ROUNDING, &out->meshes[0].shape);
    out->meshes[1].name = "heart.zqo";
    out->meshes[1].material = "heart.zqm";
    content_heart(HEART_SIZE, 48, 32, &out->meshes[1].shape);
    out->meshes[2].name = "ring.zqo";
    out->meshes[2].material = "ring.zqm";
    content_ring(RING_RADIUS, 1.1, 128, 8, &out->meshes[2].shape);

    // Entries: the cube, the hearts (one mesh file each time), the ring last
    // so its additive light falls over everything.
    out->meshIds.push_back(1);
    out->meshEntries.push_back("cube.zqo");
    for (int h = 0; h < HEARTS; h++) {
        out->meshIds.push_back(10 + h);
        out->meshEntries.push_back("heart.zqo");
    }
    out->meshIds.push_back(2);
    out->meshEntries.push_back("ring.zqo");

    out->cameras.push_back(camera_record(2.0, 2000.0, 1, out->clearColor));
    out->lights.push_back(light_record(CONTENT_FIRST_LIGHT_ID));
    out->lights.push_back(light_record(CONTENT_FIRST_LIGHT_ID + 1));

    // The camera: from outside the sparse cloud, in over parts 1 and 2 with
    // the cube above the title, then around the cube and its dense cloud
    // through part 3, a waypoint every two bars.
    const double p1 = parts.titleIn, p2 = parts.titleOut, p3 = parts.cubeOverlay, p4 = parts.glowFrom;
    const double h1 = 0.5 * (p2 - p1), h2 = 0.5 * (p3 - p2), e3 = (p4 - p3) / 8.0;
    // With the dense cloud the camera circles the cube from outside it, 130 to 200 units
    // off it, with the view narrowed to keep the cube filling the overlay's
    // window: from there a heart is about a sixth of the cube on screen (40 to
    // 55 pixels) and the cloud costs about one screen of fill, where flying in
    // among the hearts covered the screen many times over. The nearest pass,
    // in its middle, widens the view so the cube keeps its size.
    const std::vector<Waypoint> path = {
        {p1, 540, -70, 150, -40, 32},
        {p1 + h1, 450, -58, 120, -36, 34},
        {p2, 360, -46, 95, -30, 36},
        {p2 + h2, 290, -32, 72, -16, 38},
        {p3, 250, -16, 60, 0, 40.6},
        {p3 + e3, 245, 14, 45, 0, 41.8},
        {p3 + 2 * e3, 240, 44, 28, 0, 42.9},
        {p3 + 3 * e3, 225, 80, 14, 0, 45.7},
        {p3 + 4 * e3, 205, 135, 8, 0, 49.7},
        {p3 + 5 * e3, 225, 185, 28, 0, 45.5},
        {p3 + 6 * e3, 240, 215, 42, 0, 42.6},
        {p3 + 7 * e3, 250, 240, 30, 0, 41.3},
        {p4, 255, 262, 18, 0, 40.8},
    };
    add_camera_tracks(out, path, p1, p4, 60.0, 200.0);

    // The cube tumbles once about a leaning axis and turns once about the
    // vertical over the loop.
    out->tracks.push_back(looped_pose_track(1, ZQ_CHANNEL_ROTATION, loop, [&](double t, double*, double* q) {
        const double lean[3] = {0.6, 0.0, 0.8};
        const double vertical[3] = {0.0, 0.0, 1.0};
        double a[4], b[4];
        content_axis_angle(lean, 2.0 * M_PI * t / loop, a);
        content_axis_angle(vertical, 2.0 * M_PI * t / loop, b);
        content_quaternion_multiply(b, a, q);
    }));
    // The ring leans and turns about its own axis, so its dashes run round.
    const double tiltAxis[3] = {1.0, 0.0, 0.0};
    double tilt[4];
    content_axis_angle(tiltAxis, RING_TILT, tilt);
    out->tracks.push_back(looped_pose_track(2, ZQ_CHANNEL_ROTATION, loop, [&](double t, double*, double* q) {
        const double axis[3] = {0.0, 0.0, 1.0};
        double spin[4];
        content_axis_angle(axis, -4.0 * M_PI * t / loop, spin);
        content_quaternion_multiply(tilt, spin, q);
    }));
    // The hearts ride the ring, twice round over the loop, each turning on
    // its own axis and bobbing a little.
    for (int h = 0; h < HEARTS; h++) {
        out->tracks.push_back(looped_pose_track(10 + h, ZQ_CHANNEL_POSITION_ROTATION, loop,
                                                [&](double t, double* p, double* q) {
            const double a = 2.0 * M_PI * (2.0 * t / loop + (double)h / HEARTS);
            const double bob = 2.0 * sin(2.0 * M_PI * (8.0 * t / loop + 0.3 * h));
            const double onRing[3] = {RING_RADIUS * cos(a), RING_RADIUS * sin(a), bob};
            rotate(tilt, onRing, p);
            const double axis[3] = {0.0, 0.0, 1.0};
            double spin[4];
            content_axis_angle(axis, a + 2.0 * M_PI * (3.0 * t / loop + 0.25 * h), spin);
            content_quaternion_multiply(tilt, spin, q);
        }));
    }
    // Two lights fly with the camera, one high on its left, one low on its
    // right, swinging about it, so the faces it sees are lit from the side.
    for (int l = 0; l < 2; l++) {
        ContentTrack light = track(CONTENT_FIRST_LIGHT_ID + l, ZQ_CHANNEL_POSITION, 3);
        const int steps = (int)ceil((p4 - p1) / KEY_STEP - 1e-9);
        for (int k = 0; k <= steps; k++) {
            const double t = k == steps ? p4 : p1 + k * KEY_STEP;
            const double swing = 20.0 * sin(2.0 * M_PI * (t - p1) / content_order_scene_time(1));
            const double a = (path_value(path, t, 1) + (l == 0 ? 50.0 + swing : -60.0 - swing)) * M_PI / 180.0;
            const double radius = 150.0;
            const double p[3] = {radius * cos(a), radius * sin(a), l == 0 ? 90.0 : -40.0};
            put_key(&light, t, p);
        }
        for (int i = 0; i < 3; i++)
            out->lights[l].position[i] = light.keys[1 + i];
        out->tracks.push_back(light);
    }
    return 1;
}

// The scaliheart, in its own units: a heart 22 wide seen from about 64 away.
static const double SCALIHEART_SIZE = 22.0;

int content_scaliheart_build(ContentSceneSet* out)
{
    ContentPartTimes parts;
    if (!content_part_times(&parts))
        return 0;
    *out = ContentSceneSet();
    out->folder = "scaliheart";
    out->file = "scaliheart.zqs";
    out->loopStart = 0.0f;
    out->loopEnd = (float)(parts.glowTo + content_order_scene_time(1));
    const double loop = out->loopEnd;
    // Black: the unlit copy of the scene is blurred and added over the whole
    // frame, so whatever is not the heart must add nothing.
    out->clearColor[0] = out->clearColor[1] = out->clearColor[2] = 0.0f;
    const PaintColor ambient = {0.30, 0.12, 0.26};
    bgr(ambient, out->ambientColor);

    out->textures = {
        {"scale.png", 128, 128, paint_scale},
        {"sheen.png", 128, 128, paint_faint_sheen},
        {"body.png", 64, 64, paint_body},
    };
    // The show forces the scales' diffuse red to 1 once the glow has been
    // drawn, so the file says 1 too.
    const double scaleColour[3] = {1.0, 0.55, 0.78};
    const double bodyColour[3] = {0.6, 0.3, 0.5};
    out->materials = {
        material_file("scale.zqm", material(0.7, scaleColour), "scale.png", "sheen.png", ""),
        material_file("body.zqm", material(0.7, bodyColour), "body.png", "", ""),
    };
    out->meshes.resize(2);
    out->meshes[0].name = "scales.zqo";
    out->meshes[0].material = "scale.zqm";
    content_heart_scales(SCALIHEART_SIZE, 0.10, &out->meshes[0].shape);
    out->meshes[1].name = "body.zqo";
    out->meshes[1].material = "body.zqm";
    content_heart(SCALIHEART_SIZE, 48, 32, &out->meshes[1].shape);
    out->meshIds = {1, 2};
    out->meshEntries = {"scales.zqo", "body.zqo"};

    float noFog[3] = {0, 0, 0};
    out->cameras.push_back(camera_record(2.0, 600.0, 0, noFog));
    out->lights.push_back(light_record(CONTENT_FIRST_LIGHT_ID));
    out->lights.push_back(light_record(CONTENT_FIRST_LIGHT_ID + 1));

    // In front of the heart's flat side (-y), drifting a little round and
    // down over the two parts; the heart stays in the middle of the frame,
    // where the blur streaks out from.
    const double from = parts.glowFrom, to = parts.glowTo;
    const double q = 0.25 * (to - from);
    const std::vector<Waypoint> path = {
        {from, 92, -104, 12, 0, 44},
        {from + q, 88, -96, 7, 0, 44},
        {from + 2 * q, 85, -88, 2, 0, 43},
        {from + 3 * q, 84, -82, -1, 0, 43},
        {to, 86, -76, -4, 0, 44},
    };
    add_camera_tracks(out, path, from, to, 0.0, 0.0);

    // Both meshes turn together: a slow sway about the vertical, so the
    // scales sweep through the lights without the heart showing its edge
    // for long.
    for (int32_t id = 1; id <= 2; id++) {
        out->tracks.push_back(looped_pose_track(id, ZQ_CHANNEL_ROTATION, loop, [&](double t, double*, double* r) {
            const double axis[3] = {0.0, 0.0, 1.0};
            const double lean[3] = {1.0, 0.0, 0.0};
            double a[4], b[4];
            content_axis_angle(axis, 0.9 * sin(2.0 * M_PI * 3.0 * t / loop), a);
            content_axis_angle(lean, 0.12 * sin(2.0 * M_PI * 5.0 * t / loop), b);
            content_quaternion_multiply(b, a, r);
        }));
    }
    // Lights far enough for 400 / (1.7 d) to stay near 1: one warm from the
    // upper left in front, one from the lower right, both drifting.
    for (int l = 0; l < 2; l++) {
        out->tracks.push_back(looped_pose_track(CONTENT_FIRST_LIGHT_ID + l, ZQ_CHANNEL_POSITION, loop,
                                                [&](double t, double* p, double*) {
            const double a = 2.0 * M_PI * 2.0 * t / loop;
            if (l == 0) {
                p[0] = -130.0 + 40.0 * sin(a);
                p[1] = -170.0;
                p[2] = 110.0 + 30.0 * cos(a);
            } else {
                p[0] = 150.0 + 30.0 * cos(a);
                p[1] = -110.0;
                p[2] = -70.0 + 40.0 * sin(a);
            }
        }));
        for (int i = 0; i < 3; i++)
            out->lights[l].position[i] = out->tracks.back().keys[1 + i];
    }
    return 1;
}

int content_scene_set_encode(const ContentSceneSet* set, std::vector<ContentFileBytes>* out)
{
    out->clear();
    const std::string folder = set->folder + "/";
    for (const ContentMaterialFile& m : set->materials) {
        ZqMaterial record = m.material;
        record.folder = folder.c_str();
        record.diffuseTexture = m.diffuseTexture.c_str();
        record.reflectionTexture = m.reflectionTexture.c_str();
        record.illuminationTexture = m.illuminationTexture.c_str();
        ContentFileBytes file;
        file.name = m.name;
        if (!zq_write_material(&record, &file.bytes))
            return 0;
        out->push_back(file);
    }
    for (const ContentMeshFile& m : set->meshes) {
        ZqSubset subset = {m.material.c_str(), (uint32_t)(m.shape.indices.size() / 3), m.shape.indices.data()};
        ZqMesh mesh;
        memset(&mesh, 0, sizeof mesh);
        mesh.rotation[3] = 1.0f;
        mesh.scale[0] = mesh.scale[1] = mesh.scale[2] = 1.0f;
        mesh.vertexCount = (uint32_t)m.shape.vertices.size();
        mesh.vertices = m.shape.vertices.data();
        mesh.subsetCount = 1;
        mesh.subsets = &subset;
        mesh.folder = folder.c_str();
        ContentFileBytes file;
        file.name = m.name;
        if (!zq_write_mesh(&mesh, &file.bytes))
            return 0;
        out->push_back(file);
    }
    std::vector<ZqSceneMesh> entries;
    for (size_t i = 0; i < set->meshEntries.size(); i++)
        entries.push_back({set->meshIds[i], set->meshEntries[i].c_str()});
    std::vector<ZqTrack> tracks;
    for (const ContentTrack& t : set->tracks) {
        tracks.push_back({t.targetId, t.channel, (uint32_t)(t.keys.size() / (size_t)(1 + t.valueFloats)),
                          t.keys.data()});
    }
    ZqScene scene;
    memset(&scene, 0, sizeof scene);
    memcpy(scene.clearColor, set->clearColor, sizeof scene.clearColor);
    memcpy(scene.ambientColor, set->ambientColor, sizeof scene.ambientColor);
    scene.meshCount = (uint32_t)entries.size();
    scene.meshes = entries.data();
    scene.cameraCount = (uint32_t)set->cameras.size();
    scene.cameras = set->cameras.data();
    scene.lightCount = (uint32_t)set->lights.size();
    scene.lights = set->lights.data();
    scene.loopStart = set->loopStart;
    scene.loopEnd = set->loopEnd;
    scene.trackCount = (uint32_t)tracks.size();
    scene.tracks = tracks.data();
    scene.folder = folder.c_str();
    // The key layout of every track must be the one the loader binds.
    for (const ContentTrack& t : set->tracks) {
        if (zq_track_value_floats(&scene, t.targetId, t.channel) != t.valueFloats)
            return 0;
    }
    ContentFileBytes file;
    file.name = set->file;
    if (!zq_write_scene(&scene, &file.bytes))
        return 0;
    out->push_back(file);
    return 1;
}

static int write_set(const ContentSceneSet* set, const char* dir)
{
    const std::string folder = std::string(dir) + "/" + set->folder;
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        fprintf(stderr, "plenivar-content: cannot create directory %s: %s\n", folder.c_str(), strerror(errno));
        return 0;
    }
    for (const ContentTexture& texture : set->textures) {
        const std::string path = folder + "/" + texture.name;
        if (!content_texture_write(&texture, path.c_str()))
            return 0;
        printf("  %s\n", path.c_str());
    }
    std::vector<ContentFileBytes> files;
    if (!content_scene_set_encode(set, &files)) {
        fprintf(stderr, "plenivar-content: the %s scene could not be encoded\n", set->folder.c_str());
        return 0;
    }
    for (const ContentFileBytes& file : files) {
        const std::string path = folder + "/" + file.name;
        if (!zq_save(file.bytes, path.c_str())) {
            fprintf(stderr, "plenivar-content: cannot write %s\n", path.c_str());
            return 0;
        }
        printf("  %s (%zu bytes)\n", path.c_str(), file.bytes.size());
    }
    return 1;
}

int content_scenes_write(const char* dir)
{
    ContentSceneSet set;
    if (!content_heartcube_build(&set) || !write_set(&set, dir))
        return 0;
    if (!content_scaliheart_build(&set) || !write_set(&set, dir))
        return 0;
    cairo_debug_reset_static_data();
    return 1;
}
