// Runs the game's behaviour once per frame: advances the logic timers, then calls the state function of
// every game object that thinks this frame (the objects that the previous frame's culling found in
// view, or every enabled object on the first frame after start-up and reset, and whenever none is in
// view), each made current on the logic stack. Owns the notification registry through which the engine
// reports events to logic, the logic timers and the game buffers. Created by the engine controller;
// reached through gpoGameLogicMgr. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/framework/GameLogic/EFGameMemoryMgr.h"
#include "Engine/framework/GameLogic/EFGameTimer.h"
#include "Engine/framework/Notification/EFNotificationMgr.h"
#include "Engine/framework/Timing/EFDeltaTime.h"
#include "Libraries/Base/Collections/DTMap.h"

namespace database
{
class GameObjectInstance;
}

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
    static constexpr uint32_t kFirstTimerHandle = 0x90000000u;

    // Without a logic API (tests of the manager alone) no table is filled. Publishes the manager and its
    // registry.
    explicit EFGameLogicMgr(EFLogicApiInterface* api = nullptr);
    virtual ~EFGameLogicMgr();

    // Timer handles restart at 0x90000000, which the manager's own first timer takes. Always true.
    bool Initialize();
    // One frame of logic: notification 23, the timers, the state functions, notification 24.
    void Update(const EFDeltaTime& times);
    // Destroys the timers and the game buffers, frees the registry's pools; the next Update runs every
    // enabled object again.
    void Terminate();

    // The callback that the logic API registers for every notification: 1 (the registration goes) for a
    // killed object, else the result of the object's callback function.
    static long ExecLogicCallback(const EFLogicCallbackData* data, void* notification);

    // A new timer with the next handle: no owner, not paused, interval -1, time 0.
    EFGameTimer* CreateTimer();
    void DestroyTimer(EFGameTimer* timer);
    EFGameTimer* GetTimer(unsigned long handle) const;
    uint32_t GetTimerCount() const { return moTimers.GetCount(); }

    EFNotificationMgr& GetNotificationMgr() { return moNotificationMgr; }
    EFGameMemoryMgr& GetGameMemory() { return moGameMemory; }
    float GetLogicFrameTime() const { return mfLogicFrameTime; }
    uint32_t GetNextTimerId() const { return muiNextTimerId; }
    bool IsRunAllPending() const { return muiRunAll != 0; }

private:
    void DestroyAllTimers();
    // The timers of an object that is finally released keep running without it.
    static void ForgetTimerOwner(database::GameObjectInstance* object);
    static void CallObject(database::GameObjectInstance& object, float dt);

    EFNotificationMgr moNotificationMgr;  // first member: reached as the manager's start
    EFGameMemoryMgr moGameMemory;
    DTMap<unsigned long, EFGameTimer*> moTimers;
    float mfLogicFrameTime;  // s, scaled time of the current frame
    uint32_t muiNextTimerId;
    uint32_t muiRunAll;  // 1: the next Update walks every enabled object
    EFLogicApiInterface* mpLogicApi;
    // What one frame walks, taken before any logic runs (logic may create and kill meanwhile).
    std::vector<unsigned long> mauiFrameIds;
};

extern EFGameLogicMgr* gpoGameLogicMgr;
// Timers that logic made through the logic API since the last termination.
extern unsigned long guiTimerCount;
