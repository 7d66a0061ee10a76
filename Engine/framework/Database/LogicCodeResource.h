// A logic code resource (load-unit item type 39): the entry points of one piece of logic code, bound by
// name in the load unit's logic module ("<name>Constructor", "<name>Destructor", "<name>Register"), its
// numbered state and callback functions, its global data (one block shared by its instances) and the
// module variables through which its instances see their local data. Constructed in place; it lives as
// long as its load unit. Main thread only.
#pragma once

#include <cstdint>

#include "Engine/framework/Database/LoadInPlaceBase.h"
#include "Engine/framework/Database/LogicTypes.h"
#include "Libraries/Base/Collections/DTVector.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"

namespace database
{
class LogicCodeResource : public LoadInPlaceBase
{
public:
    static constexpr unsigned kLocalDataSlots = 10;
    static constexpr unsigned kGlobalDataSlots = 10;
    // Functions are stored in runs of 16 entries.
    static constexpr unsigned kFunctionBlock = 16;

    // Entry points as stored: 0xFFFFFFFF none. With a linked logic module each named entry point is
    // resolved through the module; a name the module lacks leaves that entry null (reported), so its call
    // does nothing. Without one a stored offset would lead into a logic-code assembly's machine code,
    // which this build does not run: the resource then binds nothing (reported).
    explicit LogicCodeResource(const lip::RelocationContext& ctx);
    // Frees the function table and the global block; entry points, count and variables are cleared.
    ~LogicCodeResource() override;

    // True when the stored item can be bound: always with a resolver (missing names become null entries),
    // without one when no entry point is stored as an offset. Else false with the reason in why (at most
    // whySize bytes).
    static bool CheckBinding(const uint8_t* item, lip::SymbolResolver resolver, char* why,
                             unsigned long whySize);

    // Count + 1; the local-data variables and the global-data list are emptied; then the constructor gets
    // (API table, count, 0, global-data list). The list is emptied again when it returns.
    void CallLogicConstructorFunc();
    // The destructor gets the count; then count - 1 (in both cases).
    void CallLogicDestructorFunc();
    // The registration function gets the API table.
    void CallLogicRegisterLibFunc();
    // Function index with a null argument / with data; 0 when there is none.
    long CallLogicStateFunc(unsigned long index) const;
    long CallLogicCallbackFunc(unsigned long index, void* data, bool unused) const;
    static long CallLogicMessageFunc(LogicMessageFunc_ fn, unsigned long message, unsigned long argument,
                                     void* data);
    static long CallLogicFunc(LogicFunc_ fn, void* data);

    // Past the size, the size becomes the next multiple of 16 above index (new entries null).
    void SetFunction(unsigned long index, LogicFunc_ fn);
    LogicFunc_ GetFunction(unsigned long index) const;
    uint32_t GetFunctionCount() const { return moFunctions.GetSize(); }

    // Registers a local-data variable (first free of ten; nothing when present or full).
    void SetLocalDataPos(void** variable);
    void** GetLocalDataPos(unsigned long i) const
    {
        return i < kLocalDataSlots ? mappvLocalData[i] : nullptr;
    }
    // Sizes the global block (zero-filled growth), registers the variable in the global-data list and
    // writes the block into every listed variable. Size 0 does nothing.
    void InitGlobalData(void** variable, unsigned long size);
    void* GetGlobalData() const { return mpGlobalData; }
    uint32_t GetGlobalDataSize() const { return muiGlobalDataSize; }
    uint32_t GetInstanceCount() const { return muiInstanceCount; }
    bool IsBound() const
    {
        return mpfnConstructor != nullptr || mpfnDestructor != nullptr || mpfnRegister != nullptr;
    }

    // The code resource a stored name hash names (0xFFFFFFFF, or a hash of another item type: none), for
    // the items that refer to one.
    static LogicCodeResource* FromStoredHash(const lip::RelocationContext& ctx, uint32_t hash);
    // A logic data block of at least size bytes: allocated zero-filled, or grown past its recorded size
    // with the added bytes zeroed; recorded becomes the larger size (a smaller request never shrinks it).
    static void* SizeDataBlock(void* block, uint32_t& recorded, unsigned long size);

    // The table logic receives (gApiCons), handed over by the logic API when it registers its tables.
    static void SetApiTable(EFApiSlot* cons) { mspApiTable = cons; }
    static EFApiSlot* GetApiTable() { return mspApiTable; }

    // Global-data variables registered while one constructor runs (shared by all resources; empty
    // outside constructors).
    static void** msppvGlobalData[kGlobalDataSlots];

    // Stored fields (public so the layout can be pinned below).
    uint32_t muiInstanceCount;
    LogicConstructorFunc_ mpfnConstructor;
    LogicDestructorFunc_ mpfnDestructor;
    LogicRegisterFunc_ mpfnRegister;
    void** mappvLocalData[kLocalDataSlots];
    void* mpGlobalData;
    uint32_t muiGlobalDataSize;
    DTVector<LogicFunc_> moFunctions;

private:
    static EFApiSlot* mspApiTable;
};
static_assert(sizeof(LogicCodeResource) == 132, "a logic code resource is 132 bytes");
LIP_STATIC_ASSERT_OFFSET(LogicCodeResource, muiInstanceCount, 48)
LIP_STATIC_ASSERT_OFFSET(LogicCodeResource, mpfnConstructor, 52)
LIP_STATIC_ASSERT_OFFSET(LogicCodeResource, mpfnDestructor, 56)
LIP_STATIC_ASSERT_OFFSET(LogicCodeResource, mpfnRegister, 60)
LIP_STATIC_ASSERT_OFFSET(LogicCodeResource, mappvLocalData, 64)
LIP_STATIC_ASSERT_OFFSET(LogicCodeResource, mpGlobalData, 104)
LIP_STATIC_ASSERT_OFFSET(LogicCodeResource, muiGlobalDataSize, 108)
LIP_STATIC_ASSERT_OFFSET(LogicCodeResource, moFunctions, 112)
}  // namespace database
