/*
 * Keeps two lookups for objects built in place: a map from run-time type id to creator and an
 * array from item type to factory. Both hold borrowed pointers and start empty. Creating a
 * sub-object reads its id, finds the creator and lets it construct over the same bytes.
 */
#include "Libraries/Base/LoadInPlace/LipObjectFactory.h"

namespace lip
{

LipObjectFactory& LipObjectFactory::GetInstance()
{
    static LipObjectFactory sFactory;
    return sFactory;
}

LipObjectFactory::LipObjectFactory() : mCreators(kCreatorBuckets)
{
    for (LipItemFactory<>*& factory : mItemFactories)
    {
        factory = nullptr;
    }
}

LipObjectFactory::~LipObjectFactory() = default;

void LipObjectFactory::RegisterLipObjectRuntimeType(
    RuntimeTypeId id, const lipObjectFactoryPrivate::LipObjectRuntimeCreatorBase& creator)
{
    mCreators.Set(id, &creator);
}

const lipObjectFactoryPrivate::LipObjectRuntimeCreatorBase* LipObjectFactory::FindCreator(
    RuntimeTypeId id) const
{
    const lipObjectFactoryPrivate::LipObjectRuntimeCreatorBase* const* creator = mCreators.Find(id);
    // Find gives the address of the stored pointer, or null for an unknown id.
    return creator != nullptr ? *creator : nullptr;
}

bool LipObjectFactory::CreateAbstractLipObject(void* object, const RelocationContext& ctx) const
{
    if (object == nullptr)
    {
        return false;
    }
    const lipObjectFactoryPrivate::LipObjectRuntimeCreatorBase* creator =
        FindCreator(*static_cast<const RuntimeTypeId*>(object));
    if (creator == nullptr)
    {
        return false;
    }
    creator->Create(object, ctx);
    return true;
}

void LipObjectFactory::SetItemFactory(unsigned long type, LipItemFactory<>* factory)
{
    // Types of 256 and above are ignored silently.
    if (type < kItemFactoryCount)
    {
        mItemFactories[type] = factory;
    }
}

}  // namespace lip
