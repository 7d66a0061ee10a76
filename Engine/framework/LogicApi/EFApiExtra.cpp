// gApiExtra, all but its print slots (the standard input-output group's) and its timers
// (EFApiExtraTimers.cpp): the forced frame time, assertions, the engine's heaps and unique-id
// allocators, item names and embedded files by id, the game's own options, and the debug hooks that
// are empty in this build.
#include <new>

#include "Engine/framework/Console/EFDipSwitchMgr.h"
#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/EmbeddedFile.h"
#include "Engine/framework/Database/GameObjectDefinitionProxy.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/Database/MemorySlot.h"
#include "Engine/framework/LogicApi/EFApiEngineServices.h"
#include "Engine/framework/LogicApi/EFApiReport.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/World/WorldManager.h"
#include "Libraries/Base/Debug/DTAssert.h"
#include "Libraries/Base/LoadInPlace/ItemHead.h"
#include "Libraries/Base/LoadInPlace/UidAllocContext.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Libraries/Base/Memory/Heap.h"
#include "Libraries/Base/Memory/MMMemory.h"
#include "Libraries/Base/Memory/MicroMemoryManager.h"
#include "Libraries/Base/Stream/CommandLineParser.h"

namespace
{
// The empty hooks still fill their slots: logic calls through the table, so a debug call must land
// on a function that returns and not on an unset pointer.
void PrintfOnScreen(int, int, unsigned int, const char*, ...) {}
void ForceEngineDeltaTime(float seconds)
{
    // Both comparisons are negated so that NaN, which fails every comparison, is refused too.
    // Infinity fails the upper bound. 0 and 0.033 pass; -1 is ignored.
    if (!(seconds >= 0.0f) || !(seconds < 1.0e30f))
    {
        // A negative or non-finite frame time would reach every timer and state function.
        ApiReportOnce("ForceEngineDeltaTime", "a negative or non-finite frame time: ignored");
        return;
    }
    // Without an engine the request is dropped.
    if (EFApiEngineServices* engine = GetApiEngineServices())
    {
        engine->ForceEngineDeltaTime(seconds);
    }
}
long MicroMemoryManagerCheckIntegrity()
{
    return memory::MicroMemoryManagerCheckIntegrity() ? 1 : 0;
}
void Nothing() {}
void NothingWord(unsigned long) {}
unsigned long GetDIPSwitchState()
{
    return gpoDipSwitchMgr != nullptr ? gpoDipSwitchMgr->GetDipSwitchState() : 0;
}
void DebugSegment(const DTVector3d*, const DTVector3d*, const CColor_*) {}
void DebugPoint(const DTVector3d*, float, const CColor_*) {}
void DebugMatrix(const DTMatrix*, float) {}
// Does not return, so the assertion entries need no path after a failure. Only the place is
// reported; the message texts the entries receive are not used.
[[noreturn]] void LogicAssertion(const char* file, long line)
{
    DTFATAL("logic assertion failed at %s:%ld", file != nullptr ? file : "?", line);
}
// value is the asserted condition and active the assertion's switch: 0 with active 1 stops the
// program, 0 with active 0 goes on. The two variants below keep the same rule and differ only in
// how the message's arguments arrive.
void AssertFromMacro(long value, long active, const char*, const char*, const char* file, long line)
{
    if (active != 0 && value == 0)
    {
        LogicAssertion(file, line);
    }
}
void AssertFromMacroArgs(long value, long active, const char*, const char* file, long line, const char*, ...)
{
    if (active != 0 && value == 0)
    {
        LogicAssertion(file, line);
    }
}
void AssertFromMacroVaList(long value, long active, const char*, const char* file, long line, const char*, va_list)
{
    if (active != 0 && value == 0)
    {
        LogicAssertion(file, line);
    }
}
// Result codes are not looked at: a failing code passes through these three without stopping
// anything.
void AssertResultCode(long, long, const char*, const char*, long) {}
void AssertResultCodeArgs(long, long, const char*, long, const char*, ...) {}
void AssertResultCodeVaList(long, long, const char*, long, const char*, va_list) {}
// The sense is the reverse of the macros above: here a value other than 0 means that the assertion
// failed. It returns 0 when it did not.
long OnFailedAssertionVarargs(long failed, const char* file, unsigned long line, const char*, const char*, const char*,
                              ...)
{
    if (failed != 0)
    {
        LogicAssertion(file, static_cast<long>(line));
    }
    return 0;
}
float Zero()
{
    return 0.0f;
}
void NothingFloat(float) {}
void NothingText(const char*) {}
void NothingColour(unsigned char, unsigned char, unsigned char, unsigned char) {}

// The item of a load unit with that id; null for 0 or an id no loaded load unit has.
void* Item(unsigned long uid)
{
    // GetExistingInstance does not make a database, so an early call, before there is one, gets
    // null.
    database::DatabaseManager* db = database::DatabaseManager::GetExistingInstance();
    return uid != 0 && db != nullptr ? db->QueryItemByUid(uid) : nullptr;
}
const char* GetDebugName(unsigned long uid)
{
    // The top byte must be the game-object type, and bit 0x800000 marks the ids that are resolved
    // through the world and not through the database.
    if ((uid >> 24) == UIDTYPE_GAME_OBJECT_INSTANCE && (uid & 0x800000u) != 0)
    {
        // A run-time object (or the current one) has no item of its own: the name of the proxy it was
        // made from (an item, so its bytes start with the item head), or of its placed item.
        world::WorldManager* world = gpoWorldMgr.Get();
        database::GameObjectInstance* object = world != nullptr ? world->GetGameObject(uid) : nullptr;
        if (object == nullptr)
        {
            return nullptr;
        }
        // Decided by the object's own id and not by the one passed in: the id for the current
        // object has the bit set, yet it may lead to a placed object, whose name comes from its
        // item.
        const bool runtime = (object->GetUid() & 0x800000u) != 0;
        const void* item = runtime ? static_cast<const void*>(object->GetProxy()) : Item(object->GetUid());
        // Null when a run-time object has no proxy or the placed object's item is not loaded.
        return item != nullptr ? static_cast<const lip::ItemHead*>(item)->GetName() : nullptr;
    }
    const void* item = Item(uid);
    return item != nullptr ? static_cast<const lip::ItemHead*>(item)->GetName() : nullptr;
}
unsigned long GetDateNotationFormat()
{
    return 2;
}
unsigned long GetTimeNotationFormat()
{
    return 0;
}
// The last two parameters are accepted for the macro's sake and ignored. The memory comes from the
// heap current at the call, which SwapHeap can change.
void* EngineMalloc(unsigned long size, const char*, unsigned long)
{
    return MMMalloc(size);
}
void* EngineBackMalloc(unsigned long size, const char*, unsigned long)
{
    return MMBackMalloc(size);
}
void EngineFree(void* p)
{
    MMFree(p);
}
void* EngineRealloc(void* p, unsigned long size, const char*, unsigned long)
{
    return MMRealloc(p, size);
}
void DumpAllocations(const char* path)
{
    MMDumpAllocations(path);
}
void DumpMemProfile(const char* path)
{
    MMDumpMemProfile(path);
}

// A heap record at the start of the memory and the heap over the rest from the next 32-byte boundary;
// null when the memory cannot hold the record and a chunk.
memory::Heap* HeapIn(uint8_t* start, unsigned long size)
{
    const uintptr_t begin = reinterpret_cast<uintptr_t>(start);
    // The record goes at the first boundary it needs: slots hand out memory at any address.
    const uintptr_t record = (begin + alignof(memory::Heap) - 1) & ~uintptr_t(alignof(memory::Heap) - 1);
    // The heap starts at the next 32-byte boundary behind the record: a record that ends at 0x1054
    // puts it at 0x1060.
    const uintptr_t heapStart = (record + sizeof(memory::Heap) + 31) & ~uintptr_t(31);
    // Compares end addresses, because the rounding and the record have already used part of the
    // memory: what is left must hold two smallest chunks. The null test can follow the arithmetic,
    // which is on integers and reads nothing.
    if (start == nullptr || heapStart + memory::Heap::kMinChunk * 2 > begin + size)
    {
        ApiReportOnce("CreateHeapFromMemory", "no memory, or too little for a heap: null");
        return nullptr;
    }
    // The record is built inside the caller's memory. It needs no allocation of its own, but the
    // memory must outlive each use of the heap.
    memory::Heap* heap = new (reinterpret_cast<void*>(record)) memory::Heap();
    // The heap gets what remains up to the end: memory at 0x1000 of size 0x1000 with the heap at
    // 0x1060 gives 0xFA0 bytes.
    heap->Initialize(reinterpret_cast<void*>(heapStart), begin + size - heapStart);
    return heap;
}
memory::Heap* CreateHeapFromMemorySlot(database::MemorySlot* slot)
{
    return slot != nullptr ? HeapIn(slot->GetBase(), slot->GetSize()) : nullptr;
}
memory::Heap* CreateHeapFromMemoryAllocation(void* block, unsigned long size)
{
    return HeapIn(static_cast<uint8_t*>(block), size);
}
// Makes the heap current until the returned object goes to ResetHeap. The object is the only way
// back to the former heap, so the caller must keep it.
memory::HeapChange* SwapHeap(memory::Heap* heap)
{
    if (heap == nullptr)
    {
        return nullptr;
    }
    void* at = MMMalloc(sizeof(memory::HeapChange));  // from the heap current before the swap
    return new (at) memory::HeapChange(heap);
}
// Ends a SwapHeap. The caller's pointer is set to null at the end, so a second call with the same
// variable does nothing.
void ResetHeap(memory::HeapChange** change)
{
    if (change == nullptr || *change == nullptr)
    {
        return;
    }
    (*change)->~HeapChange();
    // The destructor had to run first: it makes the former heap current again, the one SwapHeap
    // took this block from.
    MMFree(*change);
    *change = nullptr;
}
void* AllocFromHeap(memory::Heap* heap, unsigned long size, const char*, unsigned long)
{
    if (heap == nullptr)
    {
        return nullptr;
    }
    // Holds the heap current for this scope only. The allocation in the return statement is done
    // before the destructor switches back, so it comes from the given heap.
    memory::HeapChange change(heap);
    return MMMalloc(size);
}
// With a null heap the block is neither moved nor freed: the caller still owns p although the
// result is null.
void* ReallocFromHeap(memory::Heap* heap, void* p, unsigned long size, const char*, unsigned long)
{
    if (heap == nullptr)
    {
        return nullptr;
    }
    memory::HeapChange change(heap);
    return MMRealloc(p, size);
}
void FreeFromHeap(memory::Heap* heap, void* p)
{
    if (heap != nullptr)
    {
        // The block is released with this heap current, so the caller must name the heap it was
        // allocated from.
        memory::HeapChange change(heap);
        MMFree(p);
    }
}
void SetAllocTag(unsigned char) {}
// Answers success without recording the size, which matches the empty entry that clears these
// asserts.
long AddAllocationSizeAssert(unsigned long)
{
    return 1;
}
unsigned long GetWorkMaxAlloc()
{
    return MMGetWorkMaxAlloc();
}
unsigned long GetHeapSize()
{
    return MMGetHeapSize();
}
unsigned long GetFreeHeapSize()
{
    return MMGetFreeHeapSize();
}
unsigned long GetMaxAlloc()
{
    return MMGetMaxAlloc();
}
long GetEmbeddedFileData(unsigned long uid, unsigned long* size, void** data)
{
    // Only an embedded file's id: another item's bytes at 48 and 64 are no size and no data.
    const database::EmbeddedFile* file =
        size != nullptr && data != nullptr && (uid >> 24) == UIDTYPE_EMBEDDED_FILE
            ? static_cast<const database::EmbeddedFile*>(Item(uid))
            : nullptr;
    // One answer for several causes: a null output pointer, an id of another type, or a file that
    // is not loaded. The outputs are written only on success, and *data is the file's own bytes
    // and not a copy.
    if (file == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    *size = file->GetSize();
    *data = const_cast<uint8_t*>(file->GetData());
    return EFR_OK;
}
void* CreateUniqueIdAllocator(unsigned long maximum)
{
    // Both ends matter: 1 and 4096 are accepted, 0 and 4097 are refused with a report.
    if (maximum == 0 || maximum > lip::UidAllocContext::kCapacity)
    {
        // No id could be handed out, or ids past the allocator's 4096 would be.
        ApiReportOnce("CreateUniqueIdAllocator", "a maximum of 0 or above 4096: null");
        return nullptr;
    }
    return lip::CreateUniqueIdAllocator(maximum);
}
void DestroyUniqueIdAllocator(void* allocator)
{
    if (allocator != nullptr)
    {
        lip::DestroyUniqueIdAllocator(allocator);
    }
}
// All bits set is the answer for a null allocator. No allocator made here can hand out that
// number, as their maximum is 4096.
unsigned long ReserveId(void* allocator)
{
    if (allocator == nullptr)
    {
        return 0xFFFFFFFFul;
    }
    return lip::ReserveId(allocator);
}
// Answers 1 whether or not there was an allocator, so the result says nothing about the id.
long ReleaseId(void* allocator, unsigned long id)
{
    if (allocator != nullptr)
    {
        lip::ReleaseId(allocator, id);
    }
    return 1;
}
// Unlike ReserveId this needs no allocator object: the state is the caller's own array of 64-bit
// words. A null array answers 65535, the largest value of the return type.
unsigned short ReserveUniqueId(unsigned long long* words, unsigned short count)
{
    return words != nullptr ? lip::ReserveUniqueId(words, count) : 65535;
}
void ReleaseUniqueId(unsigned long long* words, unsigned short id)
{
    if (words != nullptr)
    {
        lip::ReleaseUniqueId(words, id);
    }
}

// Null when there is no engine, no parser, no name or no such option; the two entries below answer
// 0 for all of these.
const kyv::CommandLineOption* GameOption(const char* name)
{
    EFApiEngineServices* engine = GetApiEngineServices();
    kyv::CommandLineParser* parser = engine != nullptr ? engine->GetGameSpecificParser() : nullptr;
    return parser != nullptr && name != nullptr ? parser->GetOption(name) : nullptr;
}
// An option with a list of three values counts 3, a plain one with a value 1, and one given
// without a value 0.
unsigned long ValueCount(const kyv::CommandLineOption& option)
{
    if (option.IsMultiValued())
    {
        return option.GetValues().GetSize();
    }
    return option.GetValue() != nullptr ? 1 : 0;
}
// The result tells whether the option is present and *count how many values it has: an option
// without a value gives 1 with a count of 0. When it is absent, *count is not written.
long GetGameSpecificOptionCount(const char* name, unsigned long* count)
{
    const kyv::CommandLineOption* option = GameOption(name);
    if (option == nullptr)
    {
        return 0;
    }
    if (count != nullptr)
    {
        *count = ValueCount(*option);
    }
    return 1;
}
long GetGameSpecificOptionStr(const char* name, unsigned long index, const char** value)
{
    const kyv::CommandLineOption* option = GameOption(name);
    if (option == nullptr)
    {
        return 0;
    }
    // An index past the last value still returns 1, because the option is there, but *value stays
    // unchanged. Callers should compare the index with the count first.
    if (value != nullptr && index < ValueCount(*option))
    {
        *value = option->IsMultiValued() ? option->GetValues()[index] : option->GetValue();
    }
    return 1;
}
}  // namespace

// Fills the table except for the print and timer slots. Several slots share one function where the
// signature is the same and there is nothing to do, so giving one of them a body means giving it a
// function of its own.
void InitExtraEntries()
{
    ApiExtra_& t = ApiTable<ApiExtra_>(gApiExtra);
    t.PrintfOnScreen = PrintfOnScreen;
    t.ForceEngineDeltaTime = ForceEngineDeltaTime;
    t.MicroMemoryManagerCheckIntegrity = MicroMemoryManagerCheckIntegrity;
    t.DebuggerBreakHook = NothingWord;
    t.SwitchInfoTopic = Nothing;
    t.SwitchInfoPage = Nothing;
    t.GetDIPSwitchState = GetDIPSwitchState;
    // Line, arrow and box share one empty function because each takes two points and a colour;
    // point and sphere share another.
    t.DebugLine = DebugSegment;
    t.DebugArrow = DebugSegment;
    t.DebugPoint = DebugPoint;
    t.DebugSphere = DebugPoint;
    t.DebugBox = DebugSegment;
    t.DebugMatrix = DebugMatrix;
    t.AssertFromMacro = AssertFromMacro;
    t.AssertFromMacroArgs = AssertFromMacroArgs;
    t.AssertFromMacroVaList = AssertFromMacroVaList;
    t.AssertResultCodeFromMacro = AssertResultCode;
    t.AssertResultCodeFromMacroArgs = AssertResultCodeArgs;
    t.AssertResultCodeFromMacroVaList = AssertResultCodeVaList;
    t.OnFailedAssertionVarargs = OnFailedAssertionVarargs;
    t.PrintClippingStats = Nothing;
    t.GetPhysicsBSphereMaxRadiusToDisplay = Zero;
    t.SetPhysicsBSphereMaxRadiusToDisplay = NothingFloat;
    t.SetEngineDisplayCustomString = NothingText;
    t.GoToCustomEngineDisplayPage = Nothing;
    t.CloseEngineDisplayPage = Nothing;
    t.SetEngineDisplayTextColor = NothingColour;
    t.GetDebugName = GetDebugName;
    t.PerfTimerBegin = NothingWord;
    // A lambda without captures converts to a plain function pointer, which the slot needs. The
    // measured time is 0 throughout.
    t.PerfTimerEnd = [](unsigned long) { return 0.0f; };
    t.GetDateNotationFormat = GetDateNotationFormat;
    t.GetTimeNotationFormat = GetTimeNotationFormat;
    t.EngineMallocFromMacro = EngineMalloc;
    t.EngineBackMallocFromMacro = EngineBackMalloc;
    t.EngineFree = EngineFree;
    t.EngineRealloc = EngineRealloc;
    t.DumpAllocations = DumpAllocations;
    t.DumpMemProfile = DumpMemProfile;
    t.CreateHeapFromMemorySlot = CreateHeapFromMemorySlot;
    t.CreateHeapFromMemoryAllocation = CreateHeapFromMemoryAllocation;
    t.SwapHeap = SwapHeap;
    t.ResetHeap = ResetHeap;
    t.AllocFromHeap = AllocFromHeap;
    t.ReallocFromHeap = ReallocFromHeap;
    t.FreeFromHeap = FreeFromHeap;
    t.SetAllocTag = SetAllocTag;
    t.AddAllocationSizeAssert = AddAllocationSizeAssert;
    t.ClearAllocationSizeAsserts = Nothing;
    t.GetWorkMaxAlloc = GetWorkMaxAlloc;
    t.GetHeapSize = GetHeapSize;
    t.GetFreeHeapSize = GetFreeHeapSize;
    t.GetMaxAlloc = GetMaxAlloc;
    t.GetEmbeddedFileData_Deprecated = GetEmbeddedFileData;
    t.SetDebugContextString = NothingText;
    t.CreateUniqueIdAllocator = CreateUniqueIdAllocator;
    t.DestroyUniqueIdAllocator = DestroyUniqueIdAllocator;
    t.ReserveId = ReserveId;
    t.ReleaseId = ReleaseId;
    t.ReserveUniqueId = ReserveUniqueId;
    t.ReleaseUniqueId = ReleaseUniqueId;
    t.EnterUtilityMode = Nothing;
    t.ExitUtilityMode = Nothing;
    t.GetGameSpecificOptionCount = GetGameSpecificOptionCount;
    t.GetGameSpecificOptionStr = GetGameSpecificOptionStr;
}
