/*
 * Keeps one shared table of named addresses, and checks and relocates logic-code records in place.
 * Check tests a raw record against the bytes available; GetPartsSpan walks the same tables without
 * bounds tests, so it needs a record that Check accepted. Both read offsets counted from the
 * record's first byte. The constructor overwrites those offsets with pointers, so both must run
 * before it.
 */
#include "Engine/Libraries/H/Kernel/HKAssembly_BC.h"

#include <cstring>

#include "Libraries/Base/LoadInPlace/RelocationContext.h"

DTVector<HKAssembly_BC::sHKUserSymbol*> HKAssembly_BC::mUserSymbols;

// A name added twice gets two entries, and GetUserSymbol returns the earlier one.
void HKAssembly_BC::AddUserSymbol(const char* name, void* address)
{
    // Growth step 0: full storage grows by exactly one entry.
    mUserSymbols.PushBack(new sHKUserSymbol{name, address});
}

// Tries the whole name first, then drops one leading underscore per round: "__start" is looked up
// as "__start", "_start" and "start". Only the request is stripped, so asking for "x" does not
// find an entry stored as "_x".
void* HKAssembly_BC::GetUserSymbol(const char* name)
{
    if (name == nullptr)
    {
        return nullptr;
    }
    for (;;)
    {
        for (const sHKUserSymbol* symbol : mUserSymbols)
        {
            if (std::strcmp(symbol->mszName, name) == 0)
            {
                return symbol->mpAddress;
            }
        }
        if (*name != '_')
        {
            return nullptr;
        }
        ++name;
    }
}

// Deletes the entries before freeing the vector's storage, which holds only pointers to them. The
// registered addresses themselves are left alone.
void HKAssembly_BC::Terminate()
{
    while (!mUserSymbols.IsEmpty())
    {
        delete mUserSymbols.Back();
        mUserSymbols.PopBack();
    }
    mUserSymbols.Free();
}

namespace
{
// Half-open byte range from the record's start. The 64-bit ends keep a 32-bit offset plus size
// from wrapping: 0xFFFFFFF0 + 0x20 stays above any small size instead of becoming 0x10.
struct Region
{
    uint64_t mStart;
    uint64_t mEnd;
    bool Overlaps(const Region& other) const
    {
        // Empty ranges overlap nothing, and neither do touching ones: [0, 40) and [40, 80) are
        // apart.
        return mStart < mEnd && other.mStart < other.mEnd && mStart < other.mEnd && other.mStart < mEnd;
    }
};

uint32_t PlaceWidth(uint16_t type)
{
    switch (type)
    {
        case HKRELOC_LOW_HALF:
        case HKRELOC_HIGH_HALF:
            return 2;
        case HKRELOC_WORD:
        case HKRELOC_BRANCH:
        case HKRELOC_RELATIVE:
            return 4;
        default:
            return 0;  // skipped when applied
    }
}
}  // namespace

// Returns nullptr for an acceptable record, otherwise a message naming the first rule broken. Each
// table's bounds are tested before the loops below read its entries.
const char* HKAssembly_BC::Check(const void* record, unsigned long available)
{
    if (record == nullptr || available < sizeof(HKAssemblyRecord_))
    {
        return "logic-code assembly shorter than its 40-byte record";
    }
    const uint8_t* base = static_cast<const uint8_t*>(record);
    HKAssemblyRecord_ r;
    std::memcpy(&r, base, sizeof(r));
    const uint64_t size = available;
    const Region head = {0, sizeof(HKAssemblyRecord_)};
    const Region code = {r.muiCode, uint64_t(r.muiCode) + r.muiCodeSize};
    const Region imports = {r.muiImports,
                            r.muiImports + uint64_t(r.muiImportCount) * sizeof(HKAssemblyImport_)};
    const Region relocations = {
        r.muiRelocations, r.muiRelocations + uint64_t(r.muiRelocationCount) * sizeof(HKAssemblyRelocation_)};
    if (code.mEnd > size)
    {
        return "logic-code assembly whose code lies outside its bytes";
    }
    // The tables are read as the records they hold.
    if (r.muiSlots % alignof(uint32_t) != 0 ||
        (r.muiImportCount != 0 && r.muiImports % alignof(HKAssemblyImport_) != 0) ||
        (r.muiRelocationCount != 0 && r.muiRelocations % alignof(HKAssemblyRelocation_) != 0))
    {
        return "logic-code assembly whose slot, import or relocation table is misaligned";
    }
    // An empty table may carry any offset, since nothing is read through it and its region
    // overlaps nothing.
    if (r.muiImportCount != 0 && imports.mEnd > size)
    {
        return "logic-code assembly whose import table lies outside its bytes";
    }
    if (r.muiRelocationCount != 0 && relocations.mEnd > size)
    {
        return "logic-code assembly whose relocation table lies outside its bytes";
    }
    // The slot table reaches as far as the highest slot used; the name table to the end of its last name.
    uint64_t slotCount = 0;
    Region names = {r.muiNames, r.muiNames};
    for (uint32_t i = 0; i < r.muiImportCount; ++i)
    {
        HKAssemblyImport_ imp;
        std::memcpy(&imp, base + r.muiImports + i * sizeof(imp), sizeof(imp));
        const uint64_t at = uint64_t(r.muiNames) + imp.muiNameOffset;
        // The name table has no stored length, so each name must find its terminator within the
        // available bytes.
        const void* end = at < size ? std::memchr(base + at, 0, static_cast<size_t>(size - at)) : nullptr;
        if (end == nullptr)
        {
            return "logic-code assembly with an import name outside its name table";
        }
        const uint64_t nameEnd = static_cast<uint64_t>(static_cast<const uint8_t*>(end) - base) + 1;
        names.mEnd = nameEnd > names.mEnd ? nameEnd : names.mEnd;
        slotCount = imp.muiSlot + 1u > slotCount ? imp.muiSlot + 1u : slotCount;
    }
    for (uint32_t i = 0; i < r.muiRelocationCount; ++i)
    {
        HKAssemblyRelocation_ rel;
        std::memcpy(&rel, base + r.muiRelocations + i * sizeof(rel), sizeof(rel));
        // With 100 bytes of code, a 4-byte patch at offset 96 ends at 100 and passes; at 97 it
        // fails.
        if (uint64_t(rel.muiOffset) + PlaceWidth(rel.muiType) > r.muiCodeSize)
        {
            return "logic-code assembly with a relocation that patches outside its code";
        }
        // Relocations count too, as they may use a slot that no import fills. Highest slot 5 means
        // 6 slots, 24 bytes.
        slotCount = rel.muiSlot + 1u > slotCount ? rel.muiSlot + 1u : slotCount;
    }
    const Region slots = {r.muiSlots, r.muiSlots + slotCount * 4};
    // What binding and relocation write (slots and code) must lie apart from everything else.
    const Region* others[] = {&head, &imports, &relocations, &names};
    // Only pairs involving slots or code are tested; the read-only tables may overlap one another.
    for (const Region* other : others)
    {
        if (slots.mEnd > size || slots.Overlaps(*other) || slots.Overlaps(code))
        {
            return "logic-code assembly with a slot outside its slot table";
        }
        if (code.Overlaps(*other))
        {
            return "logic-code assembly whose code overlaps its record or tables";
        }
    }
    return nullptr;
}

