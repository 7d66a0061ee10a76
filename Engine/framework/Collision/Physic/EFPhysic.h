// The physics object of a game object: its physical parameters (data for logic), its collision model and
// the user data through which the physics layer attaches the object's body; and the single manager that
// creates, lists and destroys them.
#pragma once

#include <cstdint>
#include <map>

#include <boost/shared_ptr.hpp>

#include "Engine/framework/Collision/CollisionModel/EFCollisionModel.h"

namespace database
{
class CollisionEnvironment;
class CollisionPolygon;
class PhysicsInstance;
}

namespace physic
{
// What an owner attaches to a physics object under a key of its own (the physics layer: the body).
class UserData
{
public:
    virtual ~UserData() = default;
};
}  // namespace physic

// Flags word bits with invariants of their own.
constexpr uint32_t kEFPhysicFlagAuxBlock = 0x10;     // the object carries a 180-byte auxiliary block
constexpr uint32_t kEFPhysicAuxBlockSize = 180;

class EFPhysicMgr;

class EFPhysic
{
public:
    // The initial parameters; the collision model records the instance and reads the manager's stamps.
    EFPhysic(database::PhysicsInstance* instance, const uint32_t* stampCounter);
    // Releases every user-data handle, frees the auxiliary block, destroys the collision model.
    ~EFPhysic();
    EFPhysic(const EFPhysic&) = delete;
    EFPhysic& operator=(const EFPhysic&) = delete;

    // Through the program's manager (gpoPhysicMgr).
    void Destroy();

    // Logic's flag changes (OR, AND NOT), each followed by the invariants: bits 16-19 copy bits 0-3, bit
    // 16 also follows bit 6, bits 17-19 clear while bit 7 or 8 is set, and bit 4 attaches the block.
    void SetFlags(uint32_t bits);
    void ResetFlags(uint32_t bits);
    uint32_t GetFlags() const { return muiFlags; }
    void* GetAuxBlock() const { return mpAuxBlock; }

    // Stores data under key, replacing (and releasing) an entry with the same key.
    void AddUserData(unsigned long key, boost::shared_ptr<physic::UserData> data);
    // A new handle to the data under key; an empty handle (and no new entry) when there is none.
    boost::shared_ptr<physic::UserData> GetUserData(unsigned long key) const;
    size_t GetUserDataCount() const { return mUserData.size(); }

    EFCollisionModel& GetCollisionModel() { return moCollisionModel; }
    EFPhysic* GetNext() const { return mpNext; }

    // Parameters set and read by logic.
    EFPhysic* mpNext;
    EFPhysic** mppPrevLink;  // the pointer that points at this object
    EFPhysic* mpOwner;
    uint32_t muiFlags;
    uint32_t muiPriority;
    float mfWeight;
    DTVector3d mVelocity;
    uint32_t muiState;  // bit 0x4: standing on a platform
    uint32_t muiStateChangeNotifyBits;
    float mfFallingSpeed;
    float mfFallingDelay;
    float mfRemainingFallingDelay;
    float mfFriction;
    float mfMinFloorNormalY;
    EFCollisionModel moCollisionModel;
    float mfHardness;
    float mfRebound;
    database::CollisionPolygon* mpFloor;
    uint32_t muiPlatformObjectId;
    database::EFObjCollisionPrim* mpPlatformPrim;
    uint32_t muiCurrentSurfaceType;
    uint32_t muiContext;  // logic's context word (gApiGameObj SetContextFlag)
    void* mpAuxBlock;

private:
    void ApplyFlagInvariants();

    std::map<uint32_t, boost::shared_ptr<physic::UserData>> mUserData;
};

class EFPhysicMgr
{
public:
    // Clears the physics-object pointer of an instance whose physics object is destroyed; the game-object
    // layer installs it. Without one the manager only destroys the object.
    typedef void (*OwnerRelease)(database::PhysicsInstance* owner);

    EFPhysicMgr() = default;
    ~EFPhysicMgr();
    EFPhysicMgr(const EFPhysicMgr&) = delete;
    EFPhysicMgr& operator=(const EFPhysicMgr&) = delete;

    // A new physics object at the front of list kind (0 or 1); any other kind is refused (null, message).
    EFPhysic* CreatePhysic(database::PhysicsInstance* instance, unsigned long kind);
    // Unlinks, releases the owner's pointer and destroys; null is ignored.
    void DestroyPhysic(EFPhysic* physic);
    // Clears the collision environment, then destroys list 0 and list 1 from their fronts.
    void Terminate();
    // Nothing is hit through the primitives here (casts go through the physics layer): 0, out untouched.
    long RayIntersect(const RayIntersectIn_& in, EFRayIntersectOut& out);
    database::CollisionEnvironment* GetCollMap() const { return mpCollisionEnvironment; }

    void SetOwnerRelease(OwnerRelease release) { mpOwnerRelease = release; }
    EFPhysic* GetFirst(unsigned long kind) const { return kind < 2 ? mLists[kind].mpFirst : nullptr; }
    uint32_t GetStampCounter() const { return muiStampCounter; }

    static EFPhysicMgr moPhysicMgr;

private:
    // A list head: {first object, the link field pointing at the head, no owner}.
    struct ListHead
    {
        EFPhysic* mpFirst = nullptr;
        EFPhysic** mppPrevLink = nullptr;
        EFPhysic* mpOwner = nullptr;
    };
    static void Unlink(EFPhysic* physic);

    database::CollisionEnvironment* mpCollisionEnvironment = nullptr;
    ListHead mLists[2];
    uint32_t muiStampCounter = 0;
    OwnerRelease mpOwnerRelease = nullptr;
};

extern EFPhysicMgr* gpoPhysicMgr;
