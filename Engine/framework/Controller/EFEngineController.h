// The single engine controller: carves the engine's memory, creates the engine-wide managers,
// initialises the framework in its fixed order, runs the frame loop and terminates or resets the
// framework. Reached through gpoEngineController; exists only while StartEngine runs.
//
// Logic controls the loop only through the run flags, the speed factor, a one-frame forced time and the
// frame period. Main thread only.
#pragma once

#include <cstdint>

#include "Engine/framework/Controller/EFAppContext.h"
#include "Engine/framework/Timing/EFDeltaTime.h"
#include "Engine/framework/Timing/EFTimer.h"
#include "Libraries/Base/Math/DTLimits.h"

class HKReplicationLayer;

namespace kyv
{
class CommandLineParser;
}

struct stlaunchdemoparams
{
    uint32_t mauiWords[4];
};

class EFEngineController
{
public:
    enum RunFlags
    {
        RUN_PAUSED = 0x1,
        RUN_THIS_FRAME = 0x2,
        RUN_QUIT = 0x4,
        RUN_RESET = 0x8,
        RUN_FOLLOW_AUDIO = 0x20,  // the frame time follows the audio clock
    };

    static const uint32_t kFrameSampleCount = 10;
    static constexpr float kInitialFrameSample = 0.02f;  // s
    static constexpr float kMinFrameSample = 0.0001f;    // s
    static constexpr float kMaxFrameSample = 0.05f;      // s

    // Life cycle, driven by main.
    static void SetStaticResLoadUnitId(unsigned long neutralId, unsigned long localeId);
    // False when a built-in load unit is missing.
    static bool InitializeMemory();
    // What InitializeMemory made outside the engine's heaps, for a start-up that stops before the engine.
    static void ReleaseMemory();
    // False when the framework could not be initialised (the loop did not run); true after the game ended.
    static bool StartEngine(const EFAppContext& context);
    // Called once the framework is up, at start and after every reset, before the next frame (the start-up
    // of the executable drives its own content from there); null for none.
    static void SetFrameworkReadyCallback(void (*callback)()) { mspfnFrameworkReady = callback; }
    // Called at the end of every frame with the count of frames ended so far; null for none.
    static void SetFrameEndCallback(void (*callback)(unsigned long frames)) { mspfnFrameEnd = callback; }

    // Stops with a fatal error when the context has no starting game or load unit.
    explicit EFEngineController(const EFAppContext& context);
    ~EFEngineController();

    // Stops at the first failing step, leaving the earlier ones initialised.
    bool InitializeFramework();
    void TerminateFramework();
    // Terminates and re-initialises the subsystems in place; the loop then loads the starting load unit.
    void ResetFramework();

    // Runs frames until logic has asked to quit and no database command is pending; true then.
    bool MainLoop();
    // One frame's times from the delta timer, smoothed over the last frames.
    void ComputeDeltaTime(EFDeltaTime& times);
    void HandleWiiHomeMenu();

    // Creates the replication layer once; later calls keep the first layer.
    void GenerateReplicationLayer(int port, int retryMode);
    HKReplicationLayer* GetReplicationLayer() const { return mpReplicationLayer; }
    void GetDemoLaunchData(stlaunchdemoparams* params) const;
    const char* GetStartupLevelName() const;
    kyv::CommandLineParser* GetGameSpecificCmdLineParser() const;
    const EFAppContext* GetAppContext() const { return mpAppContext; }

    // Two-letter codes; at most 2 characters of each are kept, upper-cased.
    void SetLanguages(const char* audio, const char* text);
    const char* GetAudioLanguage() const { return mszAudioLanguage; }
    const char* GetTextLanguage() const { return mszTextLanguage; }
    static void SetConsoleLanguage(const char* code);

    // Paths of a load unit's files (an output may be null: not wanted); relative to the disc root when
    // relative, else prefixed with the working folder. Each output holds at least 256 characters.
    void GetLoadUnitPaths(const char* game, const char* loadUnit, char* general, char* language,
                          char* soundBank, char* languageSoundBank, char* logicCode, char* folder,
                          bool relative) const;
    // Sizes from "lusizes.tbl", rounded up to 32; false when the table is not available.
    bool GetLoadUnitSizes(const char* game, const char* loadUnit, unsigned long* general,
                          unsigned long* language, unsigned long* soundBank, unsigned long* languageSoundBank,
                          unsigned long* logicCode) const;

