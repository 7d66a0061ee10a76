#include "Libraries/Base/LoadInPlace/LipObjectFactory.h"

namespace lip
{

LipObjectFactory& LipObjectFactory::GetInstance()
{
    static LipObjectFactory sFactory;
    return sFactory;
}

LipObjectFactory::LipObjectFactory() : mCreatorCount(0)
{
    for (CreatorNode*& bucket : mBuckets)
    {
        bucket = nullptr;
    }
    for (LipItemFactory<>*& factory : mItemFactories)
    {
        factory = nullptr;
    }
}

LipObjectFactory::~LipObjectFactory()
{
    for (CreatorNode*& bucket : mBuckets)
    {
        while (bucket != nullptr)
        {
            CreatorNode* next = bucket->mNext;
            delete bucket;
            bucket = next;
        }
    }
}

void LipObjectFactory::RegisterLipObjectRuntimeType(
    RuntimeTypeId id, const lipObjectFactoryPrivate::LipObjectRuntimeCreatorBase& creator)
{
    CreatorNode*& bucket = mBuckets[id % kCreatorBuckets];
    for (CreatorNode* node = bucket; node != nullptr; node = node->mNext)
    {
        if (node->mId == id)
        {
            node->mCreator = &creator;
            return;
        }
    }
    bucket = new CreatorNode{id, &creator, bucket};
    ++mCreatorCount;
}

const lipObjectFactoryPrivate::LipObjectRuntimeCreatorBase* LipObjectFactory::FindCreator(
    RuntimeTypeId id) const
{
    for (const CreatorNode* node = mBuckets[id % kCreatorBuckets]; node != nullptr; node = node->mNext)
    {
        if (node->mId == id)
        {
            return node->mCreator;
        }
    }
    return nullptr;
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
    if (type < kItemFactoryCount)
    {
        mItemFactories[type] = factory;
    }
}

}  // namespace lip
