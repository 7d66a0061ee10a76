// Model resource (load-unit items of UIDTYPE_MODEL_RESOURCE): the shared, read-only description of a drawable
// model that model instances read every frame: its joint hierarchy with inverse bind matrices, its levels of
// detail (each a geometry record of parts that own a dynamic surface), its collision and trigger primitives,
// its particle-emitter attachments and its transparency mode.
//
// A record whose tables reach outside its load unit's data, whose joints name a parent after themselves,
// whose parts name joints the model lacks, or whose surfaces need more matrices than their parts list, is
// refused with a message at construction: it is left with no joints, levels, primitives or emitters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/framework/Database/LoadInPlaceBase.h"
#include "Libraries/Base/Math/DTMatrix.h"

class DTTransfo;
class HGDynamicSurface;
namespace particle_engine
{
class ParticleEmitterDefinition;
}

// How a model's surfaces blend: 0 not transparent (its materials alpha-blend), 1 to 4 the transparent kinds.
enum TransparencyMode_e_ : uint32_t
{
    TRANSPARENCY_NONE = 0,
    TRANSPARENCY_ALPHA = 1,
    TRANSPARENCY_ADDITIVE = 2,
    TRANSPARENCY_SUBTRACTIVE = 3,
    TRANSPARENCY_ALPHA_5 = 4,
};

namespace database
{
class PrimitiveResourceBase;

// One geometry part of a level: the joints its vertices follow (rigid) or that index its skinning matrices
// (skinned), and its surface.
struct ModelGeometryPart
{
    enum : uint32_t
    {
        kRigid = 1,
        kSkinned = 2,
    };
    uint32_t muiKind;
    uint32_t muiJointCount;  // the low 16 bits
    uint16_t* mpJointIndices;
    HGDynamicSurface* mpSurface;

    uint32_t GetJointCount() const { return muiJointCount & 0xFFFFu; }
};
static_assert(sizeof(ModelGeometryPart) == 16, "a geometry part is 16 bytes");

// One level of detail: its parts.
struct ModelGeometryResource
{
    uint32_t muiPartCount;
    ModelGeometryPart** mppParts;
};
static_assert(sizeof(ModelGeometryResource) == 8, "a geometry record is 8 bytes");

class ModelResource : public LoadInPlaceBase
{
public:
    enum : uint32_t
    {
        kHasTransparentParts = 0x1,
        kHasOpaqueParts = 0x2,
        kNoParent = 0xFFFF,
        kLastLevel = 0xFFFFFFFFu,  // the shadow level: the last level
    };
    struct Joint
    {
        DTMatrix mLocal;
        uint16_t muiParent;  // kNoParent for a root
        uint16_t muiUnused66;
        uint32_t muiUnused68;
        uint32_t muiNameHash;
        uint32_t muiUnused76;
    };
    struct JointHash
    {
        uint32_t muiHash;
        uint32_t muiIndex;
    };
    struct PrimitiveList
    {
        uint32_t muiCount;
        PrimitiveResourceBase** mppPrimitives;
    };
    static constexpr uint32_t kEmitterRecordSize = 80;

    // In place (the context's base at the item): relocates every table, builds each part's surface and each
    // primitive (unknown run-time types stay unconstructed, with a message).
    explicit ModelResource(const lip::RelocationContext& ctx);
    // Destroys every part's surface.
    ~ModelResource() override;
    // What construction writes in place beyond the record: the level table, each level and its part table,
    // each part and its surface, the primitive list, its table and its primitives, and the emitter
    // records. A part outside the image is left to construction's check, which refuses the model.
    static uint32_t LipItemOwnedRanges(const uint8_t* item, unsigned long available, uint32_t (*ranges)[2],
                                       uint32_t room);

    // One call per geometry part, walking all parts of all levels (the cursor is shared by every model:
    // the streamer paces one at a time): 0 while parts remain, 1 when the walk is done (and restarts).
    int ContinueCreation(const lip::RelocationContext& ctx);
    // transforms[0 .. joint count): each reset, given its joint's local matrix (dirty), and attached to its
    // parent's transform.
    void BuildJointHierarchy(DTTransfo* transforms) const;
    // 0 and the index of the first joint record with that name hash; 1 (index untouched) when none has it.
    uint32_t GetJointIndex(uint32_t hash, uint32_t* index) const;
    // The joint index by binary search of the hash table; 0xFFFFFFFF when absent.
    uint32_t GetJointIndexFromHash(uint32_t hash) const;
    // The first level i whose threshold is above the squared distance, else the last level.
    uint32_t GetLODIndexAtDistSqr(float distanceSquared, uint32_t unused) const;
    // Stores the mode, and for modes 0 to 4 the transparent flag and every surface's transparency.
    void SetTransparency(TransparencyMode_e_ mode) const;

