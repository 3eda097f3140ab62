// Reference counting and the lifetime of device objects.
//
// Two counts per object: refs are the references handed to callers, holds are
// bindings inside the device and its state blocks. An object goes away when
// both reach zero, so a texture released while still bound lives until it is
// unbound, and callers see Direct3D's reference counts.
#include <stdlib.h>

#include "platform/gfx/gfx_internal.h"
#include "platform/gfx/gfx_objects.h"

static struct {
    int liveObjects;
    int resourcesBeforeFailure; // negative: no fault injection
    uint64_t madeObjects;
} gfx_objects = {0, -1, 0};

int gfx_live_object_count(void) { return gfx_objects.liveObjects; }
uint64_t gfx_made_object_count(void) { return gfx_objects.madeObjects; }

void gfx_debug_fail_resources_after(int successes) { gfx_objects.resourcesBeforeFailure = successes; }

int gfx_resource_allowed(void) {
    if (gfx_objects.resourcesBeforeFailure < 0) return 1;
    if (gfx_objects.resourcesBeforeFailure == 0) return 0;
    gfx_objects.resourcesBeforeFailure--;
    return 1;
}

void gfx_object_init(GfxObject* o, uint32_t kind, GfxDevice* dev) {
    o->kind = kind;
    o->refs = 1;
    o->holds = 0;
    o->device = dev;
    gfx_objects.liveObjects++;
    gfx_objects.madeObjects++;
    if (dev) gfx_object_hold(dev);
}

static void object_gone(GfxObject* o);

// A level surface or the back buffer coming back into use keeps its owner alive.
static void surface_revived(GfxSurface* s) {
    if (s->texture)
        gfx_object_hold(s->texture);
    else
        gfx_object_hold(s->device);
}

void gfx_object_hold(GfxObject* o) {
    if (!o) return;
    if (o->kind == GFX_KIND_SURFACE && o->refs + o->holds == 0) surface_revived((GfxSurface*)o);
    o->holds++;
}

void gfx_object_unhold(GfxObject* o) {
    if (!o || o->holds == 0) return;
    o->holds--;
    if (o->refs + o->holds == 0) object_gone(o);
}

void gfx_object_bind(GfxObject** slot, GfxObject* o) {
    if (*slot == o) return;
    gfx_object_hold(o);
    GfxObject* old = *slot;
    *slot = o;
    gfx_object_unhold(old);
}

uint32_t gfx_add_ref(GfxObject* o) {
    if (!o) return 0;
    if (o->kind == GFX_KIND_SURFACE && o->refs + o->holds == 0) surface_revived((GfxSurface*)o);
    return ++o->refs;
}

uint32_t gfx_release(GfxObject* o) {
    if (!o || o->refs == 0) return 0;
    uint32_t left = --o->refs;
    if (o->kind == GFX_KIND_DEVICE && left == 0) {
        // The caller is done with the device: drop its own bindings so that
        // what they kept alive can go, then go once the last child has.
        o->holds++;
        gfx_device_unbind_all((GfxDevice*)o);
        gfx_object_unhold(o);
        return left;
    }
    if (o->refs + o->holds == 0) object_gone(o);
    return left;
}

static void state_block_unbind(GfxStateBlock* sb) {
    for (int i = 0; i < GFX_STAGE_COUNT; i++) gfx_object_bind((GfxObject**)&sb->state.texture[i], NULL);
    gfx_object_bind((GfxObject**)&sb->state.streamBuffer, NULL);
    gfx_object_bind((GfxObject**)&sb->state.indices, NULL);
}

static void object_gone(GfxObject* o) {
    GfxDevice* dev = o->device;
    switch (o->kind) {
    case GFX_KIND_SURFACE: {
        GfxSurface* s = (GfxSurface*)o;
        if (s->texture)
            gfx_object_unhold(s->texture);
        else
            gfx_object_unhold(s->device);
        return;  // the memory belongs to the texture or the device
    }
    case GFX_KIND_TEXTURE: {
        GfxTexture* t = (GfxTexture*)o;
        for (uint32_t l = 0; l < t->levels; l++) {
            dev->backend->surface_destroy(dev, &t->surface[l]);
            free(t->levelData[l]);
        }
        dev->backend->texture_destroy(dev, t);
        free(t);
        break;
    }
    case GFX_KIND_VERTEX_BUFFER: {
        GfxVertexBuffer* vb = (GfxVertexBuffer*)o;
        dev->backend->buffer_destroy(dev, &vb->buffer);
        free(vb->buffer.data);
        free(vb);
        break;
    }
    case GFX_KIND_INDEX_BUFFER: {
        GfxIndexBuffer* ib = (GfxIndexBuffer*)o;
        dev->backend->buffer_destroy(dev, &ib->buffer);
        free(ib->buffer.data);
        free(ib);
        break;
    }
    case GFX_KIND_STATE_BLOCK: {
        GfxStateBlock* sb = (GfxStateBlock*)o;
        // Unbinding may release the last hold on a texture; keep the block
        // readable until it is done.
        state_block_unbind(sb);
        free(sb);
        break;
    }
    case GFX_KIND_DEVICE: {
        GfxDevice* d = (GfxDevice*)o;
        d->backend->destroy(d);  // the back buffer goes with it
        free(d);
        gfx_objects.liveObjects--;
        return;
    }
    default: return;
    }
    gfx_objects.liveObjects--;
    gfx_object_unhold(dev);
}
