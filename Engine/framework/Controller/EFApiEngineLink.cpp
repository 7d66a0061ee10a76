// The engine controller as the logic API sees it (EFApiEngineServices), handed over while it exists.
#include "Engine/framework/Controller/EFApiEngineLink.h"

#include "Engine/framework/Controller/EFControllerServices.h"
#include "Engine/framework/Controller/EFEngineController.h"
#include "Engine/framework/LogicApi/EFApiEngineServices.h"

namespace
{
// Forwards logic API calls to the linked controller. Calls through mpController do not test it for
// null, so they are valid only between LinkLogicApiToController and UnlinkLogicApiFromController.
// The console language, HOME menu and prohibit icon calls use static members and do not depend on
// the link.
class ApiEngineLink final : public EFApiEngineServices
{
public:
    const char* GetAudioLanguage() const override { return mpController->GetAudioLanguage(); }
    const char* GetTextLanguage() const override { return mpController->GetTextLanguage(); }
    void SetLanguages(const char* audio, const char* text) override { mpController->SetLanguages(audio, text); }
    const char* GetStartupLevelName() const override { return mpController->GetStartupLevelName(); }
    const char* GetConsoleLanguage() const override { return EFEngineController::mszConsoleLanguage; }
    void ResetGame() override { mpController->ResetGame(); }
    void QuitGame(unsigned long reason) override { mpController->QuitGame(reason); }
    EFDeltaTime GetLastDeltaTime() const override { return mpController->GetLastDeltaTime(); }
    void SetGlobalSpeedFactor(float factor) override { mpController->SetGlobalSpeedFactor(factor); }
    float GetGlobalSpeedFactor() const override { return mpController->GetGlobalSpeedFactor(); }
    void ForceEngineDeltaTime(float seconds) override { mpController->ForceEngineDeltaTime(seconds); }
    // Logic gets plain words and needs no knowledge of stlaunchdemoparams. The array reference
    // lets the compiler reject an array of another length.
    void GetDemoLaunchData(uint32_t (&words)[4]) const override
    {
        stlaunchdemoparams params;
        mpController->GetDemoLaunchData(&params);
        for (int i = 0; i < 4; ++i)
        {
            words[i] = params.mauiWords[i];
        }
    }
    unsigned long GetFPS() const override { return mpController->GetFPS(); }
    void SetFPS(unsigned long fps) override { mpController->SetFPS(fps); }
    kyv::CommandLineParser* GetGameSpecificParser() const override
    {
        return mpController->GetGameSpecificCmdLineParser();
    }
    // Read from the holder at each call, since CarveMemory fills it and ForgetPools empties it.
    memory::ObjectPoolGeneric* GetMatrixPool() const override { return gpMatrixPool.Get(); }
    void SetAllowedHomeMenu(bool allowed) override { EFEngineController::SetAllowedHomeMenu(allowed); }
    bool IsHomeMenuAllowed() const override { return EFEngineController::IsHomeMenuAllowed(); }
    void SetAllowProhibitIcon(bool allowed) override { EFEngineController::SetAllowProhibitIcon(allowed); }

    // Not owned; null while no controller is linked.
    EFEngineController* mpController = nullptr;
};
ApiEngineLink gApiEngineLink;
}  // namespace

void LinkLogicApiToController(EFEngineController* controller)
{
    // Set before the services are published, so that logic that finds the services also finds
    // their controller.
    gApiEngineLink.mpController = controller;
    SetApiEngineServices(&gApiEngineLink);
}

void UnlinkLogicApiFromController(EFEngineController* controller)
{
    // If A and then B were linked, unlinking A changes nothing, because mpController is B.
    if (gApiEngineLink.mpController == controller)
    {
        // Withdrawn before the pointer is cleared, the reverse of the order in linking.
        SetApiEngineServices(nullptr);
        gApiEngineLink.mpController = nullptr;
    }
}
