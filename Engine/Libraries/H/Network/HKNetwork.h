// The network socket layer; a singleton.
#pragma once

#include "Libraries/Base/Collections/Singleton.h"

namespace hk
{
class Network_BC
{
public:
    virtual ~Network_BC() {}
    virtual void Initialize() {}
    // Once per running frame.
    virtual void Update() {}
};

class Network : public Network_BC, public DPStaticSingleton<Network>
{
};
}  // namespace hk
