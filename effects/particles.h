// Heart particle clouds: sprites placed at random around a centre and drawn as
// textured quads that face the camera.
//
//   if (!particle_renderer_create(device)) ...fatal...      // once, at start-up
//   static ParticleSystem cloud;
//   cloud.count = 1000;
//   particles_init(cloud.particles, cloud.count, Vector3{0, 0, 0}, 100.0f);
//   ...per frame, after the scene set its view and projection...
//   particles_draw(device, cloud.particles, cloud.count, spriteHandle);
//   particle_renderer_release();                             // at shutdown
//
// The positions come from one random sequence that starts at the same seed on
// every run and is never reseeded, so the clouds initialised in the same order
// are the same on every run. Drawing restores none of the states it sets.
#pragma once

#include <stdint.h>

#include "platform/gfx/gfx.h"
#include "scene/math3d.h"

struct Particle {
    Vector3 position;  // centre of the quad, world space
    float size;        // edge length of the quad, world units
    float opacity;     // 0..1, the alpha byte of the vertex colour
};

#define PARTICLE_SYSTEM_CAPACITY 1000

// A fixed array kept in static storage, and how many of it are in use.
struct ParticleSystem {
    Particle particles[PARTICLE_SYSTEM_CAPACITY];
    int32_t count;
};

// Quads a single draw can hold; longer arrays are drawn in batches of this many.
#define PARTICLE_BATCH_QUADS 4096

// The shared renderer: a dynamic vertex buffer of PARTICLE_BATCH_QUADS quads,
// an index buffer with their triangles and the recorded drawing state. Each batch
// writes only its own quads, from the buffer's start, with DISCARD.
// 1 on success, 0 on failure; what was made before a failure stays until
// particle_renderer_release.
int32_t particle_renderer_create(GfxDevice* device);

// Releases the vertex buffer, the index buffer and the state block, each if
// present. Safe to call more than once.
void particle_renderer_release(void);

// Places count particles (none for count <= 0) in a cube of edge spread around
// center, each of size 15 and opacity 1, drawing x, y, z for each particle in
// array order from the shared random sequence.
void particles_init(Particle* particles, int32_t count, Vector3 center, float spread);

// Draws count particles with the texture handle, facing the camera whose view
// matrix is in the device, alpha-blended over the frame with depth test but no
// depth writes. Sets world to identity. Count 0 sets the state and draws nothing.
// Does nothing before particle_renderer_create.
void particles_draw(GfxDevice* device, const Particle* particles, int32_t count, int32_t texture);

// Test hook only: starts the random sequence again from its seed so that a test
// sees the show's clouds whatever ran before it. The show never calls it.
void particles_reset_random_for_tests(void);
