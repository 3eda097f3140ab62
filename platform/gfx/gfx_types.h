// Values and records of the graphics device. The names and numbers are the
// ones Direct3D 9 documents, so calling code reads like the behaviour it asks
// for; the declarations themselves are ours.
#pragma once

#include <stdint.h>

// GfxResult carries the D3D_OK and D3DERR_* codes below. Zero is success, and every error code
// listed has its top bit set, so read as int32_t each failure is negative.
typedef int32_t GfxResult;
// BOOL is a 32-bit signed integer, so records and calls that hold it keep a fixed size. TRUE and
// FALSE are defined only when no earlier header defined them.
typedef int32_t BOOL;
// With alpha in the top byte, 0x80FF0000 is half-transparent red and 0xFF0000FF is opaque blue.
typedef uint32_t GfxColor; // alpha in the top byte, then red, green, blue

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// The casts keep the high-bit hex codes inside int32_t, so they compare directly against a
// GfxResult.
enum : int32_t {
    D3D_OK = 0,
    D3DERR_INVALIDCALL = (int32_t)0x8876086C,
    D3DERR_DEVICELOST = (int32_t)0x88760868,
    D3DERR_DEVICENOTRESET = (int32_t)0x88760869,
    D3DERR_NOTAVAILABLE = (int32_t)0x8876086A,
    D3DERR_OUTOFVIDEOMEMORY = (int32_t)0x8876017C,
    E_OUTOFMEMORY = (int32_t)0x8007000E,
};

// Render states (the ones the device keeps; any value below
// GFX_RENDER_STATE_COUNT is stored, the named ones are acted on).
enum : uint32_t {
    // The numbering has gaps (8 to 14, then 29 to 34 and on), and the gaps still take slots below
    // GFX_RENDER_STATE_COUNT.
    D3DRS_ZENABLE = 7,
    D3DRS_FILLMODE = 8,
    D3DRS_SHADEMODE = 9,
    D3DRS_ZWRITEENABLE = 14,
    D3DRS_ALPHATESTENABLE = 15,
    D3DRS_LASTPIXEL = 16,
    D3DRS_SRCBLEND = 19,
    D3DRS_DESTBLEND = 20,
    D3DRS_CULLMODE = 22,
    D3DRS_ZFUNC = 23,
    D3DRS_ALPHAREF = 24,
    D3DRS_ALPHAFUNC = 25,
    D3DRS_DITHERENABLE = 26,
    D3DRS_ALPHABLENDENABLE = 27,
    D3DRS_FOGENABLE = 28,
    D3DRS_SPECULARENABLE = 29,
    D3DRS_FOGCOLOR = 34,
    D3DRS_FOGTABLEMODE = 35,
    D3DRS_FOGSTART = 36,
    D3DRS_FOGEND = 37,
    D3DRS_FOGDENSITY = 38,
    D3DRS_RANGEFOGENABLE = 48,
    D3DRS_STENCILENABLE = 52,
    D3DRS_STENCILFAIL = 53,
    D3DRS_STENCILZFAIL = 54,
    D3DRS_STENCILPASS = 55,
    D3DRS_STENCILFUNC = 56,
    D3DRS_STENCILREF = 57,
    D3DRS_STENCILMASK = 58,
    D3DRS_STENCILWRITEMASK = 59,
    D3DRS_TEXTUREFACTOR = 60,
    D3DRS_CLIPPING = 136,
    D3DRS_LIGHTING = 137,
    D3DRS_AMBIENT = 139,
    D3DRS_FOGVERTEXMODE = 140,
    D3DRS_COLORVERTEX = 141,
    D3DRS_LOCALVIEWER = 142,
    D3DRS_NORMALIZENORMALS = 143,
    D3DRS_DIFFUSEMATERIALSOURCE = 145,
    D3DRS_SPECULARMATERIALSOURCE = 146,
    D3DRS_AMBIENTMATERIALSOURCE = 147,
    D3DRS_EMISSIVEMATERIALSOURCE = 148,
    D3DRS_VERTEXBLEND = 151,
    D3DRS_CLIPPLANEENABLE = 152,
    D3DRS_POINTSIZE = 154,
    D3DRS_COLORWRITEENABLE = 168,
    D3DRS_BLENDOP = 171,
    D3DRS_SCISSORTESTENABLE = 174,
    D3DRS_SEPARATEALPHABLENDENABLE = 206,
    D3DRS_SRCBLENDALPHA = 207,
    D3DRS_DESTBLENDALPHA = 208,
    D3DRS_BLENDOPALPHA = 209,
};
// One past D3DRS_BLENDOPALPHA (209), so an array of this many entries can be indexed directly by
// every named render state.
#define GFX_RENDER_STATE_COUNT 210

