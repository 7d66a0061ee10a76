// The engine's module loader (see HKModuleLoader_BC.h).
#pragma once

#include "Engine/Libraries/H/Kernel/WII/HKModuleLoader_SP.h"

class HKModuleLoader : public HKModuleLoader_SP
{
};

extern HKModuleLoader goHKModuleLoader;
