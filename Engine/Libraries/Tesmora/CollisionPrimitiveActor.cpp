#include "Engine/Libraries/Tesmora/CollisionPrimitiveActor.h"

#include "Libraries/Base/Anim/DTTransfo.h"

namespace Tesmora
{

namespace
{
constexpr uint32_t kFirstContactType = 55;

// The bit of a type: (type - 55) modulo 64 when that is below 32; none for types below 55.
uint32_t TypeBit(uint32_t type)
{
    if (type < kFirstContactType)
        return 0u;
    const uint32_t index = (type - kFirstContactType) % 64u;
    return index < 32u ? 1u << index : 0u;
}
}  // namespace

void ContactListener::RegisterType(uint32_t type)
{
    muiTypes |= TypeBit(type);
}

void ContactListener::UnregisterType(uint32_t type)
{
    muiTypes &= ~TypeBit(type);
}

bool ContactListener::IsRegistered(uint32_t type) const
{
    return (muiTypes & TypeBit(type)) != 0;
}

CollisionPrimitiveActor::CollisionPrimitiveActor(boost::shared_ptr<CollisionPrimitive> primitive)
    : mpPrimitive(primitive)
{
    mpPrimitive->LinkActor(this);
}

CollisionPrimitiveActor::~CollisionPrimitiveActor()
{
    mpListener.reset();
    // A volume that outlives its actor must not lead to it (suspend and resume follow the link).
    mpPrimitive->UnlinkActor(this);
}

void CollisionPrimitiveActor::RegisterContactListenerType(uint32_t type)
{
    if (!mpListener)
    {
        NotificationTarget* owner = mpPrimitive->GetNotificationTarget();
        if (owner == nullptr)
            return;
        mpListener.reset(new ContactListener(*owner));
    }
    mpListener->RegisterType(type);
    OnContactListenerChanged();
}

void CollisionPrimitiveActor::UnregisterContactListenerType(uint32_t type)
{
    if (!mpListener)
        return;
    mpListener->UnregisterType(type);
    if (mpListener->IsEmpty())
        mpListener.reset();
    OnContactListenerChanged();
}

void CollisionPrimitiveActor::DoUpdateData() const
{
    DTTransfo* joint = mpPrimitive->GetJoint();
    if (joint == nullptr)
        return;
    GetTransform(joint->GetLMatrix());
    joint->SetDirty();
}

}  // namespace Tesmora
