// Stand-in for the console's remote-controller library: four remote channels whose state comes from the
// controller script or a test (WPADScript.h), with motors, pointers, addresses and battery levels.
#pragma once

#include <cstdint>

#define WPAD_MAX_CONTROLLERS 4
#define WPAD_ERR_NONE 0
#define WPAD_ERR_NO_CONTROLLER -1
#define WPAD_STATE_SETUP 3
// After WPADReconnect, until the remotes have been told to look for the console again.
#define WPAD_STATE_RECONNECTING 4
#define WPAD_DEV_CORE 0
#define WPAD_DEV_FREESTYLE 1
#define WPAD_DEV_CLASSIC 2
#define WPAD_DEV_BALANCE_CHECKER 3
#define WPAD_DEV_NOT_FOUND 253
#define WPAD_DEV_UNKNOWN 255

typedef void* (*WPADAlloc)(uint32_t size);
typedef uint8_t (*WPADFree)(void* p);

struct WPADInfo
{
    uint8_t battery;  // 0 to 4
    uint8_t lowBattery;
};

extern "C"
{
    void WPADRegisterAllocator(WPADAlloc alloc, WPADFree release);
    void WPADRegisterBLCWorkarea(void* area);
    int32_t WPADGetStatus(void);
    // 0 when a device answers (its type through devType), -1 when none.
    int32_t WPADProbe(int32_t channel, uint32_t* devType);
    int32_t WPADGetInfo(int32_t channel, WPADInfo* info);
    void WPADControlMotor(int32_t channel, uint32_t command);
    uint8_t WPADIsDpdEnabled(int32_t channel);
    void WPADGetAddress(int32_t channel, uint8_t* address);
    // The remote is told to go; it stops answering at a later poll (the stand-in's default: at once).
    void WPADDisconnect(int32_t channel);
    // Every remote is told to look for the console again; the status reads WPAD_STATE_RECONNECTING
    // until that is done (at the next status poll by default).
    void WPADReconnect(void);
    uint8_t WPADIsMotorEnabled(void);
    int32_t WPADSetAutoSleepTime(uint8_t minutes);
}
