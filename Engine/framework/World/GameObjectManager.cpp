#include "Engine/framework/World/GameObjectManager.h"

#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/Database/LogicTypes.h"
#include "Engine/framework/GameLogic/EFLogicStack.h"
#include "Libraries/Base/LoadInPlace/LipObjectFactory.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"

namespace world
{
namespace
{
const uint32_t kBuckets = 512;

bool Live(const database::GameObjectInstance* object)
{
    return object != nullptr && !object->IsBeingKilled();
}
}  // namespace

GameObjectManager::GameObjectManager() : moObjects(kBuckets)
{
    database::DatabaseManager::SetGameObjectLookup(this);
}

GameObjectManager::~GameObjectManager()
{
    if (database::DatabaseManager::GetGameObjectLookup() == this)
    {
        database::DatabaseManager::SetGameObjectLookup(nullptr);
    }
}

void GameObjectManager::AddGameObject(database::GameObjectInstance* object)
{
    moObjects.Set(object->GetUid(), object);
}

void GameObjectManager::RequestKill(database::GameObjectInstance* object)
{
    moObjects.Remove(object->GetUid());
}

database::GameObjectInstance* GameObjectManager::GetGameObject(unsigned long id) const
{
    if (id == kHandleSelf)
    {
        const EFLogicStack* stack = EFLogicStack::GetInstance();
        return stack != nullptr ? stack->GetCurrentGameObject() : nullptr;
    }
    if (id == 0)
    {
        return nullptr;
    }
    database::GameObjectInstance* object = nullptr;
    if ((id & kHandleRuntimeFlag) != 0)
    {
        database::GameObjectInstance* const* slot = moObjects.Find(id);
        object = slot != nullptr ? *slot : nullptr;
    }
    else if (HandleKind(id) == UIDTYPE_GAME_OBJECT_INSTANCE &&
             lip::LipObjectFactory::GetInstance().GetItemFactory(UIDTYPE_GAME_OBJECT_INSTANCE) != nullptr)
    {
        // Only constructed items are objects: without a factory a load unit's game objects are raw bytes.
        database::DatabaseManager* db = database::DatabaseManager::GetExistingInstance();
        object = db != nullptr ? static_cast<database::GameObjectInstance*>(db->QueryItemByUid(id)) : nullptr;
    }
    return Live(object) ? object : nullptr;
}

bool GameObjectManager::IsValidGameObject(unsigned long id) const
{
    if (id == kHandleSelf)
    {
        return GetGameObject(id) != nullptr;
    }
    if ((id & kHandleRuntimeFlag) == 0)
    {
        return false;
    }
    database::GameObjectInstance* const* slot = moObjects.Find(id);
    return slot != nullptr && Live(*slot);
}
}  // namespace world
