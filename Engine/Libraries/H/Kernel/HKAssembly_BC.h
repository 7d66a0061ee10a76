// Logic-code assemblies and the engine symbol registry they are linked against.
//
// The registry is a process-wide list of {name, address} that the logic API fills with its tables when
// the framework starts and empties when it terminates. An assembly is a record of a load unit's
// logic-code image: machine code of the console with a table of imported names, a table of symbol slots
// and a table of relocations. Its imports are bound when it is constructed in place (HKAssembly_SP) and
// its relocations are applied afterwards in slices. The host build links assemblies but never runs them.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Libraries/Base/Collections/DTVector.h"
#include "Libraries/Base/LoadInPlace/LoadInPlaceBase.h"

namespace lip
{
class RelocationContext;
}

// The assembly record as a load unit stores it (host byte order). Every offset counts from the record's
// start; there is no null offset.
struct HKAssemblyRecord_
{
    uint32_t muiClassWord;  // replaced by the class dispatch
    uint32_t muiCodeSize;   // bytes
    uint32_t muiCode;       // the code base
    uint32_t muiUnused;
    uint32_t muiSlots;  // one u32 per symbol slot: symbol address minus the code base
    uint32_t muiImportCount;
    uint32_t muiImports;
    uint32_t muiRelocationCount;
    uint32_t muiRelocations;
    uint32_t muiNames;  // zero-terminated names
};
static_assert(sizeof(HKAssemblyRecord_) == 40, "the assembly record is ten words");
static_assert(offsetof(HKAssemblyRecord_, muiCode) == 8 && offsetof(HKAssemblyRecord_, muiSlots) == 16 &&
                  offsetof(HKAssemblyRecord_, muiImports) == 24 &&
                  offsetof(HKAssemblyRecord_, muiRelocations) == 32 &&
                  offsetof(HKAssemblyRecord_, muiNames) == 36,
              "assembly record offsets");

struct HKAssemblyImport_
{
    uint16_t muiNameOffset;  // into the name table
    uint16_t muiSlot;
};
static_assert(sizeof(HKAssemblyImport_) == 4, "an import record is 4 bytes");

struct HKAssemblyRelocation_
{
    uint16_t muiType;  // HKAssemblyRelocationType_e
    uint16_t muiSlot;
    uint32_t muiOffset;  // of the patched place, from the code base
    uint32_t muiAddend;
};
static_assert(sizeof(HKAssemblyRelocation_) == 12 && offsetof(HKAssemblyRelocation_, muiOffset) == 4 &&
                  offsetof(HKAssemblyRelocation_, muiAddend) == 8,
              "a relocation record is 12 bytes");

// With t = code base + addend + slot value and P = code base + offset:
enum HKAssemblyRelocationType_e
{
    HKRELOC_WORD = 1,       // word at P = t
    HKRELOC_LOW_HALF = 2,   // half-word at P = t & 0xFFFF
    HKRELOC_HIGH_HALF = 3,  // half-word at P = (t >> 16) + ((t >> 15) & 1), for a signed low half
    HKRELOC_BRANCH = 4,     // word at P keeps bits 0xFC000003, takes (t - P) & 0x03FFFFFC
    HKRELOC_RELATIVE = 5,   // word at P = t - P
};

class HKAssembly_BC
{
public:
    struct sHKUserSymbol
    {
        const char* mszName;  // the caller's string, not copied
        void* mpAddress;
    };

    // Appends {name, address}; a name registered twice resolves to its first registration.
    static void AddUserSymbol(const char* name, void* address);
    // Exact, case-sensitive lookup in registration order. When nothing matches and the name begins with
    // an underscore, the lookup is repeated without it, one underscore at a time. Null when not found.
    static void* GetUserSymbol(const char* name);
    // Deletes every record, last first, and frees the storage (framework termination only).
    static void Terminate();
    static const DTVector<sHKUserSymbol*>& GetUserSymbols() { return mUserSymbols; }

    // Null when an assembly record of `available` bytes (from the record to the end of its image) keeps
    // every table, name, slot and patched place inside itself; else the reason. Run before construction:
    // construction and relocation trust a record that passed.
    static const char* Check(const void* record, unsigned long available);
    // Of a record that passed Check: the span, from the record's start, that its code, slots, tables and
    // names take together (nothing else may lie over it: relocation patches the code, binding fills the
    // slots). begin == end when the record has no parts.
    static void GetPartsSpan(const void* record, uint32_t* begin, uint32_t* end);

    // In place over a record: the five offsets become addresses (record address + offset).
    explicit HKAssembly_BC(const lip::RelocationContext& ctx);
    virtual ~HKAssembly_BC();

    uint8_t* GetCode() const { return mpCode; }
    uint32_t GetCodeSize() const { return muiCodeSize; }
    uint32_t* GetSlots() const { return mpSlots; }
    uint32_t GetImportCount() const { return muiImportCount; }
    const HKAssemblyImport_* GetImports() const { return mpImports; }
    uint32_t GetRelocationCount() const { return muiRelocationCount; }
    const HKAssemblyRelocation_* GetRelocations() const { return mpRelocations; }
    const char* GetNames() const { return mpNames; }

    HKAssembly_BC(const HKAssembly_BC&) = delete;
    HKAssembly_BC& operator=(const HKAssembly_BC&) = delete;

    // The record's words after the dispatch (public so the layout can be pinned below).
    uint32_t muiCodeSize;
    uint8_t* mpCode;
    uint32_t muiUnused;
    uint32_t* mpSlots;
    uint32_t muiImportCount;
    HKAssemblyImport_* mpImports;
    uint32_t muiRelocationCount;
    HKAssemblyRelocation_* mpRelocations;
    char* mpNames;

protected:
    static DTVector<sHKUserSymbol*> mUserSymbols;
};
static_assert(sizeof(HKAssembly_BC) == sizeof(HKAssemblyRecord_), "HKAssembly_BC lies over the record");
LIP_STATIC_ASSERT_OFFSET(HKAssembly_BC, muiCodeSize, 4)
LIP_STATIC_ASSERT_OFFSET(HKAssembly_BC, mpCode, 8)
LIP_STATIC_ASSERT_OFFSET(HKAssembly_BC, mpSlots, 16)
LIP_STATIC_ASSERT_OFFSET(HKAssembly_BC, mpImports, 24)
LIP_STATIC_ASSERT_OFFSET(HKAssembly_BC, mpRelocations, 32)
LIP_STATIC_ASSERT_OFFSET(HKAssembly_BC, mpNames, 36)
