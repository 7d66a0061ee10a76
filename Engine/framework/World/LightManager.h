// The lights of the world; created by the world manager (gpoEFLightMgr).
#pragma once

#include "Libraries/Base/Collections/Singleton.h"

namespace world
{
class LightManager
{
public:
    void Terminate() {}
};
}  // namespace world

extern kyv::SingletonPtr<world::LightManager> gpoEFLightMgr;
