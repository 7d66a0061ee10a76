#include "Engine/framework/LogicStack/EFLogicStack.h"

#include "Libraries/Base/Debug/DTPrintf.h"

EFLogicStack* EFLogicStack::mpLogicStack = nullptr;
EFLogicStack* gpoLogicStack = nullptr;

EFLogicStack::EFLogicStack() : muiTop(0)
{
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
    DTPrintf(
        "EFLogicStack: logic calls nested deeper than %u; the new call runs as the enclosing call's "
        "object\n",
        (unsigned)kMaxTop);
}

void EFLogicStack::Pop()
{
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
