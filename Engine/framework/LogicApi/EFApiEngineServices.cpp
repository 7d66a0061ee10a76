/*
 * Keeps one unowned pointer to the engine's services, null until the controller sets it.
 */
#include "Engine/framework/LogicApi/EFApiEngineServices.h"

namespace
{
EFApiEngineServices* gpServices = nullptr;
}

void SetApiEngineServices(EFApiEngineServices* services)
{
    gpServices = services;
}

EFApiEngineServices* GetApiEngineServices()
{
    return gpServices;
}
