#include "Engine/framework/Graphics/EFDynamicGeometryMgr.h"

EFDynamicGeometryMgr* EFDynamicGeometryMgr::GetInstance()
{
    static EFDynamicGeometryMgr instance;
    return &instance;
}
