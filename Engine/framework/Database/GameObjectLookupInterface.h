// How the database finds a live game object by its handle: its client is one, found again at every report
// (DatabaseCommandBase::NotifyGameLogic). The world hands itself over while it exists
// (DatabaseManager::SetGameObjectLookup).
#pragma once

namespace database
{
class GameObjectInstance;

class GameObjectLookupInterface
{
public:
    // The live game object a handle names (the self handle, a run-time handle or a load-unit item); null
    // when there is none or it is being destroyed.
    virtual GameObjectInstance* GetGameObject(unsigned long id) const = 0;

protected:
    ~GameObjectLookupInterface() = default;
};
}  // namespace database
