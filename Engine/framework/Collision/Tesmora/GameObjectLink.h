// What the physics bridge needs of game objects, which the game-object layer implements and installs
// (database::PhysicsInstance, whenever it makes a physics object; the game objects' folder includes this
// one, so this one cannot name their classes' members): an object's physics object, and the delivery of an
// actor's notifications to its owner's logic callbacks. Without a link installed no object has made a
// physics object, and notifications go nowhere.
#pragma once

#include <cstdint>

class EFPhysic;

namespace database
{
class GameObjectInstance;
class PhysicsInstance;
}  // namespace database

namespace Tesmora
{

class GameObjectLink
{
public:
    // The object's physics object, null when it has none.
    virtual EFPhysic* GetPhysic(database::GameObjectInstance& object) const = 0;
    // A physics notification (types 55 to 86) for the logic callbacks registered on the owner; the
    // data lives only during the call.
    virtual void Notify(database::PhysicsInstance& owner, uint32_t type, void* data) const = 0;

protected:
    ~GameObjectLink() = default;
};

// Null removes the link. The link must outlive its use.
void SetGameObjectLink(const GameObjectLink* link);
const GameObjectLink* GetGameObjectLink();

}  // namespace Tesmora
