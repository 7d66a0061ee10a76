// What the logic API asks of the engine controller: its languages, start-up record, run requests, frame
// times, speed factor, frame-rate limit, the game's own options and the matrix pool. The controller hands
// itself over while it exists (SetApiEngineServices); without one, the entries answer as their comments
// in EFApiTables.h say for a missing engine.
#pragma once

#include <cstdint>

#include "Engine/framework/Timing/EFDeltaTime.h"

namespace kyv
{
class CommandLineParser;
}
namespace memory
{
class ObjectPoolGeneric;
}

// Each operation's default is what the entries answer without an engine.
class EFApiEngineServices
{
public:
    virtual const char* GetAudioLanguage() const { return ""; }
    virtual const char* GetTextLanguage() const { return ""; }
    virtual void SetLanguages(const char*, const char*) {}
    virtual const char* GetStartupLevelName() const { return ""; }
    virtual const char* GetConsoleLanguage() const { return ""; }
    virtual void ResetGame() {}
    virtual void QuitGame(unsigned long) {}
    virtual EFDeltaTime GetLastDeltaTime() const { return EFDeltaTime{0.0f, 0.0f, 0.0f, 1.0f}; }
    virtual void SetGlobalSpeedFactor(float) {}
    virtual float GetGlobalSpeedFactor() const { return 1.0f; }
    virtual void ForceEngineDeltaTime(float) {}
    virtual void GetDemoLaunchData(uint32_t (&words)[4]) const
    {
        words[0] = words[1] = words[2] = words[3] = 0xFFFFFFFFu;
    }
    virtual unsigned long GetFPS() const { return 0; }
    virtual void SetFPS(unsigned long) {}
    // The parser of the options after "e", or null.
    virtual kyv::CommandLineParser* GetGameSpecificParser() const { return nullptr; }
    // The engine's pool of 64-byte matrices, or null.
    virtual memory::ObjectPoolGeneric* GetMatrixPool() const { return nullptr; }
    // The HOME-button menu's switches of the controller: the menu allowed, the prohibit icon allowed.
    virtual void SetAllowedHomeMenu(bool) {}
    virtual bool IsHomeMenuAllowed() const { return false; }
    virtual void SetAllowProhibitIcon(bool) {}

protected:
    ~EFApiEngineServices() = default;
};

void SetApiEngineServices(EFApiEngineServices* services);
EFApiEngineServices* GetApiEngineServices();
