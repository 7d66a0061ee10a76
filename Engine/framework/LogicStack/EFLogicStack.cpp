/*
 * Records nested logic calls in four parallel arrays that share one index. A caller fills the
 * entry at muiTop, Push makes it the current call, and Pop brings back the enclosing one. Nine
 * levels fit in the arrays beside the entry being prepared; beyond that muiTop stays at 9 and
 * displaced entries wait in maSaved. Slots are cleared when given up, so a field the next caller
 * does not set reads as null or 0.
 */
#include "Engine/framework/LogicStack/EFLogicStack.h"

#include <cstddef>

#include "Libraries/Base/Debug/DTAssert.h"

EFLogicStack* EFLogicStack::mpLogicStack = nullptr;
EFLogicStack* gpoLogicStack = nullptr;

EFLogicStack::EFLogicStack() : muiTop(0), muiSaved(0), maSaved()
{
    // Holds only with 4-byte pointers: 4 arrays of 10 entries of 4 bytes put muiTop at byte 160.
    static_assert(offsetof(EFLogicStack, muiTop) == 4 * 4 * 10, "four arrays of 10 words, then the top");
    for (uint32_t i = 0; i < kMaxEntries; ++i)
    {
        ClearEntry(i);
    }
}

EFLogicStack* EFLogicStack::Create()
{
    if (!mpLogicStack)
    {
        mpLogicStack = new EFLogicStack();
    }
    return mpLogicStack;
}

void EFLogicStack::Destroy()
{
    delete mpLogicStack;
    mpLogicStack = nullptr;
}

void EFLogicStack::Push()
{
    if (muiTop < kMaxTop)
    {
        ++muiTop;
        return;
    }
    // Tested before the write below, which would otherwise run past maSaved: 9 + 54 = 63 calls
    // fit, the 64th stops.
    if (muiSaved == kMaxSaved)
    {
        DTFATAL("EFLogicStack: logic calls nested deeper than %u", unsigned(kMaxTop + kMaxSaved));
    }
    const uint32_t current = kMaxTop - 1;
    // On the tenth call slot 8 holds the ninth and slot 9 the tenth: the ninth moves to maSaved[0]
    // and the tenth to slot 8, where the getters look.
    maSaved[muiSaved++] = {mapLogicInstances[current], mapGameObjects[current], mapCodeResources[current],
                           mauiExecFlags[current]};
    mapLogicInstances[current] = mapLogicInstances[kMaxTop];
    mapGameObjects[current] = mapGameObjects[kMaxTop];
    mapCodeResources[current] = mapCodeResources[kMaxTop];
    mauiExecFlags[current] = mauiExecFlags[kMaxTop];
    ClearEntry(kMaxTop);
}

void EFLogicStack::Pop()
{
    // Entries are saved only while muiTop is 9, so they must all be put back before muiTop may go
    // down.
    if (muiSaved != 0)
    {
        const SavedEntry& saved = maSaved[--muiSaved];
        const uint32_t current = kMaxTop - 1;
        mapLogicInstances[current] = saved.mpLogicInstance;
        mapGameObjects[current] = saved.mpGameObject;
        mapCodeResources[current] = saved.mpCodeResource;
        mauiExecFlags[current] = saved.muiExecFlag;
        ClearEntry(kMaxTop);
        return;
    }
    if (muiTop == 0)
    {
        return;
    }
    --muiTop;
    ClearEntry(muiTop);
}

void EFLogicStack::ClearPrepared()
{
    ClearEntry(muiTop);
}

void EFLogicStack::ClearEntry(uint32_t index)
{
    mapLogicInstances[index] = nullptr;
    mapGameObjects[index] = nullptr;
    mapCodeResources[index] = nullptr;
    mauiExecFlags[index] = 0;
}

database::GameLogicInstance* EFLogicStack::GetCurrentLogicInstance() const
{
    return muiTop ? mapLogicInstances[muiTop - 1] : nullptr;
}

database::GameObjectInstance* EFLogicStack::GetCurrentGameObject() const
{
    return muiTop ? mapGameObjects[muiTop - 1] : nullptr;
}

database::LogicCodeResource* EFLogicStack::GetCurrentCodeResource() const
{
    return muiTop ? mapCodeResources[muiTop - 1] : nullptr;
}

uint32_t EFLogicStack::GetCurrentExecFlag() const
{
    return muiTop ? mauiExecFlags[muiTop - 1] : 0;
}
