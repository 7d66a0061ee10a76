/*
 * Keeps physics objects on two intrusive lists and ties their lives to the manager that created
 * them. CreatePhysic gives each object the address of the manager's stamp counter, so the manager
 * has to outlive them; its destructor runs Terminate, which destroys whatever is still listed.
 * Destroy and Terminate both go through DestroyPhysic, which unlinks, notifies the owner and
 * deletes. Flag changes pass through one routine that recomputes the dependent bits.
 */
#include "Engine/framework/Collision/Physic/EFPhysic.h"

#include <cstdlib>

#include "Libraries/Base/Debug/DTPrintf.h"

EFPhysicMgr EFPhysicMgr::moPhysicMgr;
EFPhysicMgr* gpoPhysicMgr = &EFPhysicMgr::moPhysicMgr;

EFPhysic::EFPhysic(database::PhysicsInstance* instance, const uint32_t* stampCounter)
    : mpNext(nullptr),
      mppPrevLink(nullptr),
      mpOwner(this),
      muiFlags(0),
      muiPriority(0),
      mfWeight(1.0f),
      mVelocity(0.0f, 0.0f, 0.0f),
      muiState(0),
      muiStateChangeNotifyBits(0),
      mfFallingSpeed(-1.5f),
      mfFallingDelay(0.2f),
      mfRemainingFallingDelay(0.2f),
      mfFriction(1.0f),
      mfMinFloorNormalY(0.7071f),
      moCollisionModel(instance, stampCounter),
      mfHardness(1.0f),
      mfRebound(0.0f),
      mpFloor(nullptr),
      muiPlatformObjectId(0),
      mpPlatformPrim(nullptr),
      muiCurrentSurfaceType(0),
      muiContext(0),
      mpAuxBlock(nullptr)
{
}

EFPhysic::~EFPhysic()
{
    // Handles are dropped while the block and the collision model still exist; the model, a
    // member, is destroyed after this body.
    mUserData.clear();
    ::operator delete(mpAuxBlock);
    mpAuxBlock = nullptr;
}

void EFPhysic::Destroy()
{
    gpoPhysicMgr->DestroyPhysic(this);
}

void EFPhysic::ApplyFlagInvariants()
{
    // Bits 16-19 are rebuilt on each call, so a caller cannot set them directly. Flags 0x3 become
    // 0x30003; adding 0x80 gives 0x10083, and clearing 0x80 brings back 0x30003.
    uint32_t f = (muiFlags & ~0x000F0000u) | ((muiFlags & 0xFu) << 16);
    if (f & 0x40u)
        f |= 0x10000u;
    if (f & 0x180u)
        f &= ~0x000E0000u;
    muiFlags = f;
    // Clearing bit 4 keeps the block, and setting it again reuses it; only the destructor frees
    // it.
    if ((f & kEFPhysicFlagAuxBlock) && mpAuxBlock == nullptr)
        mpAuxBlock = ::operator new(kEFPhysicAuxBlockSize);
}

void EFPhysic::SetFlags(uint32_t bits)
{
    muiFlags |= bits;
    ApplyFlagInvariants();
}

void EFPhysic::ResetFlags(uint32_t bits)
{
    muiFlags &= ~bits;
    ApplyFlagInvariants();
}

void EFPhysic::AddUserData(unsigned long key, boost::shared_ptr<physic::UserData> data)
{
    // Keys are narrowed to 32 bits here and in GetUserData, so keys with equal low 32 bits share
    // an entry.
    mUserData[static_cast<uint32_t>(key)] = data;
}

boost::shared_ptr<physic::UserData> EFPhysic::GetUserData(unsigned long key) const
{
    const auto it = mUserData.find(static_cast<uint32_t>(key));
    return it != mUserData.end() ? it->second : boost::shared_ptr<physic::UserData>();
}

// ---------------------------------------------------------------------------------------------------------

EFPhysicMgr::~EFPhysicMgr()
{
    Terminate();
}

EFPhysic* EFPhysicMgr::CreatePhysic(database::PhysicsInstance* instance, unsigned long kind)
{
    if (kind > 1)
    {
        DTPrintf("physics manager: no list of kind %lu (0 or 1): physics object refused\n", kind);
        return nullptr;
    }
    EFPhysic* physic = new EFPhysic(instance, &muiStampCounter);
    ListHead& head = mLists[kind];
    physic->mpOwner = physic;
    // The old front is relinked before the head is overwritten: with A listed, adding B points A's
    // mppPrevLink at B's mpNext and B's at the head.
    if (head.mpFirst != nullptr)
        head.mpFirst->mppPrevLink = &physic->mpNext;
    physic->mpNext = head.mpFirst;
    physic->mppPrevLink = &head.mpFirst;
    head.mpFirst = physic;
    return physic;
}

// mppPrevLink addresses either the head or the previous object's mpNext, so removal needs neither
// the list nor a special case for the front.
void EFPhysicMgr::Unlink(EFPhysic* physic)
{
    if (physic->mppPrevLink != nullptr)
        *physic->mppPrevLink = physic->mpNext;
    if (physic->mpNext != nullptr)
        physic->mpNext->mppPrevLink = physic->mppPrevLink;
    physic->mpNext = nullptr;
    physic->mppPrevLink = nullptr;
}

void EFPhysicMgr::DestroyPhysic(EFPhysic* physic)
{
    if (physic == nullptr)
        return;
    Unlink(physic);
    // The owner is read from the collision model, so this must precede the delete.
    if (mpOwnerRelease != nullptr && physic->GetCollisionModel().GetOwner() != nullptr)
        mpOwnerRelease(physic->GetCollisionModel().GetOwner());
    delete physic;
}

void EFPhysicMgr::Terminate()
{
    mpCollisionEnvironment = nullptr;
    for (ListHead& head : mLists)
    {
        // Each call advances mpFirst through Unlink, which ends the loop; a repeated Terminate
        // finds both lists empty.
        while (head.mpFirst != nullptr)
            DestroyPhysic(head.mpFirst);
    }
}

long EFPhysicMgr::RayIntersect(const RayIntersectIn_&, EFRayIntersectOut&)
{
    return 0;
}
