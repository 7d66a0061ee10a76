#include "Engine/framework/GameLogic/EFGameLogicMgr.h"

#include "Engine/framework/LogicApi/EFLogicApi.h"

EFGameLogicMgr* gpoGameLogicMgr = nullptr;

EFGameLogicMgr::EFGameLogicMgr() : mfLogicFrameTime(0.0f), muiNextTimerId(0xFFFFFFFFu), muiRunAll(1)
{
    gpoGameLogicMgr = this;
    Init_cons();
}

EFGameLogicMgr::~EFGameLogicMgr()
{
    gpoGameLogicMgr = nullptr;
    Destroy_cons();
}

bool EFGameLogicMgr::Initialize()
{
    muiNextTimerId = 0x90000000u;
    return true;
}

void EFGameLogicMgr::Update(const EFDeltaTime& times)
{
    mfLogicFrameTime = times.mfDeltaTime;
    moNotificationMgr.NotifyAll(EF_NOTIFY_LOGIC_BEGIN, nullptr);
    muiRunAll = 0;
    moNotificationMgr.NotifyAll(EF_NOTIFY_LOGIC_END, nullptr);
}

void EFGameLogicMgr::Terminate()
{
    moNotificationMgr.ClearPoolMemory();
    muiRunAll = 1;
    Stop_cons();
}

long EFGameLogicMgr::ExecLogicCallback(const EFLogicCallbackData*, void*)
{
    return 0;
}
