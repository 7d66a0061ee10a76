// The module loader over the operating system's OSLink, OSLinkFixed, OSUnlink and OSSetStringTable.
#pragma once

#include "Engine/Libraries/H/Kernel/HKModuleLoader_BC.h"

class HKModuleLoader_SP : public HKModuleLoader_BC
{
public:
    const char* CheckModule(const void* module, unsigned long size) const override;
    uint32_t GetVersion(const void* module) const override;
    uint32_t GetBssSize(const void* module) const override;
    bool Link(void* module, void* bss) override;
    SymbolResolver CallProlog(void* module) override;
    void CallEpilog(void* module) override;
    bool Unlink(void* module) override;
    void* LoadStringTable(const char* path) override;
};
