/*
 * Connects game objects to their definition through a proxy that keeps a list of its instances.
 * Construction turns the stored hash into a definition pointer, FinalConstruct then links the
 * proxy into that definition's list, and FinalRelease takes it out again. CreateInstance makes new
 * objects from the shared instance pool.
 */
#include "Engine/framework/Database/GameObjectDefinitionProxy.h"

#include <new>

#include "Engine/framework/Database/GameObjectDefinition.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"

namespace database
{
GameObjectDefinitionProxy::GameObjectDefinitionProxy(const lip::RelocationContext& ctx) : LoadInPlaceBase(ctx)
{
    const uint32_t hash = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mpDefinition));
    // The type in the hash is tested before the cast, so a resource of another type gives null
    // instead of a wrongly typed pointer.
    mpDefinition = hash == 0xFFFFFFFFu || lip::UidType(hash) != UIDTYPE_GAME_OBJECT_DEFINITION
                       ? nullptr
                       : static_cast<GameObjectDefinition*>(ctx.InternalQueryByHash(hash));
    // Stored words are discarded: the link starts unlinked with this proxy as its owner.
    mLink = {nullptr, nullptr, this};
    mpInstances = nullptr;
}

void GameObjectDefinitionProxy::FinalConstruct()
{
    // The link test keeps a repeated call from inserting the proxy twice.
    if (mpDefinition != nullptr && !mLink.IsLinked())
    {
        mLink.PushFront(mpDefinition->ProxyListHead());
    }
}

void GameObjectDefinitionProxy::FinalRelease()
{
    mLink.Unlink();
}

void GameObjectDefinitionProxy::GetLogicAttributes(void** data, unsigned long* size) const
{
    if (mpDefinition != nullptr)
    {
        mpDefinition->GetLogicAttributes(data, size);
        return;
    }
    LoadInPlaceBase::GetLogicAttributes(data, size);
}

GameObjectInstance* GameObjectDefinitionProxy::CreateInstance(const DTMatrix* placement)
{
    memory::ObjectPoolGeneric* pool = gpGameObjectInstancePool.Get();
    if (mpDefinition == nullptr || pool == nullptr)
    {
        return nullptr;
    }
    // Both limits are tested before allocating, so a refusal leaves nothing to undo.
    if (pool->IsDepleted() || !GameObjectInstance::HasFreeRuntimeId())
    {
        DTPrintf("GameObjectDefinitionProxy: no game object made from \"%s\": the %s is exhausted\n", DTPrintable::Field(GetName(), 32).c_str(),
                 pool->IsDepleted() ? "game-object pool" : "run-time id range");
        return nullptr;
    }
    void* element = pool->Allocate(sizeof(DynGameObjectInstance));
    return new (element) DynGameObjectInstance(nullptr, this, placement);
}

void GameObjectDefinitionProxy::AddInstance(GameObjectInstance* instance)
{
    instance->mProxyLink.PushFront(mpInstances);
}

// The link removes itself, so the list head is not needed here.
void GameObjectDefinitionProxy::RemoveInstance(GameObjectInstance* instance)
{
    instance->mProxyLink.Unlink();
}
}  // namespace database
