// A game-object definition proxy (load-unit item type 40): names its definition by hash, sits in the
// definition's list of proxies while its load unit is loaded (bound by the streamer), keeps the list of
// the live game objects made through it and makes run-time ones. Constructed in place.
#pragma once

#include <cstdint>

#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/Database/LoadInPlaceBase.h"
#include "Libraries/Base/Collections/DTIntrusiveLink.h"

class DTMatrix;

namespace database
{
class GameObjectDefinition;

class GameObjectDefinitionProxy : public LoadInPlaceBase
{
public:
    // Resolves the definition hash (0xFFFFFFFF, or a hash of another type: none); the link's owner is
    // the proxy.
    explicit GameObjectDefinitionProxy(const lip::RelocationContext& ctx);

    // Into / out of the definition's proxy list (streamer states BindingGodProxies, ReleasingGodProxies).
    void FinalConstruct();
    void FinalRelease();

    void GetLogicAttributes(void** data, unsigned long* size) const override;

    // A run-time game object of this proxy's definition at the placement (null: none), built at once in
    // full (its logic constructor included); null when the game-object pool or the run-time ids are
    // exhausted, or the proxy has no definition.
    GameObjectInstance* CreateInstance(const DTMatrix* placement);
    // Front of / out of the instance list.
    void AddInstance(GameObjectInstance* instance);
    void RemoveInstance(GameObjectInstance* instance);

    GameObjectDefinition* GetDefinition() const { return mpDefinition; }
    GameObjectInstance::Link*& InstanceListHead() { return mpInstances; }

    // Stored fields (public so the layout can be pinned below).
    GameObjectDefinition* mpDefinition;
    DTIntrusiveLink<GameObjectDefinitionProxy> mLink;
    GameObjectInstance::Link* mpInstances;
};
static_assert(sizeof(GameObjectDefinitionProxy) == 68, "a definition proxy is 68 bytes");
LIP_STATIC_ASSERT_OFFSET(GameObjectDefinitionProxy, mpDefinition, 48)
LIP_STATIC_ASSERT_OFFSET(GameObjectDefinitionProxy, mLink, 52)
LIP_STATIC_ASSERT_OFFSET(GameObjectDefinitionProxy, mpInstances, 64)
}  // namespace database
