// Per-object special effects of model instances.
#pragma once

namespace instance
{
class EF3dObjEffectMgr
{
public:
    // Releases every effect (end of a game, reset).
    static void Terminate() {}
};
}  // namespace instance
