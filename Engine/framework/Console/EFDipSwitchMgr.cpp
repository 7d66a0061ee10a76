/*
 * Polls a pending switch word. Update returns at once on zero, and otherwise uses the word up even
 * when there is no logic manager to tell.
 */
#include "Engine/framework/Console/EFDipSwitchMgr.h"

#include "Engine/framework/GameLogic/EFGameLogicMgr.h"
#include "Engine/framework/ParticleEngine/ParticleEngine.h"

EFDipSwitchMgr* gpoDipSwitchMgr = nullptr;

void EFDipSwitchMgr::Update()
{
    if (muiDipSwitches == 0)
    {
        return;
    }
    if (gpoGameLogicMgr)
    {
        uint32_t record[2] = {0, muiDipSwitches};
        gpoGameLogicMgr->GetNotificationMgr().NotifyAll(EF_NOTIFY_DIP_SWITCHES, record);
    }
    if (muiDipSwitches & 1u)
    {
        particle_engine::ParticleEngine::GetInstance()->SetSuspended(false);
    }
    // Cleared last, so GetDipSwitchState still returns the word while NotifyAll runs.
    muiDipSwitches = 0;
}
