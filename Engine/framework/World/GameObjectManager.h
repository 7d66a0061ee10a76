// The live game objects of the world: found by unique id, each in exactly one of the four world lists
// (enabled, disabled, kill, cut-scene), carried by the per-frame pipelines that culling fills, and
// destroyed at one point of the frame (CollectGarbage). The base of the world manager; while it exists,
// game objects and the database reach the world through it.
//
// Lookups, list moves and kills allocate nothing: the id table reserves its chain nodes up front (and one
// more block only when a world outgrows them), lists and pipelines are intrusive.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/Database/GameObjectLookupInterface.h"
#include "Engine/framework/Database/GameObjectWorldInterface.h"
#include "Libraries/Base/Collections/DTLookupTableT.h"

namespace world
{
namespace gameObjectManagerPrivate
{
// The bucket of an id: its low bits (for game objects, the low bits of the item index).
template <uint32_t N>
struct GameObjIdHashGenerator
{
    static_assert((N & (N - 1)) == 0, "the bucket count is a power of two");
    static uint32_t Hash(unsigned long key) { return static_cast<uint32_t>(key) & (N - 1); }
};
}  // namespace gameObjectManagerPrivate

class GameObjectManager : public database::GameObjectLookupInterface, public database::GameObjectWorldInterface
{
public:
    static constexpr uint32_t kBuckets = 512;
    static constexpr uint32_t kSpareNodes = 1536;
    typedef DTLookupTableT<unsigned long, database::GameObjectInstance*,
                           gameObjectManagerPrivate::GameObjIdHashGenerator<kBuckets>, kBuckets>
        IdTable;
    typedef database::GameObjectInstance::Link Link;

    // Empty pipelines, lists and table; takes the place of the world for game objects and the database.
    GameObjectManager();
    virtual ~GameObjectManager();

    // database::GameObjectWorldInterface
    void AddGameObject(database::GameObjectInstance* object) override;
    void RequestKill(database::GameObjectInstance* object) override;
    void MoveToList(database::GameObjectInstance* object, database::GameObjectWorldList_e_ list) override;
    void RemoveFromPipelines(database::GameObjectInstance* object) override;
    void ReleaseCamerasOf(database::GameObjectInstance*) override {}  // the world has the cameras
    void CollectGarbage() override;

    // 0x2AFFFFFF: the game object of the logic call in progress; a run-time id (bit 23): the live object
    // of the id table; 0: none; any other game-object id: the constructed, not killed game object of its
    // loaded load unit. Null when there is none (an id of another item type names none).
    database::GameObjectInstance* GetGameObject(unsigned long id) const override;
    // The self handle naming an object not killed; any other id: in the id table (live, kill not requested).
    bool IsValidGameObject(unsigned long id) const;
    // The ids of the table in its order (the buckets in order, each bucket's chain from its first entry),
    // into ids (emptied first): a walk that runs logic takes them before, as logic moves entries.
    void CollectIds(std::vector<unsigned long>& ids) const;
    // The id table's object of that id, whatever its kind; null when absent.
    database::GameObjectInstance* FindInTable(unsigned long id) const;

    // Pipelines: culling puts objects at the front; ResetPipelines empties all three by their heads. An
    // object's links are only meant while its pass stamp is the current pass and its bit of the pipeline is
    // set: links left from an earlier pass are never followed.
    void AddToPipeline(PipelineListType_e_ type, database::GameObjectInstance* object)
    {
        if (object->muiPipelinePass != muiPipelinePass)
        {
            object->muiPipelinePass = muiPipelinePass;
            object->muiPipelineMembership = 0;
        }
        object->muiPipelineMembership |= 1u << type;
        LinkAtFront(type, object);
    }
    // AddToPipeline of every pipeline in mask (bit per PipelineListType_e_) for an object that has joined
    // none in this pass (culling takes each object once a pass): its pipeline words are written and never
    // read, so that the pass does not wait for their line.
    void JoinPipelines(database::GameObjectInstance* object, uint32_t mask)
    {
        object->muiPipelinePass = muiPipelinePass;
        object->muiPipelineMembership = mask;
#pragma GCC unroll 3  // once per object culled: three tests, no loop
        for (unsigned type = 0; type < PIPELINE_COUNT; ++type)
        {
            if ((mask >> type & 1u) != 0)
            {
                LinkAtFront(static_cast<PipelineListType_e_>(type), object);
            }
        }
    }
    database::GameObjectInstance* GetPipelineHead(PipelineListType_e_ type) const { return mapPipelines[type]; }
    bool IsInPipeline(const database::GameObjectInstance& object, PipelineListType_e_ type) const
    {
        return object.muiPipelinePass == muiPipelinePass && (object.muiPipelineMembership >> type & 1u) != 0;
    }
    void ResetPipelines();

    // Destroys every object (enabled, disabled and cut-scene lists, then the kill list) and empties
    // everything; the manager is usable again afterwards.
    void TerminateContainer();

    Link* GetListHead(database::GameObjectWorldList_e_ list) const { return mapLists[list]; }
    const IdTable& GetIdTable() const { return moIdTable; }
    uint32_t GetObjectCount() const { return moIdTable.GetCount(); }
    bool IsCollecting() const { return mbCollecting; }
    // Changes whenever an object joins, leaves or moves between the world lists: a walk taken while it
    // holds its value is still the lists' order.
    uint32_t GetListChanges() const { return muiListChanges; }

private:
    // Destroys the owner of every link of the list, from the head, until it is empty.
    void DestroyList(Link*& head);
    bool IsRunningObject(const database::GameObjectInstance* object) const;

    void LinkAtFront(PipelineListType_e_ type, database::GameObjectInstance* object)
    {
        database::GameObjectInstance*& head = mapPipelines[type];
        object->mapPipelineNext[type] = head;
        object->mapPipelineBack[type] = nullptr;
        if (head != nullptr)
        {
            head->mapPipelineBack[type] = object;
        }
        head = object;
    }

    database::GameObjectInstance* mapPipelines[PIPELINE_COUNT];
    uint32_t muiPipelinePass;  // never 0, which objects start with
    uint32_t muiListChanges;
    bool mbCollecting;
    IdTable moIdTable;
    Link* mapLists[database::WORLD_LIST_COUNT];
};
}  // namespace world
