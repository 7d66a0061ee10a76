/*
 * Gives the module loader's base answers for a platform without code modules: queries yield 0 or
 * null, and linking fails. CheckModule returns a reason, never null, so callers that check first
 * stop before Link.
 */
#include "Engine/Libraries/H/Kernel/HKModuleLoader_BC.h"

HKModuleLoader_BC::~HKModuleLoader_BC() {}

const char* HKModuleLoader_BC::CheckModule(const void*, unsigned long) const
{
    return "this platform links no code modules";
}

uint32_t HKModuleLoader_BC::GetVersion(const void*) const
{
    return 0;
}

uint32_t HKModuleLoader_BC::GetBssSize(const void*) const
{
    return 0;
}

bool HKModuleLoader_BC::Link(void*, void*)
{
    return false;
}

HKModuleLoader_BC::SymbolResolver HKModuleLoader_BC::CallProlog(void*)
{
    return nullptr;
}

void HKModuleLoader_BC::CallEpilog(void*) {}

bool HKModuleLoader_BC::Unlink(void*)
{
    return false;
}

void* HKModuleLoader_BC::LoadStringTable(const char*)
{
    return nullptr;
}
