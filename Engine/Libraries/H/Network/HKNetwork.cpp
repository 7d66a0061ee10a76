#include "Engine/Libraries/H/Network/HKNetwork.h"

namespace hk
{
Network* Network::msInstance = nullptr;

Network* Network::GetInstance()
{
    if (!msInstance)
    {
        msInstance = new Network();
    }
    return msInstance;
}

void Network::DestroyInstance()
{
    delete msInstance;
    msInstance = nullptr;
}
}  // namespace hk
