/*
 * Edits and animates the colours of a palette that lives in its load-unit image. CheckLipItem vets
 * the raw record, then the constructor relocates the entry pointer. A fade is kept in the entry
 * itself: ColorFadeStart writes it and Update advances it, drawing through ColorBlend and
 * ColorCopy. Those two check their indexes on each call and write only the bytes that the flags
 * select.
 */
#include "Engine/framework/Database/QuadPalette.h"

#include <cmath>
#include <cstring>

#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"

namespace database
{
// Members are left out of the initialiser list on purpose: the record keeps the image's bytes.
QuadPalette::QuadPalette(const lip::RelocationContext& ctx) : LoadInPlaceBase(ctx)
{
    ctx.RelocateField(mpEntries);
}

namespace
{
// Byte positions from the start of the item, needed because the checks run before an object
// exists; the asserts below tie them to the members.
constexpr uint32_t kEntryCountAt = 48;
constexpr uint32_t kEntriesAt = 52;

// The stored entry count and entry offset; false when the entries are null.
bool StoredEntries(const uint8_t* item, uint32_t* count, uint32_t* offset)
{
    std::memcpy(count, item + kEntryCountAt, 4);
    std::memcpy(offset, item + kEntriesAt, 4);
    return !lip::IsNullOffset(*offset);
}
}  // namespace
LIP_STATIC_ASSERT_OFFSET(QuadPalette, muEntryCount, kEntryCountAt)
LIP_STATIC_ASSERT_OFFSET(QuadPalette, mpEntries, kEntriesAt)

const char* QuadPalette::CheckLipItem(const uint8_t* item, unsigned long available)
{
    uint32_t count;
    uint32_t offset;
    // Null entries pass with any count, since GetEntryCount then gives 0. The product is taken in
    // 64 bits: 0x20000000 entries x 40 bytes would wrap to 0 in 32 bits and pass.
    if (!StoredEntries(item, &count, &offset) ||
        (offset % 4 == 0 && uint64_t(offset) + uint64_t(count) * sizeof(Entry) <= available))
    {
        return nullptr;
    }
    return "a quad palette's entries lie outside its image";
}

uint32_t QuadPalette::LipItemOwnedRanges(const uint8_t* item, unsigned long available, uint32_t (*ranges)[2],
                                         uint32_t room)
{
    (void)available;  // CheckLipItem has put the entries inside it
    uint32_t count;
    uint32_t offset;
    if (!StoredEntries(item, &count, &offset) || count == 0 || room == 0)
    {
        return 0;
    }
    // Start and exclusive end, counted from the item: three entries at offset 64 give 64 to 184.
    ranges[0][0] = offset;
    ranges[0][1] = offset + count * static_cast<uint32_t>(sizeof(Entry));
    return 1;
}

namespace
{
// Calls fn(colour, channel) for each channel byte that the flags select in each colour they select.
template <class Fn>
void ForSelected(uint32_t flags, Fn fn)
{
    // A byte needs both its colour bit and its channel bit: 0x21 selects channel 0 of colour 1,
    // while 0x0F alone selects nothing. Bits above the low eight are ignored, so Update can pass
    // an entry's flags whole.
    for (uint32_t c = 0; c < 4; ++c)
    {
        for (uint32_t k = 0; (flags & (0x10u << c)) != 0 && k < 4; ++k)
        {
            if ((flags & (1u << k)) != 0)
            {
                fn(c, k);
            }
        }
    }
}
}  // namespace

// Operations with fewer than three indexes repeat one. A palette with null entries has count 0 and
// so refuses every index.
bool QuadPalette::CheckIndexes(const char* operation, uint32_t a, uint32_t b, uint32_t c) const
{
    const uint32_t count = GetEntryCount();
    if (a < count && b < count && c < count)
    {
        return true;
    }
    DTPrintf("QuadPalette::%s: quad palette \"%s\" has %u entries; entry %u, %u or %u is refused\n",
             operation, DTPrintable::Field(GetName(), 32).c_str(), count, a, b, c);
    return false;
}

void QuadPalette::ColorCopy(uint32_t destination, uint32_t source, uint32_t flags)
{
    if (!CheckIndexes("ColorCopy", destination, source, source))
    {
        return;
    }
    Entry& dst = mpEntries[destination];
    const Entry& src = mpEntries[source];
    ForSelected(flags, [&](uint32_t c, uint32_t k) { dst.maColors[c][k] = src.maColors[c][k]; });
}

void QuadPalette::ColorBlend(uint32_t destination, uint32_t source, uint32_t target, float t, uint32_t flags)
{
    if (!CheckIndexes("ColorBlend", destination, source, target))
    {
        return;
    }
    // Logic's fraction: one that is no number moves nothing.
    if (!std::isfinite(t))
    {
        DTPrintf("QuadPalette::ColorBlend: quad palette \"%s\": the fraction is no number; entry %u is kept\n",
                 DTPrintable::Field(GetName(), 32).c_str(), destination);
        return;
    }
    Entry& dst = mpEntries[destination];
    const Entry& from = mpEntries[source];
    const Entry& to = mpEntries[target];
    ForSelected(flags,
                [&](uint32_t c, uint32_t k)
                {
                    const int32_t a = from.maColors[c][k];
                    const int32_t b = to.maColors[c][k];
                    // Truncated, then kept to 8 bits: a product past the range of an int wraps as a smaller
                    // one with the same low byte would.
                    const double moved = std::fmod(std::trunc(double(t * float(b - a))), 256.0);
                    // From 255 to 0 at t = 0.5 the move is -127.5, truncated to -127, which gives
                    // 128. The remainder lies within -255 to 255, so the conversion to int is
                    // defined, and the cast keeps the low byte.
                    dst.maColors[c][k] = (uint8_t)(a + (int32_t)moved);
                });
}

void QuadPalette::ColorFadeStart(uint32_t entry, uint32_t source, uint32_t target, float duration, uint32_t flags)
{
    if (!CheckIndexes("ColorFadeStart", entry, source, target))
    {
        return;
    }
    Entry& e = mpEntries[entry];
    e.mfElapsed = 0.0f;
    e.mfDuration = duration;
    // Replaces all flags, so restarting a fade drops an earlier kBackAndForth unless it is passed
    // again. The colours stay as they are until the next Update.
    e.muFlags = flags | kFadeRunning;
    e.muDestination = entry;
    e.muSource = source;
    e.muTarget = target;
}

void QuadPalette::ColorFadeStop(uint32_t entry)
{
    if (CheckIndexes("ColorFadeStop", entry, entry, entry))
    {
        // Clears just the running bit; the colours stay at the last blend.
        mpEntries[entry].muFlags &= ~kFadeRunning;
    }
}

void QuadPalette::Update(float dt)
{
    // Entries advance in index order, so a fade that reads a lower fading entry sees the colours
    // already written in this call.
    for (uint32_t i = 0; i < GetEntryCount(); ++i)
    {
        Entry& e = mpEntries[i];
        if ((e.muFlags & kFadeRunning) == 0)
        {
            continue;
        }
        e.mfElapsed += dt;
        // t runs from 0 to 2 over the duration, so the target is reached at half of it: with 2 s,
        // 0.5 s elapsed gives 0.5 and 1 s gives 1. Durations up to 0.001 s skip the division and
        // count as arrived.
        float t = e.mfDuration > 0.001f ? 2.0f * e.mfElapsed / e.mfDuration : 1.0f;
        if (t < 1.0f)
        {
            ColorBlend(e.muDestination, e.muSource, e.muTarget, t, e.muFlags);
        }
        else if ((e.muFlags & kBackAndForth) != 0)
        {
            if (t > 2.0f)
            {
                // Wraps by one period: with 2 s, 2.5 s elapsed gives 2.5, then 0.5, and elapsed
                // drops to 0.5. The cap at 2 keeps the position from going negative after a step
                // longer than a period.
                t -= 2.0f;
                t = t > 2.0f ? 2.0f : t;
                e.mfElapsed -= e.mfDuration;
            }
            if (t > 1.0f)
            {
                // The second half runs back towards the source: 1.5 becomes 0.5.
                t = 2.0f - t;
            }
            ColorBlend(e.muDestination, e.muSource, e.muTarget, t, e.muFlags);
        }
        else
        {
            // A copy lands exactly on the target, where a blend with t above 1 would overshoot it.
            ColorCopy(e.muDestination, e.muTarget, e.muFlags);
            e.muFlags &= ~kFadeRunning;
        }
    }
}
}  // namespace database