// Gives the smallest range covering all non-empty parts, without the record itself unless a part
// lies there. Code at [64, 164) and slots at [200, 208) give 64 and 208; no parts give 0 and 0.
void HKAssembly_BC::GetPartsSpan(const void* record, uint32_t* begin, uint32_t* end)
{
    const uint8_t* base = static_cast<const uint8_t*>(record);
    HKAssemblyRecord_ r;
    std::memcpy(&r, base, sizeof(r));
    uint64_t low = UINT64_MAX;
    uint64_t high = 0;
    auto add = [&](uint64_t from, uint64_t to)
    {
        // An empty part is skipped so that its meaningless offset cannot stretch the span.
        if (from < to)
        {
            low = from < low ? from : low;
            high = to > high ? to : high;
        }
    };
    add(r.muiCode, uint64_t(r.muiCode) + r.muiCodeSize);
    add(r.muiImports, r.muiImports + uint64_t(r.muiImportCount) * sizeof(HKAssemblyImport_));
    add(r.muiRelocations, r.muiRelocations + uint64_t(r.muiRelocationCount) * sizeof(HKAssemblyRelocation_));
    uint64_t slotCount = 0;
    for (uint32_t i = 0; i < r.muiImportCount; ++i)
    {
        HKAssemblyImport_ imp;
        std::memcpy(&imp, base + r.muiImports + i * sizeof(imp), sizeof(imp));
        const char* name = reinterpret_cast<const char*>(base + r.muiNames + imp.muiNameOffset);
        // Only names that imports refer to count; strlen relies on the terminator Check found.
        add(r.muiNames + uint64_t(imp.muiNameOffset),
            r.muiNames + uint64_t(imp.muiNameOffset) + std::strlen(name) + 1);
        slotCount = imp.muiSlot + 1u > slotCount ? imp.muiSlot + 1u : slotCount;
    }
    for (uint32_t i = 0; i < r.muiRelocationCount; ++i)
    {
        HKAssemblyRelocation_ rel;
        std::memcpy(&rel, base + r.muiRelocations + i * sizeof(rel), sizeof(rel));
        slotCount = rel.muiSlot + 1u > slotCount ? rel.muiSlot + 1u : slotCount;
    }
    add(r.muiSlots, r.muiSlots + slotCount * 4);
    *begin = high != 0 ? static_cast<uint32_t>(low) : 0;
    *end = static_cast<uint32_t>(high);
}

// Members are left out of the initialiser list on purpose: they hold the record's stored offsets.
HKAssembly_BC::HKAssembly_BC(const lip::RelocationContext& ctx)
{
    (void)ctx;
    // The object lies over the record, so its address is the base for every offset: a record at
    // 0x1000 with code offset 0x40 gets mpCode 0x1040. This must run once per loaded record, as a
    // second run would add the base again. A stored offset of 0 becomes the record's address, not
    // null, so a pointer cannot tell whether a table is empty.
    const uintptr_t base = reinterpret_cast<uintptr_t>(this);
    mpCode = reinterpret_cast<uint8_t*>(base + reinterpret_cast<uintptr_t>(mpCode));
    mpSlots = reinterpret_cast<uint32_t*>(base + reinterpret_cast<uintptr_t>(mpSlots));
    mpImports = reinterpret_cast<HKAssemblyImport_*>(base + reinterpret_cast<uintptr_t>(mpImports));
    mpRelocations =
        reinterpret_cast<HKAssemblyRelocation_*>(base + reinterpret_cast<uintptr_t>(mpRelocations));
    mpNames = reinterpret_cast<char*>(base + reinterpret_cast<uintptr_t>(mpNames));
}

// Nothing to free: the pointers refer to memory inside the record's own block.
HKAssembly_BC::~HKAssembly_BC() {}
