// A node of the load-memory tree. A slot owns a range of main memory, its audio-memory twin and a range of
// logic-code memory; it is free, a node cut into children, or the home of one load unit, video or cut scene.
// Children are carved from the front of the parent's unused memory and popped in reverse order.
#pragma once

#include <cstdint>

#include "Engine/framework/Database/DatabaseTypes.h"

namespace HALibrary
{
class HAMemorySlot;
}

namespace lip
{
class LoadUnit;
}

namespace database
{
class MemorySlot
{
public:
    enum MemorySlotTypeEnum
    {
        MEMSLOT_EMPTY = 1,
        MEMSLOT_NODE = 2,
        MEMSLOT_LOAD_UNIT = 3,
        MEMSLOT_VIDEO = 4,
        MEMSLOT_LOADING = 5,
        MEMSLOT_UNLOADING = 6,
        MEMSLOT_CUT_SCENE = 7,
    };

    // A linked logic module's symbol lookup: name to address, null when unknown.
    typedef void* (*SymbolResolver)(const char* name);

    // An empty slot; its audio twin is pushed on the parent's twin (null for a root, or when audio is off).
    MemorySlot(MemorySlot* parent, void* base, unsigned long size, unsigned long audioSize, void* logicBase,
               unsigned long logicSize);
    ~MemorySlot();

    MemorySlot(const MemorySlot&) = delete;
    MemorySlot& operator=(const MemorySlot&) = delete;

    // 0 or 0xC0000001. Loading to load unit sets the image's relocated bit, load unit to unloading clears it.
    int32_t SetType(unsigned long type);
    MemorySlotTypeEnum GetType() const { return mType; }

    // Pushes a child at base + used; 0xFFFFFFFF sizes take what is left. 0xC0000001 when this slot holds
    // something or the memory is short. A size that is not a multiple of 32 is a fatal error.
    int32_t PushChildSlot(const MemorySlotParams_* params, MemorySlot** child);
    // Pops the first child when it is empty; 0xC0000001 otherwise.
    int32_t PopChildSlot();
    // Back to empty after a failed or cancelled load; children are not touched.
    void Reset();
    // Empties the slot at once whatever it holds: children are cleared and deleted, a load unit unloaded.
    void Clear();

    // Steps of a load unit's life, each returning the type change's result or 0.
    int32_t PrepareLoading();
    int32_t PrepareRelocation(unsigned long used, unsigned long logicUsed);
    int32_t FinalizeRelocation();
    int32_t PrepareDestruction();
    int32_t FinalizeUnloading();

    // Logic modules, when the switch is on. The slot's logic module (the bytes of its ".REL", read to
    // the module with bssOffset bytes, then its uninitialised data) is checked and linked, its prolog
    // gives the resolver the slot keeps, and its "InitializeEngineData" gets the logic API's table. A
    // module that is not one, is truncated, does not link or lacks that function is refused (reported,
    // freed, 0xC0000001). The path is not used.
    int32_t LoadRelocatableModule(char* path, int bssOffset);
    // Epilog and unlink of a linked module, then the module's memory is freed.
    void UnloadRelocatableModule();
    // Hands the modules' symbol string table file to the module loader; once read, later calls do nothing.
    static void LoadRelocatableStringTable(const char* path);

    MemorySlot* GetParent() const { return mpParent; }
    MemorySlot* GetFirstChild() const { return mpFirstChild; }
    MemorySlot* GetNextSibling() const { return mpNextSibling; }
    uint8_t* GetBase() const { return mpBase; }
    // The image at the start of the main memory, seen as a load unit: the general image of a slot that is
    // loading, holds or is unloading a load unit.
    lip::LoadUnit* GetLoadUnit() const { return reinterpret_cast<lip::LoadUnit*>(mpBase); }
    unsigned long GetSize() const { return muiSize; }
    unsigned long GetUsed() const { return muiUsed; }
    HALibrary::HAMemorySlot* GetAudioSlot() const { return mpAudioSlot; }
    uint8_t* GetLogicBase() const { return mpLogicBase; }
    unsigned long GetLogicSize() const { return muiLogicSize; }
    unsigned long GetLogicUsed() const { return muiLogicUsed; }
    SymbolResolver GetSymbolResolver() const { return mpfnSymbolResolver; }
    void* GetLogicModule() const { return mpLogicModule; }
    void SetLogicModule(void* module) { mpLogicModule = module; }
    float GetProgress() const { return mfProgress; }
    void SetProgress(float progress) { mfProgress = progress; }

    // The load-unit index field of the image header at the start of a slot that is loading, holds or is
    // unloading a load unit (0xFFFE while the general image is being read); 0xFFFF otherwise.
    uint16_t GetLoadUnitIndex() const;

    // Changes whenever any slot changes type, gains or loses a child or goes away: what was learnt by a
    // walk of a slot tree holds while it stays the same.
    static uint32_t GetTreeVersion() { return msuiTreeVersion; }

    // Links logic modules when set (start-up turns it on).
    static bool msbEnableLogicCodeDlls;
    // A slot size rounded up to a multiple of 32 bytes; sizes within 32 bytes of 4 GiB give the largest
    // multiple instead of wrapping to a small one.
    static uint32_t RoundSlotSize(uint32_t bytes)
    {
        return bytes > 0xFFFFFFE0u ? 0xFFFFFFE0u : (bytes + 31u) & ~31u;
    }

private:
    void FreeLogicModule();
    int32_t RefuseLogicModule(const char* why);
    // Resolves 0xFFFFFFFF sizes against what is left and rounds the others up to multiples of 32.
    void AdjustSlotSizes(MemorySlotParams_& params) const;
    static void TreeChanged() { ++msuiTreeVersion; }

    static uint32_t msuiTreeVersion;

    MemorySlotTypeEnum mType;
    uint32_t muiSize;
    uint32_t muiUsed;
    MemorySlot* mpParent;
    MemorySlot* mpFirstChild;
    MemorySlot* mpNextSibling;
    uint8_t* mpBase;
    HALibrary::HAMemorySlot* mpAudioSlot;
    uint8_t* mpLogicBase;
    uint32_t muiLogicSize;
    uint32_t muiLogicUsed;
    SymbolResolver mpfnSymbolResolver;
    void* mpLogicModule;
    float mfProgress;
};
}  // namespace database
