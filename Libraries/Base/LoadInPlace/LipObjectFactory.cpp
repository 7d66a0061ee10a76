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
    return creator != nullptr ? *creator : nullptr;
}

bool LipObjectFactory::CreateAbstractLipObject(void* object, const RelocationContext& ctx) const
{
    return CreateAbstractLipObjectWith(object, ctx) != nullptr;
}

const lipObjectFactoryPrivate::LipObjectRuntimeCreatorBase* LipObjectFactory::CreateAbstractLipObjectWith(
    void* object, const RelocationContext& ctx) const
{
    if (object == nullptr)
    {
        return nullptr;
    }
    const lipObjectFactoryPrivate::LipObjectRuntimeCreatorBase* creator =
        FindCreator(*static_cast<const RuntimeTypeId*>(object));
    if (creator != nullptr)
    {
        creator->Create(object, ctx);
    }
    return creator;
}

void LipObjectFactory::SetItemFactory(unsigned long type, LipItemFactory<>* factory)
{
    if (type < kItemFactoryCount)
    {
        mItemFactories[type] = factory;
    }
}

}  // namespace lip
