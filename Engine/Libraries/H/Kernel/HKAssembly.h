// The logic-code assembly that a load unit's assembly item holds (see HKAssembly_BC.h).
#pragma once

#include "Engine/Libraries/H/Kernel/WII/HKAssembly_SP.h"

class HKAssembly : public HKAssembly_SP
{
public:
    explicit HKAssembly(const lip::RelocationContext& ctx) : HKAssembly_SP(ctx) {}
    ~HKAssembly() override;
};
static_assert(sizeof(HKAssembly) == sizeof(HKAssemblyRecord_), "HKAssembly lies over the record");