    uint32_t GetJointCount() const { return muiJointCount; }
    const Joint* GetJoint(uint32_t i) const { return i < muiJointCount ? &mpJoints[i] : nullptr; }
    const DTMatrix* GetBindMatrix(uint32_t i) const { return i < muiJointCount ? &mpBindMatrices[i] : nullptr; }
    uint32_t GetLevelCount() const { return mucLevelCount; }
    const ModelGeometryResource* GetLevel(uint32_t i) const { return i < mucLevelCount ? mppLevels[i] : nullptr; }
    // The level drawn for shadows (kLastLevel resolved).
    uint32_t GetShadowLevel() const { return muiShadowLevel == kLastLevel ? mucLevelCount - 1u : muiShadowLevel; }
    uint32_t GetPartFlags() const { return muiPartFlags; }
    bool HasSkinnedGeometry() const { return muiSkinnedGeometry != 0; }
    bool HasRigidGeometry() const { return muiRigidGeometry != 0; }
    bool IsTransparent() const { return mucTransparent != 0; }
    TransparencyMode_e_ GetTransparencyMode() const { return meTransparencyMode; }
    // Centre x, y, z and radius in model space.
    const float* GetBoundingSphere() const { return mafBoundingSphere; }
    uint32_t GetPrimitiveCount() const { return mpPrimitives != nullptr ? mpPrimitives->muiCount : 0; }
    PrimitiveResourceBase* GetPrimitive(uint32_t i) const
    {
        return i < GetPrimitiveCount() ? mpPrimitives->mppPrimitives[i] : nullptr;
    }
    // One particle-emitter attachment (80 bytes): placement, definition (a name hash in the file), joint
    // (kEmitterOnObject: the object's own transform) and the emitter's id in the object's container.
    struct EmitterRecord
    {
        DTMatrix mLocalMatrix;
        particle_engine::ParticleEmitterDefinition* mpDefinition;
        uint32_t muiJoint;
        uint32_t muiEmitterId;
        uint32_t muiUnused;
    };
    static constexpr uint32_t kEmitterOnObject = 0x7FFFFFFFu;
    static_assert(sizeof(DTMatrix) == 64, "an emitter record's matrix is 64 bytes");
    const EmitterRecord* GetEmitter(uint32_t i) const
    {
        return i < muiEmitterCount ? reinterpret_cast<const EmitterRecord*>(mpEmitters) + i : nullptr;
    }
    uint32_t GetEmitterCount() const { return muiEmitterCount; }
    const uint8_t* GetEmitterRecord(uint32_t i) const
    {
        return i < muiEmitterCount ? mpEmitters + i * kEmitterRecordSize : nullptr;
    }

    // The record as stored (public so its layout can be pinned below).
    uint32_t muiPartFlags;                 // 48
    uint16_t muiJointCount;                // 52
    uint8_t mucLevelCount;                 // 54
    mutable uint8_t mucTransparent;        // 55
    uint16_t muiSkinnedGeometry;           // 56
    uint16_t muiRigidGeometry;             // 58
    mutable TransparencyMode_e_ meTransparencyMode;  // 60
    float mafBoundingSphere[4];            // 64
    Joint* mpJoints;                       // 80
    DTMatrix* mpBindMatrices;              // 84
    float* mpLevelThresholds;              // 88: squared distances, one fewer than the levels
    ModelGeometryResource** mppLevels;     // 92
    uint32_t muiShadowLevel;               // 96
    PrimitiveList* mpPrimitives;           // 100
    uint32_t muiUnused104;                 // 104
    uint32_t muiEmitterCount;              // 108
    uint8_t* mpEmitters;                   // 112
    JointHash* mpJointHashes;              // 116

private:
    // Null when the stored tables can be relocated and built; else the reason, in why.
    const char* Check(const lip::RelocationContext& ctx, char* why, size_t size) const;
    void Refuse(const char* why);
};
static_assert(sizeof(ModelResource::Joint) == 80, "a joint record is 80 bytes");
static_assert(offsetof(ModelResource::Joint, muiParent) == 64, "joint parent");
static_assert(offsetof(ModelResource::Joint, muiNameHash) == 72, "joint name hash");
LIP_STATIC_ASSERT_OFFSET(ModelResource, muiPartFlags, 48)
LIP_STATIC_ASSERT_OFFSET(ModelResource, muiJointCount, 52)
LIP_STATIC_ASSERT_OFFSET(ModelResource, mucLevelCount, 54)
LIP_STATIC_ASSERT_OFFSET(ModelResource, mucTransparent, 55)
LIP_STATIC_ASSERT_OFFSET(ModelResource, muiSkinnedGeometry, 56)
LIP_STATIC_ASSERT_OFFSET(ModelResource, muiRigidGeometry, 58)
LIP_STATIC_ASSERT_OFFSET(ModelResource, meTransparencyMode, 60)
LIP_STATIC_ASSERT_OFFSET(ModelResource, mafBoundingSphere, 64)
LIP_STATIC_ASSERT_OFFSET(ModelResource, mpJoints, 80)
LIP_STATIC_ASSERT_OFFSET(ModelResource, mpBindMatrices, 84)
LIP_STATIC_ASSERT_OFFSET(ModelResource, mpLevelThresholds, 88)
LIP_STATIC_ASSERT_OFFSET(ModelResource, mppLevels, 92)
LIP_STATIC_ASSERT_OFFSET(ModelResource, muiShadowLevel, 96)
LIP_STATIC_ASSERT_OFFSET(ModelResource, mpPrimitives, 100)
LIP_STATIC_ASSERT_OFFSET(ModelResource, muiEmitterCount, 108)
LIP_STATIC_ASSERT_OFFSET(ModelResource, mpEmitters, 112)
LIP_STATIC_ASSERT_OFFSET(ModelResource, mpJointHashes, 116)
static_assert(sizeof(ModelResource) == 120, "a model resource is 120 bytes");
}  // namespace database
