/*
 * Links a code assembly in two stages that share mpSlots. The constructor resolves each import
 * name to a slot value relative to the code base; ApplyRelocations then adds the base back to get
 * the target and patches the code bytes. Address arithmetic is modulo 2^32 throughout.
 */
#include "Engine/Libraries/H/Kernel/WII/HKAssembly_SP.h"

#include <cstring>

#include "Libraries/Base/Debug/DTPrintf.h"
#include "Platform/OS/OS.h"

namespace
{
void StoreWord(uint8_t* place, uint32_t value)
{
    // Copied bytewise because a relocated place need not be aligned; the bytes go in the host's
    // order.
    std::memcpy(place, &value, sizeof(value));
}

uint32_t LoadWord(const uint8_t* place)
{
    uint32_t value;
    std::memcpy(&value, place, sizeof(value));
    return value;
}

void StoreHalf(uint8_t* place, uint32_t value)
{
    const uint16_t half = static_cast<uint16_t>(value);
    std::memcpy(place, &half, sizeof(half));
}
}  // namespace

HKAssembly_SP::HKAssembly_SP(const lip::RelocationContext& ctx) : HKAssembly_BC(ctx)
{
    const uint32_t base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mpCode));
    uint32_t unknown = 0;
    const char* firstUnknown = nullptr;
    for (uint32_t i = 0; i < muiImportCount; ++i)
    {
        const HKAssemblyImport_& imp = mpImports[i];
        const char* name = mpNames + imp.muiNameOffset;
        void* address;
        if (std::strcmp(name, "memcpy") == 0)
        {
            address = reinterpret_cast<void*>(&std::memcpy);
        }
        else if (std::strcmp(name, "memset") == 0)
        {
            address = reinterpret_cast<void*>(&std::memset);
        }
        else
        {
            address = GetUserSymbol(name);
            if (address == nullptr && unknown++ == 0)
            {
                firstUnknown = name;
            }
        }
        // A symbol below the code wraps: base 0x80001000 and address 0x80000F00 give 0xFFFFFF00,
        // and adding the base later restores the address.
        mpSlots[imp.muiSlot] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)) - base;
    }
    if (unknown != 0)
    {
        // The code never runs on this host, but its load unit names a symbol nobody provides.
        DTPrintf("HKAssembly: %u import(s) name no known symbol and are bound to address 0 (the first: \"%s\")\n",
                 unsigned(unknown), DTPrintable(firstUnknown).c_str());
    }
}

HKAssembly_SP::~HKAssembly_SP() {}

void HKAssembly_SP::ApplyRelocations(unsigned long first, unsigned long count)
{
    const uint32_t base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mpCode));
    const uint64_t wanted = uint64_t(first) + count;
    const uint32_t end = wanted < muiRelocationCount ? static_cast<uint32_t>(wanted) : muiRelocationCount;
    uint32_t unknown = 0;
    uint32_t outside = 0;
    for (uint32_t i = static_cast<uint32_t>(first); i < end; ++i)
    {
        const HKAssemblyRelocation_& rel = mpRelocations[i];
        const uint32_t t = base + rel.muiAddend + mpSlots[rel.muiSlot];
        const uint32_t p = base + rel.muiOffset;
        uint8_t* place = mpCode + rel.muiOffset;
        // Relies on the type values being contiguous from HKRELOC_WORD to HKRELOC_RELATIVE. A new
        // type inside that range needs its own case below, or the default treats it as relative.
        if (rel.muiType < HKRELOC_WORD || rel.muiType > HKRELOC_RELATIVE)
        {
            ++unknown;
            continue;
        }
        const uint32_t width = (rel.muiType == HKRELOC_LOW_HALF || rel.muiType == HKRELOC_HIGH_HALF) ? 2 : 4;
        // The offset is compared first so that the subtraction cannot wrap. With 0x100 bytes of
        // code, offset 0xFE takes a half but not a word.
        if (rel.muiOffset > muiCodeSize || width > muiCodeSize - rel.muiOffset)
        {
            ++outside;
            continue;
        }
        switch (rel.muiType)
        {
            case HKRELOC_WORD:
                StoreWord(place, t);
                break;
            case HKRELOC_LOW_HALF:
                StoreHalf(place, t & 0xFFFFu);
                break;
            case HKRELOC_HIGH_HALF:
                // Rounds up when bit 15 is set, because the low half is sign-extended when added:
                // 0x80018000 stores 0x8002, and 0x80020000 - 0x8000 gives the target back.
                StoreHalf(place, (t >> 16) + ((t >> 15) & 1u));
                break;
            case HKRELOC_BRANCH:
                // Keeps the opcode and the two lowest flag bits and replaces the displacement:
                // 0x48000001 with a target 0x80 bytes ahead becomes 0x48000081.
                StoreWord(place, (LoadWord(place) & 0xFC000003u) | ((t - p) & 0x03FFFFFCu));
                break;
            default:
                StoreWord(place, t - p);
                break;
        }
    }
    if (unknown != 0 || outside != 0)
    {
        OSReport("HKAssembly: %u relocation(s) of an unknown type and %u outside the code skipped\n", unknown,
                 outside);
    }
    DCFlushRange(mpCode, muiCodeSize);
}
