/*
 * Holds the global manager and the basic value handling. A pending skip uses up one Update,
 * counted as skipped rather than run; Latch copies current over previous, so a held button shows
 * no new edge.
 */
#include "Engine/Libraries/H/Input/HIInputMgr.h"

HIInputMgr goHIInputMgr;

HIInputDevice::HIInputDevice() : muiNbValues(0), mbConnected(false), mafCurrent(), mafPrevious() {}

void HIInputDevice::SetValue(uint32_t index, float value)
{
    if (index < kMaxValues)
    {
        mafCurrent[index] = value;
    }
}

void HIInputDevice::Latch()
{
    for (uint32_t i = 0; i < kMaxValues; ++i)
    {
        mafPrevious[i] = mafCurrent[i];
    }
}

HIInputMgr::HIInputMgr()
    : mbSkipNextUpdate(false), mbInHomeMenu(false), muiUpdates(0), muiSkipped(0), muiHomeMenuEnters(0)
{
}

void HIInputMgr::Update(float)
{
    if (mbSkipNextUpdate)
    {
        mbSkipNextUpdate = false;
        ++muiSkipped;
        return;
    }
    ++muiUpdates;
}
