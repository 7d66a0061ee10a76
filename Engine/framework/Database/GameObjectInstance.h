// A game object: the instance that logic creates, moves and kills, and that can be the database client.
// So far it is its logic part and its state flags; the placement, model and world parts come with the
// game objects themselves.
#pragma once

#include <cstdint>

#include "Engine/framework/Database/GameLogicInstance.h"

namespace database
{
class GameObjectInstance : public GameLogicInstance
{
public:
    // State flags.
    static constexpr uint32_t kStateKilled = 0x100;  // being finally released: lookups treat it as absent

    // Run-time form: its own owner.
    explicit GameObjectInstance(unsigned long uid) : GameLogicInstance(uid, this) {}
    explicit GameObjectInstance(const lip::RelocationContext& ctx) : GameLogicInstance(ctx) {}

    uint32_t GetStateFlags() const { return muiStateFlags; }
    void SetStateFlags(uint32_t flags) { muiStateFlags = flags; }
    bool IsBeingKilled() const { return (muiStateFlags & kStateKilled) != 0; }
};
}  // namespace database
