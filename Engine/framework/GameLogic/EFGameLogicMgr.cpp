#include "Engine/framework/GameLogic/EFGameLogicMgr.h"

EFGameLogicMgr* gpoGameLogicMgr = nullptr;

EFGameLogicMgr::EFGameLogicMgr(EFLogicApiInterface* api)
    : mfLogicFrameTime(0.0f), muiNextTimerId(0xFFFFFFFFu), muiRunAll(1), mpLogicApi(api)
{
    gpoGameLogicMgr = this;
    if (mpLogicApi != nullptr)
    {
        mpLogicApi->Init();
    }
}

EFGameLogicMgr::~EFGameLogicMgr()
{
    gpoGameLogicMgr = nullptr;
    if (mpLogicApi != nullptr)
    {
        mpLogicApi->Destroy();
    }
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
    if (mpLogicApi != nullptr)
    {
        mpLogicApi->Stop();
    }
}

long EFGameLogicMgr::ExecLogicCallback(const EFLogicCallbackData*, void*)
{
    return 0;
}