// D3DZB_* values go with D3DRS_ZENABLE, and D3DZB_FALSE is 0.
enum : uint32_t { D3DZB_FALSE = 0, D3DZB_TRUE = 1, D3DZB_USEW = 2 };
// The fill, shade, cull, compare, blend and blend-op values all start at 1, so a zeroed state
// matches none of them.
enum : uint32_t { D3DFILL_POINT = 1, D3DFILL_WIREFRAME = 2, D3DFILL_SOLID = 3 };
enum : uint32_t { D3DSHADE_FLAT = 1, D3DSHADE_GOURAUD = 2, D3DSHADE_PHONG = 3 };
enum : uint32_t { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };
enum : uint32_t {
    D3DCMP_NEVER = 1, D3DCMP_LESS = 2, D3DCMP_EQUAL = 3, D3DCMP_LESSEQUAL = 4,
    D3DCMP_GREATER = 5, D3DCMP_NOTEQUAL = 6, D3DCMP_GREATEREQUAL = 7, D3DCMP_ALWAYS = 8,
};
enum : uint32_t {
    D3DBLEND_ZERO = 1, D3DBLEND_ONE = 2, D3DBLEND_SRCCOLOR = 3, D3DBLEND_INVSRCCOLOR = 4,
    D3DBLEND_SRCALPHA = 5, D3DBLEND_INVSRCALPHA = 6, D3DBLEND_DESTALPHA = 7,
    D3DBLEND_INVDESTALPHA = 8, D3DBLEND_DESTCOLOR = 9, D3DBLEND_INVDESTCOLOR = 10,
    D3DBLEND_SRCALPHASAT = 11,
};
enum : uint32_t {
    D3DBLENDOP_ADD = 1, D3DBLENDOP_SUBTRACT = 2, D3DBLENDOP_REVSUBTRACT = 3,
    D3DBLENDOP_MIN = 4, D3DBLENDOP_MAX = 5,
};
// Fog modes and material colour sources start at 0, unlike the enums above.
enum : uint32_t { D3DFOG_NONE = 0, D3DFOG_EXP = 1, D3DFOG_EXP2 = 2, D3DFOG_LINEAR = 3 };
// Values for the four D3DRS_*MATERIALSOURCE states: the material itself or one of the vertex
// colours.
enum : uint32_t { D3DMCS_MATERIAL = 0, D3DMCS_COLOR1 = 1, D3DMCS_COLOR2 = 2 };

