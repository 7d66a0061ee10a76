/*
 * Holds a game object's list of collision primitives and answers lookups by tag or joint with
 * linear scans in list order. Index 0 can be a primary volume the model created itself and must
 * delete; mbHasPrimaryVolume tells this apart from borrowed entries, so the flag and the front
 * have to change together. A replaced volume that still has an actor link moves to a second list,
 * which is emptied only in the destructor. The sphere setters and the saved position take stamps
 * from an outside counter that is read through a stored pointer and must stay valid meanwhile.
 */
#include "Engine/framework/Collision/CollisionModel/EFCollisionModel.h"

#include "Engine/framework/Collision/ObjCollision/EFObjCollisionKinds.h"
#include "Libraries/Base/Debug/DTPrintf.h"

// The primary index starts at 0xFFFFFFFF, the value SavePrimaryPrimPos takes as "none chosen". The
// retired list stays null until a first volume has to be kept.
EFCollisionModel::EFCollisionModel(database::PhysicsInstance* owner, const uint32_t* stampCounter)
    : mpPrimitives(new DTVector<database::EFObjCollisionPrim*>()),
      mpRetiredVolumes(nullptr),
      mBSpherePosition(0.0f, 0.0f, 0.0f),
      mfBSphereRadius(0.0f),
      muiBSphereModes(0),
      muiRadiusStamp(0),
      muiPositionStamp(0),
      muiSavedPositionStamp(0),
      muiPrimaryIndex(0xFFFFFFFFu),
      mSavedPrimaryPos(0.0f, 0.0f, 0.0f),
      mbHasPrimaryVolume(false),
      mpOwner(owner),
      mpStampCounter(stampCounter)
{
}

EFCollisionModel::~EFCollisionModel()
{
    // A primary volume still at the front has no other owner: freeing only the list would lose it.
    if (mbHasPrimaryVolume && !mpPrimitives->IsEmpty())
        delete (*mpPrimitives)[0];
    delete mpPrimitives;
    if (mpRetiredVolumes != nullptr)
    {
        // Retired volumes were removed from the main list before they were stored here, so none of
        // them is the front deleted above.
        for (database::EFObjCollisionPrim* volume : *mpRetiredVolumes)
            delete volume;
        delete mpRetiredVolumes;
    }
}

// Appending leaves a primary volume at index 0. The pointer must not be null, because the scans
// dereference each entry without a test.
void EFCollisionModel::AddPrimitive(database::EFObjCollisionPrim* prim)
{
    mpPrimitives->PushBack(prim);
}

long EFCollisionModel::PrimTagToPrimIndex(unsigned long tag) const
{
    for (uint32_t i = 0; i < mpPrimitives->GetSize(); ++i)
    {
        if ((*mpPrimitives)[i]->GetTag() == tag)
            return static_cast<long>(i);
    }
    return -1;
}

// Disabled primitives count too, so the result can exceed what PrimTagToColPrim is able to find
// for the same tag.
unsigned long EFCollisionModel::GetCountPrims(unsigned long tag) const
{
    unsigned long count = 0;
    for (database::EFObjCollisionPrim* prim : *mpPrimitives)
    {
        if (prim->GetTag() == tag)
            ++count;
    }
    return count;
}

database::EFObjCollisionPrim* EFCollisionModel::PrimTagToColPrim(unsigned long tag) const
{
    for (database::EFObjCollisionPrim* prim : *mpPrimitives)
    {
        if (prim->GetTag() == tag && !prim->IsDisabled())
            return prim;
    }
    return nullptr;
}

database::EFObjCollisionPrim* EFCollisionModel::JointIndexToColPrim(unsigned long joint, unsigned long n) const
{
    for (database::EFObjCollisionPrim* prim : *mpPrimitives)
    {
        if (prim->GetJointIndex() == joint && !prim->IsDisabled())
        {
            if (n == 0)
                return prim;
            // Only enabled matches use up the rank. With n = 1 and three primitives on the joint,
            // the first of them disabled, the second lowers n to 0 and the third is returned.
            --n;
        }
    }
    return nullptr;
}

