// The live game objects of the world, found by unique id. The base of the world manager; while it exists
// the database finds its client through it.
//
// So far it holds the id table and the lookup that logic and the database use; the object lists, the
// per-frame pipelines and the kill point come with the game objects themselves.
#pragma once

#include <cstdint>

#include "Engine/framework/Database/GameObjectLookupInterface.h"
#include "Libraries/Base/Collections/DTMap.h"

namespace world
{
class GameObjectManager : public database::GameObjectLookupInterface
{
public:
    GameObjectManager();
    virtual ~GameObjectManager();

    // Enters a run-time object into the id table.
    void AddGameObject(database::GameObjectInstance* object);
    // Takes the object out of the id table at once: no lookup finds it afterwards.
    void RequestKill(database::GameObjectInstance* object);

    // 0x2AFFFFFF: the game object of the logic call in progress; a run-time id (bit 23): the live object;
    // 0: none; any other id: the constructed game object of its loaded load unit. An object being killed
    // counts as absent. Null when there is none.
    database::GameObjectInstance* GetGameObject(unsigned long id) const override;
    // The self handle naming a live object, or a live run-time object's id; false for any other id.
    bool IsValidGameObject(unsigned long id) const;

private:
    DTMap<unsigned long, database::GameObjectInstance*> moObjects;
};
}  // namespace world