// Texture stage states.
enum : uint32_t {
    // Stage state numbers skip 12 to 21, 25 and 29 to 31, yet are still indexed directly up to
    // GFX_STAGE_STATE_COUNT.
    D3DTSS_COLOROP = 1,
    D3DTSS_COLORARG1 = 2,
    D3DTSS_COLORARG2 = 3,
    D3DTSS_ALPHAOP = 4,
    D3DTSS_ALPHAARG1 = 5,
    D3DTSS_ALPHAARG2 = 6,
    D3DTSS_BUMPENVMAT00 = 7,
    D3DTSS_BUMPENVMAT01 = 8,
    D3DTSS_BUMPENVMAT10 = 9,
    D3DTSS_BUMPENVMAT11 = 10,
    D3DTSS_TEXCOORDINDEX = 11,
    D3DTSS_BUMPENVLSCALE = 22,
    D3DTSS_BUMPENVLOFFSET = 23,
    D3DTSS_TEXTURETRANSFORMFLAGS = 24,
    D3DTSS_COLORARG0 = 26,
    D3DTSS_ALPHAARG0 = 27,
    D3DTSS_RESULTARG = 28,
    D3DTSS_CONSTANT = 32,
};
// Eight texture stages. Per-stage tables are GFX_STAGE_COUNT by GFX_STAGE_STATE_COUNT.
#define GFX_STAGE_COUNT 8
// One past D3DTSS_CONSTANT (32), so every named stage state indexes a per-stage array.
#define GFX_STAGE_STATE_COUNT 33

enum : uint32_t {
    // These flags occupy bit 16 and up of a D3DTSS_TEXCOORDINDEX value, so they OR with a small
    // coordinate-set index in the low bits. For example, D3DTSS_TCI_SPHEREMAP | 1 is 0x40001.
    D3DTSS_TCI_PASSTHRU = 0x00000,
    D3DTSS_TCI_CAMERASPACENORMAL = 0x10000,
    D3DTSS_TCI_CAMERASPACEPOSITION = 0x20000,
    D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR = 0x30000,
    D3DTSS_TCI_SPHEREMAP = 0x40000,
};

enum : uint32_t {
    D3DTOP_DISABLE = 1, D3DTOP_SELECTARG1 = 2, D3DTOP_SELECTARG2 = 3, D3DTOP_MODULATE = 4,
    D3DTOP_MODULATE2X = 5, D3DTOP_MODULATE4X = 6, D3DTOP_ADD = 7, D3DTOP_ADDSIGNED = 8,
    D3DTOP_ADDSIGNED2X = 9, D3DTOP_SUBTRACT = 10, D3DTOP_ADDSMOOTH = 11,
    D3DTOP_BLENDDIFFUSEALPHA = 12, D3DTOP_BLENDTEXTUREALPHA = 13, D3DTOP_BLENDFACTORALPHA = 14,
    D3DTOP_BLENDTEXTUREALPHAPM = 15, D3DTOP_BLENDCURRENTALPHA = 16,
};

enum : uint32_t {
    // The low four bits (D3DTA_SELECTMASK) pick the source, and COMPLEMENT and ALPHAREPLICATE are
    // modifier bits above them. For example, D3DTA_TEXTURE | D3DTA_COMPLEMENT is 0x12, and 0x12 &
    // D3DTA_SELECTMASK gives back 0x02, the texture.
    D3DTA_SELECTMASK = 0x0F,
    D3DTA_DIFFUSE = 0x00,
    D3DTA_CURRENT = 0x01,
    D3DTA_TEXTURE = 0x02,
    D3DTA_TFACTOR = 0x03,
    D3DTA_SPECULAR = 0x04,
    D3DTA_TEMP = 0x05,
    D3DTA_CONSTANT = 0x06,
    D3DTA_COMPLEMENT = 0x10,
    D3DTA_ALPHAREPLICATE = 0x20,
};

enum : uint32_t {
    // The COUNTn values sit in the low bits and PROJECTED is ORed on top. For example,
    // D3DTTFF_COUNT3 | D3DTTFF_PROJECTED is 259.
    D3DTTFF_DISABLE = 0, D3DTTFF_COUNT1 = 1, D3DTTFF_COUNT2 = 2, D3DTTFF_COUNT3 = 3,
    D3DTTFF_COUNT4 = 4, D3DTTFF_PROJECTED = 256,
};

