// Generated GLSL programs that stand in for the fixed-function pipeline: the
// key says which parts of the pipeline a draw needs, the text follows from it.
#pragma once

#include <string>

#include "platform/gfx/gfx_internal.h"

struct GlStageKey {
    uint8_t colorOp, colorArg1, colorArg2;
    uint8_t alphaOp, alphaArg1, alphaArg2;
    uint8_t resultTemp;
    uint8_t hasTexture;
    uint8_t coordIndex;  // vertex coordinate set
    uint8_t coordGen;    // D3DTSS_TCI_* >> 16
    uint8_t transformCount;
    uint8_t projected;
    uint8_t opaque;  // the texture's format has no alpha: it reads 1
};

struct GlProgramKey {
    uint8_t hasNormal, hasDiffuse, hasSpecular, texSets;
    uint8_t texSize[8];  // components of each coordinate set
    uint8_t lighting, specularEnable, localViewer, normalize;
    uint8_t colorVertex, diffuseSource, specularSource, ambientSource, emissiveSource;
    uint8_t lightMask, directionalMask, spotMask;
    uint8_t fogMode;   // D3DFOG_* in force, 0 for none
    uint8_t fogPixel;  // 1 = per pixel (table), 0 = per vertex
    uint8_t rangeFog;
    uint8_t alphaFunc;  // 0 when the alpha test is off
    uint8_t flat;       // colours from the first vertex of each primitive
    uint8_t stageCount;
    GlStageKey stage[GFX_STAGE_COUNT];
};

// Uniforms, in the order their values are kept.
enum GlUniform {
    U_WORLD_VIEW,
    U_PROJECTION,
    U_NORMAL_MATRIX,
    U_PIXEL,
    U_MAT_DIFFUSE,
    U_MAT_AMBIENT,
    U_MAT_SPECULAR,
    U_MAT_EMISSIVE,
    U_MAT_POWER,
    U_AMBIENT,
    U_LIGHT_POSITION,
    U_LIGHT_DIRECTION,
    U_LIGHT_DIFFUSE,
    U_LIGHT_SPECULAR,
    U_LIGHT_AMBIENT,
    U_LIGHT_ATTENUATION,
    U_LIGHT_SPOT,
    U_FOG,
    U_FOG_COLOR,
    U_TFACTOR,
    U_STAGE_CONSTANT,
    U_TEX_MATRIX,
    U_ALPHA_REF,
    U_COUNT
};

struct GlUniformInfo {
    const char* name;
    int components;  // floats per element: 16 mat4, 9 mat3, 4, 3, 2, 1
    int elements;
};
extern const GlUniformInfo gl_uniform_info[U_COUNT];
int gl_uniform_offset(int uniform);  // into a program's shadow copy
#define GL_UNIFORM_FLOATS 960

void gl_program_key_build(const GfxDevice* dev, GlProgramKey* key);
// The projection's fourth column is (0, 0, 0, 1): table fog then runs on device depth.
bool gl_projection_is_ortho(const float projection[16]);
// Every pixel the program writes has alpha exactly 1 with the device's state as it is.
bool gl_program_alpha_is_one(const GlProgramKey* key, const GfxState* state);
void gl_program_source(const GlProgramKey* key, std::string* vertex, std::string* fragment);
