// What a game object asks of the world it lives in: its entry in the id table and the world lists, the
// move between lists, its kill request and its removal from the per-frame pipelines. The world manager
// implements it and hands itself over while it exists (GameObjectInstance::SetWorld).
#pragma once

namespace database
{
class GameObjectInstance;

// The world lists; each live object is in exactly one.
enum GameObjectWorldList_e_
{
    WORLD_LIST_ENABLED = 0,
    WORLD_LIST_DISABLED = 1,
    WORLD_LIST_KILL = 2,
    WORLD_LIST_CUTSCENE = 3,
    WORLD_LIST_COUNT = 4
};

class GameObjectWorldInterface
{
public:
    // Into the id table, and to the front of the enabled or the disabled list (state flag 0x400).
    virtual void AddGameObject(GameObjectInstance* object) = 0;
    // Out of the id table, then to the kill list (or destroyed at once while the world collects).
    virtual void RequestKill(GameObjectInstance* object) = 0;
    // To the front of list (not the kill list).
    virtual void MoveToList(GameObjectInstance* object, GameObjectWorldList_e_ list) = 0;
    // Out of every per-frame pipeline it is in.
    virtual void RemoveFromPipelines(GameObjectInstance* object) = 0;
    // The cameras carried on its transform go with it (nothing may read that transform afterwards).
    virtual void ReleaseCamerasOf(GameObjectInstance* object) = 0;
    // Destroys every object of the kill list (the world's kill point; also when a load unit unloads).
    virtual void CollectGarbage() = 0;

protected:
    ~GameObjectWorldInterface() = default;
};
}  // namespace database
