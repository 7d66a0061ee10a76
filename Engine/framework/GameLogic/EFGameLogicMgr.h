// Runs the game's behaviour once per frame and owns the notification registry through which the engine
// reports events to logic. Created by the engine controller; reached through gpoGameLogicMgr.
//
// So far: the frame's notifications around logic, and the registry's life cycle. Timers, game buffers and
// the calls of the objects' state functions come with the game objects.
#pragma once

#include <cstdint>

#include "Engine/framework/GameLogic/EFNotificationMgr.h"
#include "Engine/framework/Timing/EFDeltaTime.h"

// The logic API's life cycle as the game-logic manager runs it: the tables are filled and registered when
// the manager is built (before any logic code is loaded), stopped at each termination and torn down with
// the manager. Implemented by the logic API; not owned.
class EFLogicApiInterface
{
public:
    virtual void Init() = 0;
    virtual void Stop() = 0;
    virtual void Destroy() = 0;

protected:
    ~EFLogicApiInterface() = default;
};

class EFGameLogicMgr
{
public:
    // Without a logic API (tests of the manager alone) no table is filled.
    explicit EFGameLogicMgr(EFLogicApiInterface* api = nullptr);
    virtual ~EFGameLogicMgr();

    // Always true.
    bool Initialize();
    // One frame of logic: notification 23, the objects' state functions, notification 24.
    void Update(const EFDeltaTime& times);
    // Releases what the game left behind (registry pools); also at a reset.
    void Terminate();

    // The callback that the logic API registers for every notification; 1 for a killed object.
    static long ExecLogicCallback(const EFLogicCallbackData* data, void* notification);

    EFNotificationMgr& GetNotificationMgr() { return moNotificationMgr; }
    float GetLogicFrameTime() const { return mfLogicFrameTime; }
    uint32_t GetNextTimerId() const { return muiNextTimerId; }
    bool IsRunAllPending() const { return muiRunAll != 0; }

private:
    EFNotificationMgr moNotificationMgr;  // first member: reached as the manager's start
    float mfLogicFrameTime;               // s, scaled time of the current frame
    uint32_t muiNextTimerId;
    uint32_t muiRunAll;  // 1: the next Update walks every enabled object
    EFLogicApiInterface* mpLogicApi;
};

extern EFGameLogicMgr* gpoGameLogicMgr;
