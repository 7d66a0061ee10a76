// The load-unit item types: the top byte of every unique id and name hash, the index of the table
// directory of an image and of the registry's item factories. Logic passes them as 32-bit values.
// Named after the class that the run-time type registry builds from each type's items. A type that a
// later need adds gets its name here, never a bare number elsewhere.
#pragma once

enum UidDataTypeId_e_
{
    UIDTYPE_STREAMED_CUTSCENE = 16,
    UIDTYPE_STREAMED_CUTSCENE_HASH = 17,
    UIDTYPE_LIGHT_INSTANCE = 18,
    UIDTYPE_SOUND_REF_COUNTER = 19,  // every load unit's item 0 of this type counts its live sounds
    UIDTYPE_SOUND_EVENT_DATA = 23,
    UIDTYPE_ENVIRONMENT = 24,
    UIDTYPE_PALETTE = 32,
    UIDTYPE_TEXTURE = 34,
    UIDTYPE_COLLISION_ENVIRONMENT = 36,  // registered by the physics layer while it runs
    UIDTYPE_LOGIC_CODE_ASSEMBLY = 38,
    UIDTYPE_LOGIC_CODE_RESOURCE = 39,
    UIDTYPE_GAME_OBJECT_DEFINITION_PROXY = 40,
    UIDTYPE_GAME_OBJECT_DEFINITION = 41,
    UIDTYPE_GAME_OBJECT_INSTANCE = 42,
    UIDTYPE_LOGIC_LIBRARY = 43,
    UIDTYPE_TEXTURE_ANIMATION_RESOURCE = 44,
    UIDTYPE_IM_THEME_DATA = 50,
    UIDTYPE_IM_STATE_DATA = 51,
    UIDTYPE_FONT = 58,
    UIDTYPE_QUAD_PALETTE = 59,
    UIDTYPE_TEXT = 60,
    UIDTYPE_STREAM = 67,
    UIDTYPE_PARTICLE_EMITTER_DEFINITION = 69,
    UIDTYPE_PARTICLE_EMITTER = 70,
    UIDTYPE_CAMERA_ANIMATION_RESOURCE = 73,
    UIDTYPE_JOINT_ANIMATION_RESOURCE = 79,
    UIDTYPE_ANIMATION_EXTENSION = 80,
    UIDTYPE_INTERACTIVE_MUSIC_DATA = 88,
    UIDTYPE_SND = 89,
    UIDTYPE_SND_BODY = 90,
    UIDTYPE_MODEL_RESOURCE = 91,
    UIDTYPE_SCENE_VECTOR_ARRAY = 94,
    UIDTYPE_SCENE_MATRIX_ARRAY = 95,
    UIDTYPE_GLOBAL_JOINT_ANIMATION_RESOURCE = 96,
    UIDTYPE_DSP_ZONE = 98,
    UIDTYPE_EMBEDDED_FILE = 99,
    UIDTYPE_DYNAMIC_GEOMETRY_MODEL = 100,
    UIDTYPE_UV_MATRIX_ANIMATION_RESOURCE = 104,
    UIDTYPE_DSP_FX_REVERB = 108,
    UIDTYPE_DSP_PROXY = 109,
};
static_assert(sizeof(UidDataTypeId_e_) == 4, "logic passes item types as 32-bit values");
