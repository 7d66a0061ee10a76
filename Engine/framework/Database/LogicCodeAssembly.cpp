#include "Engine/framework/Database/LogicCodeAssembly.h"

namespace database
{
LogicCodeAssembly::LogicCodeAssembly(const lip::RelocationContext& ctx)
    : LoadInPlaceBase(ctx), moAssembly(ctx)
{
}

LogicCodeAssembly::~LogicCodeAssembly() {}

const char* LogicCodeAssembly::CheckLipItem(const uint8_t* item, unsigned long available)
{
    if (available < sizeof(LogicCodeAssembly))
    {
        return "logic-code assembly shorter than its head and record";
    }
    return HKAssembly_BC::Check(item + 48, available - 48);
}

uint32_t LogicCodeAssembly::ApplyRelocationSlice(uint32_t first)
{
    const uint32_t total = moAssembly.GetRelocationCount();
    const uint32_t count =
        first < total ? (total - first < kRelocationsPerSlice ? total - first : kRelocationsPerSlice) : 0;
    moAssembly.ApplyRelocations(first, count);
    return first + count < total ? first + count : total;
}
}  // namespace database
