/*
 * Checks an assembly item's raw bytes, reports the range its parts occupy, and applies its
 * relocations in slices, leaving the record format to HKAssembly. The check must pass before the
 * range is asked for, since that step does not test bounds.
 */
#include "Engine/framework/Database/LogicCodeAssembly.h"

namespace database
{
namespace
{
// The assembly record follows the item head.
constexpr uint32_t kRecordOffset = 48;
}  // namespace
LIP_STATIC_ASSERT_OFFSET(LogicCodeAssembly, moAssembly, kRecordOffset)

LogicCodeAssembly::LogicCodeAssembly(const lip::RelocationContext& ctx)
    : LoadInPlaceBase(ctx), moAssembly(ctx)
{
}

LogicCodeAssembly::~LogicCodeAssembly() {}

const char* LogicCodeAssembly::CheckLipItem(const uint8_t* item, unsigned long available)
{
    // Comes first so that the subtraction below cannot wrap.
    if (available < sizeof(LogicCodeAssembly))
    {
        return "logic-code assembly shorter than its head and record";
    }
    return HKAssembly_BC::Check(item + kRecordOffset, available - kRecordOffset);
}

uint32_t LogicCodeAssembly::LipItemOwnedRanges(const uint8_t* item, unsigned long available,
                                               uint32_t (*ranges)[2], uint32_t room)
{
    (void)available;  // CheckLipItem has put the parts inside it
    uint32_t begin = 0;
    uint32_t end = 0;
    HKAssembly_BC::GetPartsSpan(item + kRecordOffset, &begin, &end);
    if (begin == end || room == 0)
    {
        return 0;
    }
    // The span counts from the record; callers get offsets from the item, so 100 to 300 becomes
    // 148 to 348.
    ranges[0][0] = kRecordOffset + begin;
    ranges[0][1] = kRecordOffset + end;
    return 1;
}

uint32_t LogicCodeAssembly::ApplyRelocationSlice(uint32_t first)
{
    const uint32_t total = moAssembly.GetRelocationCount();
    // With 1200 relocations, cursors run 0, 500, 1000, 1200; a cursor at or past the total applies
    // none and returns the total.
    const uint32_t count =
        first < total ? (total - first < kRelocationsPerSlice ? total - first : kRelocationsPerSlice) : 0;
    moAssembly.ApplyRelocations(first, count);
    return first + count < total ? first + count : total;
}
}  // namespace database