// Sampler states.
enum : uint32_t {
    D3DSAMP_ADDRESSU = 1,
    D3DSAMP_ADDRESSV = 2,
    D3DSAMP_ADDRESSW = 3,
    D3DSAMP_BORDERCOLOR = 4,
    D3DSAMP_MAGFILTER = 5,
    D3DSAMP_MINFILTER = 6,
    D3DSAMP_MIPFILTER = 7,
    D3DSAMP_MIPMAPLODBIAS = 8,
    D3DSAMP_MAXMIPLEVEL = 9,
    D3DSAMP_MAXANISOTROPY = 10,
    D3DSAMP_SRGBTEXTURE = 11,
    D3DSAMP_ELEMENTINDEX = 12,
    D3DSAMP_DMAPOFFSET = 13,
};
// One past D3DSAMP_DMAPOFFSET (13), so sampler tables index every named sampler state directly.
#define GFX_SAMPLER_STATE_COUNT 14

enum : uint32_t {
    D3DTADDRESS_WRAP = 1, D3DTADDRESS_MIRROR = 2, D3DTADDRESS_CLAMP = 3,
    D3DTADDRESS_BORDER = 4, D3DTADDRESS_MIRRORONCE = 5,
};
enum : uint32_t { D3DTEXF_NONE = 0, D3DTEXF_POINT = 1, D3DTEXF_LINEAR = 2, D3DTEXF_ANISOTROPIC = 3 };

// Transforms.
enum : uint32_t {
    D3DTS_VIEW = 2,
    D3DTS_PROJECTION = 3,
    // D3DTS_TEXTUREn is 16 + n, so stage s uses D3DTS_TEXTURE0 + s for s below GFX_STAGE_COUNT.
    // D3DTS_WORLD stands apart at 256.
    D3DTS_TEXTURE0 = 16,
    D3DTS_TEXTURE1 = 17,
    D3DTS_TEXTURE2 = 18,
    D3DTS_TEXTURE3 = 19,
    D3DTS_TEXTURE4 = 20,
    D3DTS_TEXTURE5 = 21,
    D3DTS_TEXTURE6 = 22,
    D3DTS_TEXTURE7 = 23,
    D3DTS_WORLD = 256,
};

// Formats.
enum : uint32_t {
    // D3DFMT_UNKNOWN is 0, so a zeroed GfxSurfaceDesc reads as an unknown format.
    D3DFMT_UNKNOWN = 0,
    D3DFMT_R8G8B8 = 20,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_R5G6B5 = 23,
    D3DFMT_X1R5G5B5 = 24,
    D3DFMT_A1R5G5B5 = 25,
    D3DFMT_A4R4G4B4 = 26,
    D3DFMT_A8 = 28,
    D3DFMT_L8 = 50,
    D3DFMT_D24S8 = 75,
    D3DFMT_INDEX16 = 101,
    D3DFMT_INDEX32 = 102,
};

enum : uint32_t {
    // Usage and lock values are bits that are ORed together, while pool, resource-type and
    // multisample values are exclusive choices.
    D3DUSAGE_RENDERTARGET = 0x00000001,
    D3DUSAGE_DEPTHSTENCIL = 0x00000002,
    D3DUSAGE_WRITEONLY = 0x00000008,
    D3DUSAGE_DYNAMIC = 0x00000200,
    D3DUSAGE_AUTOGENMIPMAP = 0x00000400,
};
enum : uint32_t { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2, D3DPOOL_SCRATCH = 3 };
enum : uint32_t {
    D3DLOCK_READONLY = 0x00000010,
    D3DLOCK_NOOVERWRITE = 0x00001000,
    D3DLOCK_DISCARD = 0x00002000,
};
enum : uint32_t {
    D3DRTYPE_SURFACE = 1, D3DRTYPE_TEXTURE = 3, D3DRTYPE_VERTEXBUFFER = 6, D3DRTYPE_INDEXBUFFER = 7,
};
enum : uint32_t { D3DMULTISAMPLE_NONE = 0 };

