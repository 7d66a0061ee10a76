// A logic-code assembly item (load-unit item type 38): the item head followed by an assembly record,
// constructed in place as the platform's linker (imports bound at construction, relocations applied later
// in slices by the streamer).
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Kernel/HKAssembly.h"
#include "Engine/framework/Database/LoadInPlaceBase.h"

namespace database
{
class LogicCodeAssembly : public LoadInPlaceBase
{
public:
    // Relocations applied per slice.
    static constexpr uint32_t kRelocationsPerSlice = 500;

    explicit LogicCodeAssembly(const lip::RelocationContext& ctx);
    ~LogicCodeAssembly() override;

    // Refusal before construction: null when the item's `available` bytes (to its image's end) hold a
    // sound assembly record; else the reason.
    static const char* CheckLipItem(const uint8_t* item, unsigned long available);
    // Its record's parts (code, slots, tables and names): what no table and no other item may lie over.
    static uint32_t LipItemOwnedRanges(const uint8_t* item, unsigned long available, uint32_t (*ranges)[2],
                                       uint32_t room);

    // Applies the next slice (at most 500 records) from `first`; returns the cursor after it, which is the
    // relocation count once all are done.
    uint32_t ApplyRelocationSlice(uint32_t first);

    HKAssembly& GetAssembly() { return moAssembly; }

    HKAssembly moAssembly;
};
static_assert(sizeof(LogicCodeAssembly) == 48 + sizeof(HKAssemblyRecord_), "head and assembly record");
LIP_STATIC_ASSERT_OFFSET(LogicCodeAssembly, moAssembly, 48)
}  // namespace database