database::EFObjCollisionPrim* EFCollisionModel::CreatePrimaryVolume(DTTransfo& transfo, unsigned long shape)
{
    if (!mpPrimitives->IsEmpty())
    {
        database::EFObjCollisionPrim* front = (*mpPrimitives)[0];
        // The front leaves the list whether the model owns it or not; a borrowed one is dropped
        // without being deleted.
        mpPrimitives->RemoveAt(0);
        if (mbHasPrimaryVolume && front->GetActorLink() != nullptr)
        {
            if (mpRetiredVolumes == nullptr)
                mpRetiredVolumes = new DTVector<database::EFObjCollisionPrim*>();
            mpRetiredVolumes->PushBack(front);
        }
        else if (mbHasPrimaryVolume)
            delete front;
    }
    database::EFObjCollisionPrim* volume = nullptr;
    switch (shape)
    {
    case EFPRIM_SPHERE:
        volume = new database::EFObjCollisionSphere(&transfo);
        break;
    case EFPRIM_SWEPT_SPHERE:
        volume = new database::EFObjCollisionSweptSphere(&transfo);
        break;
    case EFPRIM_BBOX:
        volume = new database::EFObjCollisionBBox(&transfo);
        break;
    case EFPRIM_POLYGON:
        volume = new database::EFObjCollisionPolygon(&transfo);
        break;
    default:
        DTPrintf("collision model: no primary volume of shape %lu\n", shape);
        break;
    }
    if (volume != nullptr)
        mpPrimitives->Insert(0, volume);
    // With an unsupported shape the front is now a borrowed primitive or absent. A flag left true
    // would make the destructor delete something the model does not own.
    mbHasPrimaryVolume = volume != nullptr;
    return mpPrimitives->IsEmpty() ? nullptr : (*mpPrimitives)[0];
}

void EFCollisionModel::SavePrimaryPrimPos()
{
    if (muiPrimaryIndex == 0xFFFFFFFFu || muiPrimaryIndex >= mpPrimitives->GetSize())
        return;
    database::EFObjCollisionPrim* prim = (*mpPrimitives)[muiPrimaryIndex];
    // Has to run before GetPos, so that the position saved is the current one.
    prim->PrecalcPrimData();
    mSavedPrimaryPos = prim->GetPos();
    muiSavedPositionStamp = *mpStampCounter;
}

long EFCollisionModel::SetLogicBSPhereRadius(EFBSphereParameterFlag_e flag, float radius)
{
    // Keeps bits 4-7, so changing or clearing the radius mode leaves the position mode as it was.
    const uint32_t positionMode = muiBSphereModes & 0xF0u;
    if (flag != EFBSPHERE_MODE_1 && flag != EFBSPHERE_MODE_2)
    {
        // Clearing resets only the mode bits; the last radius and its stamp stay readable.
        muiBSphereModes = positionMode;
        return 0;
    }
    const uint32_t mode = flag == EFBSPHERE_MODE_1 ? 1u : 2u;
    muiBSphereModes = positionMode | mode;
    mfBSphereRadius = radius;
    // Only mode 1 stamps, one ahead of the counter: at counter 7 the stamp becomes 8. Mode 2
    // leaves the earlier stamp.
    if (mode == 1u)
        muiRadiusStamp = *mpStampCounter + 1;
    return 0;
}

long EFCollisionModel::SetLogicBSpherePosition(EFBSphereParameterFlag_e flag, const DTVector3d& position)
{
    const uint32_t radiusMode = muiBSphereModes & 0x0Fu;
    if (flag != EFBSPHERE_MODE_1 && flag != EFBSPHERE_MODE_2)
    {
        muiBSphereModes = radiusMode;
        return 0;
    }
    const uint32_t mode = flag == EFBSPHERE_MODE_1 ? 1u : 2u;
    // The position mode sits four bits up: mode 2 set over radius mode 1 gives 0x21.
    muiBSphereModes = radiusMode | (mode << 4);
    mBSpherePosition = position;
    if (mode == 1u)
        muiPositionStamp = *mpStampCounter + 1;
    return 0;
}
