/*
 * Registers and resolves game objects by id and carries them from creation to destruction. An
 * added object enters the id table and a world list; a kill request takes it out of the table and
 * parks it on the kill list, and CollectGarbage later destroys what waits there. Run-time ids
 * resolve through the table, placed ids through the database. The mbCollecting flag decides
 * whether a kill is queued or carried out at once, so the order in which the lists are emptied
 * matters.
 */
#include "Engine/framework/World/GameObjectManager.h"

#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/LogicTypes.h"
#include "Engine/framework/LogicStack/EFLogicStack.h"
#include "Libraries/Base/LoadInPlace/LipObjectFactory.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"

namespace world
{
using database::GameObjectInstance;

GameObjectManager::GameObjectManager()
    : mapPipelines{}, muiPipelinePass(1), muiListChanges(0), mbCollecting(false), moIdTable(kSpareNodes), mapLists{}
{
    database::DatabaseManager::SetGameObjectLookup(this);
    GameObjectInstance::SetWorld(this);
}

GameObjectManager::~GameObjectManager()
{
    // Each registration is cleared only while it still names this manager, so one that has since
    // replaced it stays registered.
    if (database::DatabaseManager::GetGameObjectLookup() == this)
    {
        database::DatabaseManager::SetGameObjectLookup(nullptr);
    }
    if (GameObjectInstance::GetWorld() == this)
    {
        GameObjectInstance::SetWorld(nullptr);
    }
}

void GameObjectManager::AddGameObject(GameObjectInstance* object)
{
    moIdTable.Insert(object->GetUid(), object);
    ++muiListChanges;
    object->mWorldLink.Unlink();
    object->mWorldLink.PushFront(
        mapLists[object->IsEnabled() ? database::WORLD_LIST_ENABLED : database::WORLD_LIST_DISABLED]);
}

bool GameObjectManager::IsRunningObject(const GameObjectInstance* object) const
{
    const EFLogicStack* stack = EFLogicStack::GetInstance();
    return stack != nullptr && stack->GetCurrentGameObject() == object;
}

void GameObjectManager::RequestKill(GameObjectInstance* object)
{
    // A kill of the object whose logic call is in progress is dropped during collection, before
    // the table or lists change; going on would reach Destroy() beneath that call.
    if (mbCollecting && IsRunningObject(object))
    {
        return;
    }
    moIdTable.Erase(object->GetUid());
    ++muiListChanges;
    object->mWorldLink.Unlink();
    // During collection the object is destroyed at once instead of queued. It has already left its
    // list, so the loop in DestroyList cannot meet it again.
    if (mbCollecting)
    {
        object->Destroy();
        return;
    }
    object->mWorldLink.PushFront(mapLists[database::WORLD_LIST_KILL]);
}

void GameObjectManager::MoveToList(GameObjectInstance* object, database::GameObjectWorldList_e_ list)
{
    // The upper bound also keeps the index into mapLists valid.
    if (list == database::WORLD_LIST_KILL || list >= database::WORLD_LIST_COUNT)
    {
        return;  // only a kill request puts an object on the kill list
    }
    ++muiListChanges;
    object->mWorldLink.Unlink();
    object->mWorldLink.PushFront(mapLists[list]);
}

void GameObjectManager::DestroyList(Link*& head)
{
    // The head is taken each time: a destructor may request kills that change the list.
    while (Link* link = head)
    {
        ++muiListChanges;
        // Unlinking first moves the head on. With A then B listed, the head is B while A is
        // destroyed; if that kills B during collection, the head becomes null and the loop ends.
        link->Unlink();
        link->mpOwner->Destroy();
    }
}

void GameObjectManager::CollectGarbage()
{
    mbCollecting = true;
    DestroyList(mapLists[database::WORLD_LIST_KILL]);
    mbCollecting = false;
}

void GameObjectManager::RemoveFromPipelines(GameObjectInstance* object)
{
    // Called from every destruction, which also takes the object out of its world list.
    ++muiListChanges;
    for (unsigned i = 0; i < PIPELINE_COUNT; ++i)
    {
        // Stale links may name objects already destroyed, so they are followed only for a current
        // membership. Removing O from A, O, B joins A and B; with no A, B becomes the head.
        if (IsInPipeline(*object, static_cast<PipelineListType_e_>(i)))
        {
            GameObjectInstance* back = object->mapPipelineBack[i];
            GameObjectInstance* next = object->mapPipelineNext[i];
            if (back != nullptr)
            {
                back->mapPipelineNext[i] = next;
            }
            else
            {
                mapPipelines[i] = next;
            }
            if (next != nullptr)
            {
                next->mapPipelineBack[i] = back;
            }
        }
        object->mapPipelineBack[i] = nullptr;
        object->mapPipelineNext[i] = nullptr;
    }
    object->muiPipelineMembership = 0;
}

void GameObjectManager::ResetPipelines()
{
    // The heads only: the members' links of this pass die with the pass number.
    for (unsigned i = 0; i < PIPELINE_COUNT; ++i)
    {
        mapPipelines[i] = nullptr;
    }
    // At 0xFFFFFFFF the sum wraps to 0, so the next pass is 1.
    muiPipelinePass = muiPipelinePass + 1 != 0 ? muiPipelinePass + 1 : 1;
}

void GameObjectManager::TerminateContainer()
{
    moIdTable.ResetNodes();
    // mbCollecting is still false for these three lists, so kills requested by destructors land on
    // the kill list. That list must therefore come last.
    DestroyList(mapLists[database::WORLD_LIST_ENABLED]);
    DestroyList(mapLists[database::WORLD_LIST_DISABLED]);
    DestroyList(mapLists[database::WORLD_LIST_CUTSCENE]);
    mbCollecting = true;
    DestroyList(mapLists[database::WORLD_LIST_KILL]);
    mbCollecting = false;
    ResetPipelines();
}

void GameObjectManager::CollectIds(std::vector<unsigned long>& ids) const
{
    ids.clear();
    for (uint32_t b = 0; b < kBuckets; ++b)
    {
        // The first node sits in the bucket itself, and key 0 marks it empty.
        for (const IdTable::NodeT* n = &moIdTable.GetBucket(b); n != nullptr && n->mKey != 0; n = n->mpNext)
        {
            ids.push_back(n->mKey);
        }
    }
}

GameObjectInstance* GameObjectManager::FindInTable(unsigned long id) const
{
    GameObjectInstance* const* slot = moIdTable.Find(id);
    return slot != nullptr ? *slot : nullptr;
}

GameObjectInstance* GameObjectManager::GetGameObject(unsigned long id) const
{
    // Tested first because 0x2AFFFFFF also has bit 23 set and would otherwise be taken for a
    // run-time id.
    if (id == kHandleSelf)
    {
        const EFLogicStack* stack = EFLogicStack::GetInstance();
        return stack != nullptr ? stack->GetCurrentGameObject() : nullptr;
    }
    if ((id & kHandleRuntimeFlag) != 0)
    {
        return HandleKind(id) == UIDTYPE_GAME_OBJECT_INSTANCE ? FindInTable(id) : nullptr;
    }
    // Placed objects: only constructed items of the game-object type are objects.
    if (id == 0 || HandleKind(id) != UIDTYPE_GAME_OBJECT_INSTANCE ||
        lip::LipObjectFactory::GetInstance().GetItemFactory(UIDTYPE_GAME_OBJECT_INSTANCE) == nullptr)
    {
        return nullptr;
    }
    database::DatabaseManager* db = database::DatabaseManager::GetExistingInstance();
    GameObjectInstance* object = db != nullptr ? static_cast<GameObjectInstance*>(db->QueryItemByUid(id)) : nullptr;
    // The killed flag is read only while some placed object is killed and not destroyed: a lookup then
    // need not reach into the object.
    return object != nullptr && (GameObjectInstance::GetKilledPlacedHeld() == 0 || !object->IsKilled()) ? object
                                                                                                      : nullptr;
}

bool GameObjectManager::IsValidGameObject(unsigned long id) const
{
    if (id == kHandleSelf)
    {
        const GameObjectInstance* object = GetGameObject(id);
        return object != nullptr && !object->IsKilled();
    }
    // The table holds placed objects too, since AddGameObject inserts both kinds, so the database
    // is not asked.
    return id != 0 && FindInTable(id) != nullptr;
}
}  // namespace world
