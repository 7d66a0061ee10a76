// What a game object asks of the sound framework for its sound manager (database::SndMgr): to make one from
// its definition's sound-manager definition, to build a placed object's stored one in place, and to destroy
// either. The sound framework installs the one implementation; without one a game object has no sound
// manager.
#pragma once

namespace lip
{
class RelocationContext;
}

namespace database
{
class GameObjectInstance;
class SndMgr;
struct SndMgrDefinition;

class GameObjectSoundServices
{
public:
    virtual SndMgr* CreateSndMgr(GameObjectInstance& owner, const SndMgrDefinition& definition) const = 0;
    // The stored manager at `stored` (inside the load unit's data) built with the placed object's context;
    // null (with a message) when its records are not sound.
    virtual SndMgr* BuildStoredSndMgr(const lip::RelocationContext& ctx, void* stored) const = 0;
    // Either kind; a stored one's bytes stay in its load unit.
    virtual void DestroySndMgr(SndMgr* manager) const = 0;

    static void Install(const GameObjectSoundServices* services) { mspServices = services; }
    static const GameObjectSoundServices* Get() { return mspServices; }

protected:
    ~GameObjectSoundServices() = default;

private:
    static const GameObjectSoundServices* mspServices;
};
}  // namespace database