    // HOME-button menu options.
    static void SetAllowedHomeMenu(bool allowed) { bHomeMenuAllowed = allowed; }
    static void SetAllowProhibitIcon(bool allowed) { bProhibitIcon = allowed; }
    static bool IsHomeMenuAllowed() { return bHomeMenuAllowed; }
    static void ClassicCtrSupportHomeMenu(bool on);
    static void UseHomeButton2();
    static void UseHomeButton3();

    // Run control, as the logic API and the console commands use it.
    uint32_t GetRunFlags() const { return muiRunFlags; }
    void SetRunFlags(uint32_t flags) { muiRunFlags |= flags; }
    void ClearRunFlags(uint32_t flags) { muiRunFlags &= ~flags; }
    // Quit: the loop ends once the database command queue is empty.
    void QuitGame(unsigned long reason);
    // Reset: carried out between frames once the database command queue is empty.
    void ResetGame() { SetRunFlags(RUN_RESET); }
    // Replaces the next frame's time once (s; 0 = none).
    void ForceEngineDeltaTime(float seconds) { mfForcedDeltaTime = seconds; }
    float GetForcedDeltaTime() const { return mfForcedDeltaTime; }
    void SetGlobalSpeedFactor(float factor) { mfGlobalSpeedFactor = factor; }
    float GetGlobalSpeedFactor() const { return mfGlobalSpeedFactor; }
    // Frame period = 1 / min(fps, "MaxFPS" (default 30)); 0 removes the limit.
    void SetFPS(unsigned long fps);
    unsigned long GetFPS() const;
    float GetFramePeriod() const { return mfFramePeriod; }
    void SetFramePeriod(float seconds) { mfFramePeriod = seconds; }
    const EFDeltaTime& GetLastDeltaTime() const { return moLastDeltaTime; }
    uint32_t GetFrameCounter() const { return muiFrameCounter; }

    // Audio following: the audio manager writes its clock every frame while the frame time follows it.
    void SetAudioClock(float seconds) { mfAudioClock = seconds; }
    float GetAccumulatedGameTime() const { return mfAccumulatedGameTime; }
    void SetAudioFollowParams(float tolerance, float maxCorrection, float offset);

    // The ring of frame samples is one for the program; this puts it back to its start state (tests).
    static void ResetFrameSampleRing();
    static float GetFrameSample(uint32_t index) { return msafFrameSamples[index % kFrameSampleCount]; }

    static bool bHomeMenuAllowed;
    static bool bProhibitIcon;
    static unsigned long muiQuitReason;
    static void (*mspfnFrameworkReady)();
    static void (*mspfnFrameEnd)(unsigned long frames);
    static unsigned long msuiStaticResLuNeutralId;
    static unsigned long msuiStaticResLuLocaleId;
    static char mszConsoleLanguage[3];

private:
    // Reads the frame timer until the frame period has passed, sleeping between the reads.
    void WaitOutFramePeriod();

    const EFAppContext* mpAppContext;
    char mszAudioLanguage[3];
    char mszTextLanguage[3];
    float mfForcedDeltaTime;
    EFTimer moFrameTimer;  // restarted at every frame start; read by the frame-rate limiter
    EFTimer moDeltaTimer;  // time between two frames
    uint32_t muiRunFlags;
    float mfAccumulatedGameTime;  // s, scaled time since audio following began
    float mfAudioClock;           // s
    float mfAudioFollowTolerance;
    float mfAudioFollowMaxCorrection;
    float mfAudioFollowOffset;
    EFDeltaTime moLastDeltaTime;
    float mfFramePeriod;  // s; DT_MAX_FLOAT: no limit
    float mfGlobalSpeedFactor;
    uint32_t muiFrameCounter;
    uint32_t mauiDemoLaunchData[4];
    HKReplicationLayer* mpReplicationLayer;

    static float msafFrameSamples[kFrameSampleCount];
    static uint32_t msuiFrameSampleIndex;
};

extern EFEngineController* gpoEngineController;
