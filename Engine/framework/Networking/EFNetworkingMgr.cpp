#include "Engine/framework/Networking/EFNetworkingMgr.h"

EFNetworkingMgr* gpoNetworkingMgr = nullptr;

EFNetworkingMgr::EFNetworkingMgr() : muiFlushes(0), mbDiscError(false), mbDiscErrorReset(false)
{
    gpoNetworkingMgr = this;
}

EFNetworkingMgr::~EFNetworkingMgr()
{
    if (gpoNetworkingMgr == this)
    {
        gpoNetworkingMgr = nullptr;
    }
}

EFNetworkingMgr* EFNetworkingMgr::GetInstance()
{
    return gpoNetworkingMgr;
}
