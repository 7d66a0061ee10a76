// Writers of the graphics records that load-unit items carry: materials, meshes (interleaved vertices,
// triangle strips and their display list), dynamic surfaces, static surface containers with their
// surfaces, and model resources with their joints, levels, parts and primitives. Every offset they store
// counts from the start of the item they are written into; the layouts come from the engine's record
// headers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Libraries/H/Graphics/HGVertexFormat.h"
#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

namespace lub
{

struct MaterialDesc
{
    struct Layer
    {
        std::string mTexture;  // a texture item's name (its UIDTYPE_TEXTURE name hash is stored); empty: none
        uint32_t mBlendMode = 0;  // how layers 1 and 2 combine
        uint32_t mWrapS = 1, mWrapT = 1;
        uint32_t mMinFilter = 0, mMagFilter = 0;
    };
    uint32_t mColor = 0xFFFFFFFFu;  // RGBA8, red in the top byte
    float mIntensity = 1.0f;
    uint32_t mCulling = 1;  // back faces
    uint32_t mBlendType = 0;
    uint32_t mCodeHigh = 0, mCodeLow = 0;
    std::vector<Layer> mLayers;  // at most 4
    uint32_t mLayerCount = 0xFFFFFFFFu;  // stored layer count; all ones: the layers given
};

// Appends a 256-byte material; returns its offset.
uint32_t AppendMaterial(Item& item, const MaterialDesc& desc);

// One mesh. The vertex count is the positions' count / 3; the other attributes the format names give one
// value set per vertex. Strips list vertex indices.
struct MeshDesc
{
    uint32_t mFormat = 0;  // HGVertexFormatBits
    uint32_t mStride = 0;  // bytes per vertex; 0: the layout's
    std::vector<float> mPositions;
    std::vector<float> mNormals;
    std::vector<uint32_t> mColors0, mColors1;  // RGBA8, red in the top byte
    std::vector<float> mTexCoords0, mTexCoords1;
    std::vector<float> mWeights;  // 4 per vertex
    std::vector<uint8_t> mBones;  // 4 per vertex
    std::vector<std::vector<uint16_t>> mStrips;
    uint32_t mMaterial = 0;     // index among the surface's materials (the container's for static meshes)
    bool mDisplayList = true;   // one triangle-strip draw per strip, every attribute indexed
    bool mEffectBlock = false;  // a zeroed effect block (skinned meshes always get one)
    // Dynamic surfaces: the shadow-volume triangles (three vertex indices each, wound so that
    // (p2 - p0) x (p1 - p0) points out) and, made from them, the edges two of them share.
    std::vector<uint16_t> mShadowTriangles;
};

// The interleaved vertex bytes of a mesh (plain layout, the mesh's stride).
std::vector<uint8_t> VertexBytes(const MeshDesc& mesh);
// The display-list bytes of a mesh's strips, padded to 32.
std::vector<uint8_t> DisplayListBytes(const MeshDesc& mesh);

constexpr uint32_t kAllGroups = 0xFFFFFFFFu;

struct DynamicSurfaceDesc
{
    std::vector<MaterialDesc> mMaterials;
    std::vector<MeshDesc> mMeshes;
    std::vector<std::pair<uint32_t, uint32_t>> mGroups;  // {first mesh, mesh count}; empty: one of all meshes
    uint32_t mOpaqueGroups = kAllGroups;  // all ones: every group
    uint32_t mTransparentGroups = 0;
    uint32_t mBoneMatrixCount = 0;
    uint32_t mBonePairIndex = 1;  // the skinning slot the surface's skinned materials use
};

// Appends a dynamic surface record (44 bytes) with its materials and meshes; returns its offset.
uint32_t AppendDynamicSurface(Item& item, const DynamicSurfaceDesc& desc);

struct StaticContainerDesc
{
    std::vector<MaterialDesc> mMaterials;  // render list i draws with material i
    std::vector<std::vector<MeshDesc>> mSurfaces;
    uint32_t mPoolEntries = kAllGroups;  // all ones: two per mesh
};

// Appends a static surface container record (32 bytes) with its materials, lists, pool and surfaces;
// returns its offset.
uint32_t AppendStaticSurfaceContainer(Item& item, const StaticContainerDesc& desc);

struct JointDesc
{
    std::string mName;
    uint16_t mParent = 0xFFFF;
    float mLocal[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

struct ModelPartDesc
{
    uint32_t mKind = 1;  // 1 rigid, 2 skinned
    std::vector<uint16_t> mJoints;
    bool mHasSurface = true;
    DynamicSurfaceDesc mSurface;  // a skinned part's surface gets one bone matrix per listed joint
};

// A primitive record of a model. Shape and switch default from the run-time type (3/4/5 object-collision
// sphere, capsule, box; 53/54/55 plain).
struct PrimitiveResourceDesc
{
    uint32_t mRuntimeType = 3;
    std::vector<uint32_t> mLogicAttribs;  // empty: none (null offset)
    uint32_t mShape = 0;                  // 0: from the run-time type
    int mObjectCollision = -1;            // -1: from the run-time type
    uint32_t mTag = 0;
    uint32_t mJoint = 0x7FFFFFFFu;
    float mTranslation[3] = {0, 0, 0};
    std::vector<uint32_t> mAttributes;  // object collision: up to eleven words, the rest zero
    std::vector<float> mValues;         // radius; radius and segment vector; half extents
    uint32_t mValuesAt = 0;             // non-zero: stored as given instead of the written block
    // Set: writes the whole record itself (a physics-layer resource) and returns its offset in the item.
    std::function<uint32_t(Item&, const PrimitiveResourceDesc&)> mAppendRecord;
};

// A particle-emitter attachment of a model: its placement, its definition by name, the joint it hangs on
// (the name hash; kEmitterOnObject for the object's own transform) and its id in the object's container.
struct ModelEmitterDesc
{
    float mMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::string mDefinition;
    uint32_t mJoint = 0x7FFFFFFFu;
    uint32_t mEmitterId = 0;
};

struct ModelDesc
{
    std::vector<JointDesc> mJoints;  // parents before children
    std::vector<std::vector<ModelPartDesc>> mLevels;
    std::vector<float> mThresholds;  // squared distances, one fewer than the levels
    uint32_t mShadowLevel = 0xFFFFFFFFu;
    float mSphere[4] = {0, 0, 0, 1};
    uint32_t mTransparencyMode = 0;
    std::vector<PrimitiveResourceDesc> mPrimitives;
    std::vector<ModelEmitterDesc> mEmitters;
};

// The name hash of a joint, as the model's joint records and hash table store it.
uint32_t JointNameHash(const std::string& name);

// A model resource (UIDTYPE_MODEL_RESOURCE): head; part flags 48 (from the surfaces' groups); joint count 52;
// level count 54; skinned and rigid flags 56, 58 (from the part kinds); transparency mode 60; bounding
// sphere 64; joints 80; inverse bind matrices 84 (of the joints' rest pose); thresholds 88; level table 92;
// shadow level 96; primitive list 100; emitters 108, 112 (80-byte records); joint hash table 116.
Item& AddModel(LoadUnitBuilder& lu, const std::string& name, const ModelDesc& desc, ImageKind image = kGeneralImage);

// A dynamic geometry model (UIDTYPE_DYNAMIC_GEOMETRY_MODEL): head; list node 48 (null, null, null: the
// engine writes it); flags 60; level count 64; bounding sphere 68 (model space); thresholds 84 (squared
// distances, one fewer than the levels); level table 88, each level {surface, two run-time list heads}.
struct DynamicGeometryModelDesc
{
    uint32_t mFlags = 0;  // 0x1 transparent, 0x2 effects, 0x8 always with the transparent models
    float mSphere[4] = {0, 0, 0, 1};
    std::vector<DynamicSurfaceDesc> mLevels;
    std::vector<float> mThresholds;
};
Item& AddDynamicGeometryModel(LoadUnitBuilder& lu, const std::string& name, const DynamicGeometryModelDesc& desc);

}  // namespace lub
