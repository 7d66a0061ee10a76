#include "Engine/framework/HardwareLayer/EFHardwareAbstractionLayer.h"

EFHardwareAbstractionLayer* EFHardwareAbstractionLayer::msInstance = nullptr;

EFHardwareAbstractionLayer* EFHardwareAbstractionLayer::GetHardwareLayer()
{
    if (!msInstance)
    {
        msInstance = new EFHardwareAbstractionLayer();
    }
    return msInstance;
}

void EFHardwareAbstractionLayer::DestroyHardwareLayer()
{
    delete msInstance;
    msInstance = nullptr;
}
