// The platform linker of logic-code assemblies: binds the imports when the record is constructed in place
// and applies the relocations in slices, flushing the code from the data cache after each slice.
#pragma once

#include "Engine/Libraries/H/Kernel/HKAssembly_BC.h"

class HKAssembly_SP : public HKAssembly_BC
{
public:
    // The base construction, then each import's slot = its address minus the code base: "memcpy" and
    // "memset" are the engine's own functions, any other name is looked up in the symbol registry (an
    // unknown name gets address 0, and the unknown names are reported). The record must have passed Check.
    explicit HKAssembly_SP(const lip::RelocationContext& ctx);
    ~HKAssembly_SP() override;

    // Applies the relocation records [first, min(first + count, relocation count)) in table order, then
    // flushes the whole code from the data cache (also when no record is left). Records of an unknown
    // type are skipped, and so is a place outside the code; both are reported once per call.
    void ApplyRelocations(unsigned long first, unsigned long count);
};