// Flexible vertex format bits.
enum : uint32_t {
    // Position bits fall under D3DFVF_POSITION_MASK. The texture-coordinate count is (fvf &
    // D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT. For example, XYZ | DIFFUSE | TEX1 is 0x142,
    // which yields a count of 1.
    D3DFVF_XYZ = 0x002,
    D3DFVF_XYZRHW = 0x004,
    D3DFVF_POSITION_MASK = 0x400E,
    D3DFVF_NORMAL = 0x010,
    D3DFVF_PSIZE = 0x020,
    D3DFVF_DIFFUSE = 0x040,
    D3DFVF_SPECULAR = 0x080,
    D3DFVF_TEXCOUNT_MASK = 0xF00,
    D3DFVF_TEXCOUNT_SHIFT = 8,
    D3DFVF_TEX0 = 0x000,
    D3DFVF_TEX1 = 0x100,
    D3DFVF_TEX2 = 0x200,
};

enum : uint32_t {
    D3DPT_POINTLIST = 1, D3DPT_LINELIST = 2, D3DPT_LINESTRIP = 3,
    D3DPT_TRIANGLELIST = 4, D3DPT_TRIANGLESTRIP = 5, D3DPT_TRIANGLEFAN = 6,
};
// Clear flags are ORed. For example, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER is 3.
enum : uint32_t { D3DCLEAR_TARGET = 1, D3DCLEAR_ZBUFFER = 2, D3DCLEAR_STENCIL = 4 };
enum : uint32_t { D3DSBT_ALL = 1, D3DSBT_PIXELSTATE = 2, D3DSBT_VERTEXSTATE = 3 };
enum : uint32_t { D3DLIGHT_POINT = 1, D3DLIGHT_SPOT = 2, D3DLIGHT_DIRECTIONAL = 3 };

// Number of light slots the device tracks.
#define GFX_LIGHT_COUNT 8

// A floating-point colour, one float per channel, unlike the packed GfxColor.
struct GfxColorValue {
    float r, g, b, a;
};

struct GfxVector {
    float x, y, z;
};

// Same field order as Direct3D 9's material record.
struct GfxMaterial {
    GfxColorValue Diffuse;
    GfxColorValue Ambient;
    GfxColorValue Specular;
    GfxColorValue Emissive;
    float Power;
};

// Same field order as Direct3D 9's light record.
struct GfxLight {
    // Type holds one of the D3DLIGHT_* values.
    uint32_t Type;
    GfxColorValue Diffuse;
    GfxColorValue Specular;
    GfxColorValue Ambient;
    GfxVector Position;
    GfxVector Direction;
    float Range;
    float Falloff;
    float Attenuation0;
    float Attenuation1;
    float Attenuation2;
    float Theta;
    float Phi;
};

// Field names mirror the enums above: Format takes D3DFMT_*, Type takes D3DRTYPE_*, Usage takes
// D3DUSAGE_* bits and Pool takes D3DPOOL_*.
struct GfxSurfaceDesc {
    uint32_t Format;
    uint32_t Type;
    uint32_t Usage;
    uint32_t Pool;
    uint32_t MultiSampleType;
    uint32_t MultiSampleQuality;
    uint32_t Width;
    uint32_t Height;
};

struct GfxLockedRect {
    // Pitch is the byte distance between rows, so row y starts at (char*)pBits + y * Pitch. It
    // need not equal width times pixel size.
    int32_t Pitch;
    void* pBits;
};

struct GfxViewport {
    // X, Y, Width and Height are in pixels. MinZ and MaxZ bound the depth range.
    uint32_t X, Y, Width, Height;
    float MinZ, MaxZ;
};

struct GfxStats {
    uint64_t glCalls;       // every GL call the backend made
    uint64_t draws;         // draw calls that reached the backend
    uint64_t refusedDraws;  // draw calls turned away for bad input
    uint32_t programCount;  // generated programs in the cache
    uint64_t samplesPassed; // pixels the draws wrote while counting was on
};

// What the display hands the device so that Present can reach the window.
struct GfxPresenter {
    // Each callback below takes a void* user first, which pairs with this field.
    void* user;
    void (*drawable_size)(void* user, int* w, int* h);
    void (*swap)(void* user);
    int (*is_lost)(void* user);
};
