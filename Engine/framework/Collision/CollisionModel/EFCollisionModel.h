// The run-time collision primitives of one game object, embedded in its physics object: filled by the
// model instance, optionally fronted by a primary volume of its own, searched by tag, index and joint.
// The model points at its primitives without owning them, except its own primary volume.
#pragma once

#include <cstdint>

#include "Engine/framework/Collision/ObjCollision/EFObjCollisionPrim.h"
#include "Libraries/Base/Collections/DTVector.h"

namespace database
{
class PhysicsInstance;
}

// 0 and 1 select modes 1 and 2 of the logic bounding-sphere setters; any other value clears the mode.
enum EFBSphereParameterFlag_e
{
    EFBSPHERE_MODE_1 = 0,
    EFBSPHERE_MODE_2 = 1,
};

class EFCollisionModel
{
public:
    // The stamp counter the model stores with the bounding sphere and the saved position (the physics
    // manager's, handed in by it).
    EFCollisionModel(database::PhysicsInstance* owner, const uint32_t* stampCounter);
    // Frees the list and destroys a primary volume the model still owns; other primitives are left alone.
    virtual ~EFCollisionModel();
    EFCollisionModel(const EFCollisionModel&) = delete;
    EFCollisionModel& operator=(const EFCollisionModel&) = delete;

    void AddPrimitive(database::EFObjCollisionPrim* prim);
    // First index with the tag (disabled ones included), -1 when none.
    long PrimTagToPrimIndex(unsigned long tag) const;
    unsigned long GetCountPrims(unsigned long tag) const;
    // First enabled primitive with the tag, null when none.
    database::EFObjCollisionPrim* PrimTagToColPrim(unsigned long tag) const;
    // Among the enabled primitives on the joint, the one of rank n (0 first); null when there are n or fewer.
    database::EFObjCollisionPrim* JointIndexToColPrim(unsigned long joint, unsigned long n) const;
    // Replaces the front of the list by a new primary volume (shape 3-6) on transfo and returns the front
    // (null when the list is empty). An old front the model owned is destroyed, unless an actor is built
    // on it: a body still points at it, so it is kept until the model goes (after the body).
    database::EFObjCollisionPrim* CreatePrimaryVolume(DTTransfo& transfo, unsigned long shape);
    // Stores the primary primitive's current world position and the stamp; nothing without one.
    void SavePrimaryPrimPos();
    long SetLogicBSPhereRadius(EFBSphereParameterFlag_e flag, float radius);
    long SetLogicBSpherePosition(EFBSphereParameterFlag_e flag, const DTVector3d& position);

    unsigned long GetPrimitiveCount() const { return mpPrimitives->GetSize(); }
    database::EFObjCollisionPrim* GetPrimitive(unsigned long i) const
    {
        return i < mpPrimitives->GetSize() ? (*mpPrimitives)[static_cast<uint32_t>(i)] : nullptr;
    }
    void SetPrimaryPrimIndex(uint32_t index) { muiPrimaryIndex = index; }
    uint32_t GetPrimaryPrimIndex() const { return muiPrimaryIndex; }
    bool HasPrimaryVolume() const { return mbHasPrimaryVolume; }
    database::PhysicsInstance* GetOwner() const { return mpOwner; }
    uint32_t GetBSphereModes() const { return muiBSphereModes; }
    float GetLogicBSphereRadius() const { return mfBSphereRadius; }
    const DTVector3d& GetLogicBSpherePosition() const { return mBSpherePosition; }
    uint32_t GetRadiusStamp() const { return muiRadiusStamp; }
    uint32_t GetPositionStamp() const { return muiPositionStamp; }
    uint32_t GetSavedPositionStamp() const { return muiSavedPositionStamp; }
    const DTVector3d& GetSavedPrimaryPos() const { return mSavedPrimaryPos; }

private:
    DTVector<database::EFObjCollisionPrim*>* mpPrimitives;
    DTVector<database::EFObjCollisionPrim*>* mpRetiredVolumes;  // owned; replaced while in a body
    DTVector3d mBSpherePosition;
    float mfBSphereRadius;
    uint32_t muiBSphereModes;  // bits 0-3 radius mode, bits 4-7 position mode
    uint32_t muiRadiusStamp;
    uint32_t muiPositionStamp;
    uint32_t muiSavedPositionStamp;
    uint32_t muiPrimaryIndex;
    DTVector3d mSavedPrimaryPos;
    bool mbHasPrimaryVolume;
    database::PhysicsInstance* mpOwner;
    const uint32_t* mpStampCounter;
};
