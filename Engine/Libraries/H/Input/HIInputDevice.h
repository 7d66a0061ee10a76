// One controller channel: 0-3 a remote (with its extension and pointer), 4-7 a controller port. Converts
// the platform's samples into the 29 values logic reads, keeps a ring of the last 16 remote samples and
// reports connection changes through the registered callback.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Input/HIInputDeviceInterface.h"

// A device's state, and the item of a connection notification.
enum WiiDeviceItem : uint32_t
{
    WII_DEVICE_NONE_YET = 0,
    WII_DEVICE_REMOTE = 1,
    WII_DEVICE_NUNCHUK = 2,
    WII_DEVICE_CLASSIC = 3,
    WII_DEVICE_OTHER = 4,
    WII_DEVICE_ABSENT = 5,
    WII_DEVICE_GAMECUBE = 6,
    WII_DEVICE_BALANCE_BOARD = 7,
    WII_DEVICE_HOME_MENU_OPENS = 8,
    WII_DEVICE_HOME_MENU_CLOSES = 9,
};

enum _directInputWIIDevices : uint32_t
{
    WII_CHANNEL_0 = 0,
    WII_CHANNEL_7 = 7,
};

struct PADStatus;
class HIInputMgr;

class HIInputDevice : public HIInputDeviceInterface
{
public:
    static constexpr uint32_t kRingSize = 16;
    static constexpr uint32_t kSampleBytes = 60;  // one platform sample record
    static constexpr uint32_t kReportsAfter = 15;   // frames a silent remote stays connected
    typedef void (*NotifyCB)(unsigned long channel, WiiDeviceItem item, void* userData);

    HIInputDevice();
    ~HIInputDevice() override;

    uint32_t CompilePossibilities() override;
    void DeviceSpecificUpdate(float frameTime) override;
    void SetDPDPositionParams(float playRadius, float sensitivity) override;
    float** GetRingBuffer() override { return mapRing; }
    int32_t GetNumSamplesTaken() override { return miSamplesTaken; }
    int32_t GetLatestIndexInBuf() override { return miRingIndex; }

    void SetPADJoystickID(_directInputWIIDevices channel, bool clearConnected);
    void SetDPDEnabled(bool on) { mbPointerWanted = on ? 1 : 0; }
    void ForceDisconnectWiimote();
    // 1 when the battery is low; level gets the battery byte, or 0xFFFFFFFF when none was read.
    uint32_t IsBatteryLow(unsigned long& level);
    uint32_t UpdateStates(unsigned long deviceType, long probe, const PADStatus* record);
    WiiDeviceItem GetState() const { return static_cast<WiiDeviceItem>(miState); }
    void SetRumbleAllowed(bool on) { mbRumbleAllowed = on ? 1 : 0; }
    // The manager whose port records a port channel reads.
    void SetOwner(HIInputMgr* owner) { mpOwner = owner; }
    uint32_t GetChannel() const { return muChannel; }

    static NotifyCB mpDeviceNotifyCB;
    static void* mpNotifyUserData;
    static bool mbClassicControllerEnabled;

private:
    void UpdateRemote();
    void UpdatePad();

    alignas(4) uint8_t maReadBuffer[kRingSize * kSampleBytes];
    float* mapRing[kRingSize];
    uint32_t muChannel;
    int32_t miRingIndex;
    int32_t miSamplesTaken;
    uint8_t mbPointerWanted;
    uint8_t mbForcedDisconnect;
    uint8_t mbRumbleAllowed;
    int32_t miFramesWithoutData;
    int32_t miState;
    int32_t miCountdown;
    uint8_t maAddress[6];
    HIInputMgr* mpOwner = nullptr;

public:
    // What the HOME-button menu records for remote channels while it runs; the device never reads them.
    uint32_t muProbeResult;
    uint32_t muProbedType;
};
