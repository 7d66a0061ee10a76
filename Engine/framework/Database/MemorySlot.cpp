/*
 * Keeps a tree of memory ranges in which a parent hands out consecutive pieces of its main and
 * logic memory to children, newest last, and takes them back in reverse order. Each slot also
 * holds an audio slot pushed under its parent's, so the two trees grow and shrink together. The
 * slot's type decides what is allowed: an empty or node slot can take children, while a load unit
 * passes from empty through loading, loaded and unloading back to empty, with SetType refusing
 * steps out of order. A slot may also own a logic module, which is linked after its checks and
 * unlinked before its memory is freed.
 */
#include "Engine/framework/Database/MemorySlot.h"

#include "Engine/Libraries/H/Audio/HAMemorySlot.h"
#include "Engine/Libraries/H/Audio/HAMgr.h"
#include "Engine/Libraries/H/Kernel/HKModuleLoader.h"
#include "Engine/framework/Database/LoadUnitStreamer.h"
#include "Engine/framework/Database/LogicCodeResource.h"
#include "Libraries/Base/Debug/DTAssert.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/LoadInPlace/LoadUnit.h"
#include "Libraries/Base/Memory/MMMemory.h"

namespace database
{
// While this is false, LoadRelocatableModule reports success without linking anything.
bool MemorySlot::msbEnableLogicCodeDlls = false;
uint32_t MemorySlot::msuiTreeVersion = 0;

MemorySlot::MemorySlot(MemorySlot* parent, void* base, unsigned long size, unsigned long audioSize,
                       void* logicBase, unsigned long logicSize)
    : mType(MEMSLOT_EMPTY),
      muiSize(static_cast<uint32_t>(size)),
      muiUsed(0),
      mpParent(parent),
      mpFirstChild(nullptr),
      mpNextSibling(nullptr),
      mpBase(static_cast<uint8_t*>(base)),
      mpAudioSlot(nullptr),
      mpLogicBase(static_cast<uint8_t*>(logicBase)),
      muiLogicSize(static_cast<uint32_t>(logicSize)),
      muiLogicUsed(0),
      mpfnSymbolResolver(nullptr),
      mpLogicModule(nullptr),
      mfProgress(0.0f)
{
    mpAudioSlot = HALibrary::HAMgr::GetInstance()->PushMemorySlot(
        parent != nullptr ? parent->mpAudioSlot : nullptr, audioSize);
}

// Children go before the slot's own audio slot, so audio slots are given back from the leaves
// upwards.
MemorySlot::~MemorySlot()
{
    TreeChanged();
    // Normally children are popped and the twin given back first; this covers teardown of a whole tree.
    while (mpFirstChild != nullptr)
    {
        MemorySlot* child = mpFirstChild;
        // The list head moves on before the delete, because a child's destructor does not unlink
        // it from its parent.
        mpFirstChild = child->mpNextSibling;
        delete child;
    }
    // Asks for an existing manager only, so a teardown after the audio manager is gone skips the
    // pop.
    HALibrary::HAMgr* audio = HALibrary::HAMgr::GetExistingInstance();
    if (mpAudioSlot != nullptr && audio != nullptr)
    {
        audio->PopMemorySlot(mpAudioSlot);
    }
}

// Moves the slot to another type, or fails and leaves the type as it was. The first four types can
// be entered from empty or set again, a load unit follows only loading, and unloading follows only
// a load unit. Other values, the empty type included, empty the slot from whatever state it is in
// and cannot fail.
int32_t MemorySlot::SetType(unsigned long type)
{
    TreeChanged();
    switch (type)
    {
        case MEMSLOT_NODE:
        case MEMSLOT_VIDEO:
        case MEMSLOT_LOADING:
        case MEMSLOT_CUT_SCENE:
            if (mType != MEMSLOT_EMPTY && mType != static_cast<MemorySlotTypeEnum>(type))
            {
                return kResultFailure;
            }
            mType = static_cast<MemorySlotTypeEnum>(type);
            return kResultOk;
        case MEMSLOT_LOAD_UNIT:
            if (mType != MEMSLOT_LOADING)
            {
                return kResultFailure;
            }
            mType = MEMSLOT_LOAD_UNIT;
            // The relocated flag sits in the load unit's own header, so the unit must already be
            // in the slot's memory here.
            GetLoadUnit()->SetFlags(GetLoadUnit()->GetFlags() | lip::kLoadUnitFlagRelocated);
            return kResultOk;
        case MEMSLOT_UNLOADING:
            if (mType != MEMSLOT_LOAD_UNIT)
            {
                return kResultFailure;
            }
            mType = MEMSLOT_UNLOADING;
            GetLoadUnit()->SetFlags(GetLoadUnit()->GetFlags() & ~lip::kLoadUnitFlagRelocated);
            return kResultOk;
        default:
            mType = MEMSLOT_EMPTY;
            return kResultOk;
    }
}

// Turns a request into final sizes. The "all" value becomes what is left, unrounded: with size
// 1000 and 600 used it gives 400. Other sizes are rounded.
void MemorySlot::AdjustSlotSizes(MemorySlotParams_& params) const
{
    if (params.muiMainSize == kMemorySlotSizeAll)
    {
        params.muiMainSize = muiSize - muiUsed;
    }
    else
    {
        params.muiMainSize = RoundSlotSize(params.muiMainSize);
    }
    if (params.muiAudioSize == kMemorySlotSizeAll)
    {
        params.muiAudioSize = mpAudioSlot != nullptr ? mpAudioSlot->muiSize - mpAudioSlot->muiUsed : 0;
    }
    else
    {
        params.muiAudioSize = RoundSlotSize(params.muiAudioSize);
    }
    if (params.muiLogicSize == kMemorySlotSizeAll)
    {
        params.muiLogicSize = muiLogicSize - muiLogicUsed;
    }
    else
    {
        params.muiLogicSize = RoundSlotSize(params.muiLogicSize);
    }
}

int32_t MemorySlot::PushChildSlot(const MemorySlotParams_* params, MemorySlot** child)
{
    if (params == nullptr)
    {
        return kResultFailure;
    }
    // Works on a copy, so the caller's request keeps its "all" values and can be used again.
    MemorySlotParams_ sizes = *params;
    AdjustSlotSizes(sizes);
    if (mType != MEMSLOT_EMPTY && mType != MEMSLOT_NODE)
    {
        return kResultFailure;
    }
    // Compared without overflow: used never exceeds size.
    if (sizes.muiMainSize > muiSize - muiUsed || sizes.muiLogicSize > muiLogicSize - muiLogicUsed)
    {
        // With size 1000 and 600 used, a request for 500 is refused because 500 exceeds the 400
        // left. Nothing has been changed at this point.
        return kResultFailure;
    }
    // The child starts at the parent's used mark, so this must come before the marks move: at 600
    // used, a child of 300 covers offsets 600 to 899 and the mark becomes 900.
    MemorySlot* slot = new MemorySlot(this, mpBase + muiUsed, sizes.muiMainSize, sizes.muiAudioSize,
                                      mpLogicBase + muiLogicUsed, sizes.muiLogicSize);
    muiUsed += sizes.muiMainSize;
    muiLogicUsed += sizes.muiLogicSize;
    // The newest child becomes the list head, which is how PopChildSlot finds the range handed out
    // last.
    slot->mpNextSibling = mpFirstChild;
    mpFirstChild = slot;
    mType = MEMSLOT_NODE;
    TreeChanged();
    if (child != nullptr)
    {
        *child = slot;
    }
    return kResultOk;
}

// Removes the newest child only, and only once it is empty; a child still holding a load unit or
// children of its own is refused. Taking the newest lets the used marks simply step back, for
// example from 900 to 600 for a child of 300.
int32_t MemorySlot::PopChildSlot()
{
    MemorySlot* child = mpFirstChild;
    if (mType != MEMSLOT_NODE || child == nullptr || child->mType != MEMSLOT_EMPTY)
    {
        return kResultFailure;
    }
    if (child->mpAudioSlot != nullptr)
    {
        HALibrary::HAMgr::GetInstance()->PopMemorySlot(child->mpAudioSlot);
        // Cleared so that the child's destructor does not pop the same audio slot again.
        child->mpAudioSlot = nullptr;
    }
    TreeChanged();
    mpFirstChild = child->mpNextSibling;
    muiUsed -= child->muiSize;
    muiLogicUsed -= child->muiLogicSize;
    if (muiUsed == 0)
    {
        mType = MEMSLOT_EMPTY;
    }
    delete child;
    return kResultOk;
}

void MemorySlot::Reset()
{
    if (mpAudioSlot != nullptr)
    {
        mpAudioSlot->Clear();
    }
    muiUsed = 0;
    muiLogicUsed = 0;
    mType = MEMSLOT_EMPTY;
    TreeChanged();
}

// Empties the slot whatever it holds, working depth first through the children and unloading load
// units on the way.
void MemorySlot::Clear()
{
    if (mType == MEMSLOT_NODE)
    {
        while (mpFirstChild != nullptr)
        {
            MemorySlot* child = mpFirstChild;
            child->Clear();
            if (child->mpAudioSlot != nullptr)
            {
                child->mpAudioSlot->Clear();
                // The audio slot is popped here only if it is the newest under the parent's.
                // Otherwise the child keeps its pointer and its destructor gives the slot back.
                if (mpAudioSlot != nullptr && mpAudioSlot->mpFirstChild == child->mpAudioSlot)
                {
                    mpAudioSlot->PopChildSlot();
                    child->mpAudioSlot = nullptr;
                }
            }
            mpFirstChild = child->mpNextSibling;
            delete child;
        }
    }
    else if (mType == MEMSLOT_LOAD_UNIT)
    {
        LoadUnitStreamer streamer;
        const DatabaseSchedulingParams_ sched = {1000.0f, kDatabaseSchedConstructAllAtOnce};
        streamer.StartUnloading(*this, sched);
        // Flushed before the streamer goes out of scope and before the used marks are zeroed
        // below.
        streamer.Flush();
    }
    // Covers types with no branch of their own above, and a node, whose used marks were not
    // lowered child by child.
    if (mType != MEMSLOT_EMPTY)
    {
        muiUsed = 0;
        muiLogicUsed = 0;
        mType = MEMSLOT_EMPTY;
        TreeChanged();
    }
}

int32_t MemorySlot::PrepareLoading()
{
    return SetType(MEMSLOT_LOADING);
}

// Sets the used marks instead of adding to them, since a loading slot cannot have children pushed
// into it. The type does not change until FinalizeRelocation.
int32_t MemorySlot::PrepareRelocation(unsigned long used, unsigned long logicUsed)
{
    muiUsed = static_cast<uint32_t>(used);
    muiLogicUsed = static_cast<uint32_t>(logicUsed);
    return kResultOk;
}

int32_t MemorySlot::FinalizeRelocation()
{
    return SetType(MEMSLOT_LOAD_UNIT);
}

int32_t MemorySlot::PrepareDestruction()
{
    return SetType(MEMSLOT_UNLOADING);
}

int32_t MemorySlot::FinalizeUnloading()
{
    muiUsed = 0;
    muiLogicUsed = 0;
    return SetType(MEMSLOT_EMPTY);
}

// Gives kNoParentIndex when there is no load unit to ask. The size test keeps the header read
// inside the slot.
uint16_t MemorySlot::GetLoadUnitIndex() const
{
    const bool holdsImage =
        mType == MEMSLOT_LOADING || mType == MEMSLOT_LOAD_UNIT || mType == MEMSLOT_UNLOADING;
    if (!holdsImage || mpBase == nullptr || muiSize < sizeof(lip::LoadUnitHeader))
    {
        return lip::kNoParentIndex;
    }
    return GetLoadUnit()->GetIndex();
}

namespace
{
void* gpStringTable = nullptr;  // kept for the rest of the program once read
}

void MemorySlot::LoadRelocatableStringTable(const char* path)
{
    // Later calls do nothing, even with another path, but a load that returned null is tried
    // again.
    if (gpStringTable == nullptr)
    {
        gpStringTable = goHKModuleLoader.LoadStringTable(path);
    }
}

// Frees the memory without unlinking, so a linked module must be unlinked first. The resolver is
// dropped too, because UnloadRelocatableModule takes a resolver to mean a linked module.
void MemorySlot::FreeLogicModule()
{
    MMFree(mpLogicModule);
    mpLogicModule = nullptr;
    mpfnSymbolResolver = nullptr;
}

int32_t MemorySlot::RefuseLogicModule(const char* why)
{
    DTPrintf("MemorySlot: the logic module of load unit \"%s\" is refused: %s\n",
             DTPrintable::Field(GetLoadUnit()->GetName(), sizeof(lip::LoadUnitHeader::mName)).c_str(), why);
    FreeLogicModule();
    return kResultFailure;
}

// Checks, links and starts the module, whose zero-filled data begins bssOffset bytes into the same
// block. A failure at any step frees the module; having no module counts as success.
int32_t MemorySlot::LoadRelocatableModule(char* path, int bssOffset)
{
    (void)path;
    if (!msbEnableLogicCodeDlls || mpLogicModule == nullptr)
    {
        return kResultOk;
    }
    // Every byte up to bssOffset was read or zero-filled: the check reads nothing beyond.
    if (const char* why = goHKModuleLoader.CheckModule(mpLogicModule, static_cast<unsigned long>(bssOffset)))
    {
        return RefuseLogicModule(why);
    }
    if (!goHKModuleLoader.Link(mpLogicModule, static_cast<uint8_t*>(mpLogicModule) + bssOffset))
    {
        return RefuseLogicModule("it does not link");
    }
    SymbolResolver resolver = goHKModuleLoader.CallProlog(mpLogicModule);
    void* init = resolver != nullptr ? resolver(kLogicInitializeEngineDataName) : nullptr;
    if (init == nullptr)
    {
        // The prolog has already been called, so the steps are undone in reverse: epilog, unlink,
        // then free.
        goHKModuleLoader.CallEpilog(mpLogicModule);
        goHKModuleLoader.Unlink(mpLogicModule);
        return RefuseLogicModule(resolver == nullptr ? "its prolog gives no symbol resolver"
                                                     : "it has no \"InitializeEngineData\"");
    }
    // The resolver returns a plain address, so the cast must match the signature that the logic
    // module gives this function.
    reinterpret_cast<LogicInitializeEngineDataFunc_>(init)(LogicCodeResource::GetApiTable());
    // Stored last, so that only a fully started module is marked as linked.
    mpfnSymbolResolver = resolver;
    return kResultOk;
}

// Can be called again without harm, as the first call clears the module pointer. A module that was
// never linked is just freed.
void MemorySlot::UnloadRelocatableModule()
{
    if (mpLogicModule == nullptr)
    {
        return;
    }
    // Linked exactly when the link gave a resolver.
    if (mpfnSymbolResolver != nullptr)
    {
        goHKModuleLoader.CallEpilog(mpLogicModule);
        goHKModuleLoader.Unlink(mpLogicModule);
    }
    FreeLogicModule();
}
}  // namespace database
