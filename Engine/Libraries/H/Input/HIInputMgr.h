// The input manager (goHIInputMgr): eight devices (channels 0-3 remotes, 4-7 controller ports) read once
// per frame, the connection callback, the pointer and rumble switches, and the HOME-button menu's hooks.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Input/HIInputDevice.h"

struct sKeyboardUIConfig;
struct sKeyboardUIData;
enum eKeyboardUIResult : int32_t;

// Holds a table of device slots addressed by number, with defaults that the platform's manager
// overrides. The table is held by a raw pointer, so copying is deleted.
class HIInputMgrInterface
{
public:
    static constexpr long kNotHere = static_cast<long>(0xC0110007u);

    HIInputMgrInterface(uint32_t tableSize);
    virtual ~HIInputMgrInterface();
    HIInputMgrInterface(const HIInputMgrInterface&) = delete;
    HIInputMgrInterface& operator=(const HIInputMgrInterface&) = delete;

    virtual long Initialise() { return kNotHere; }
    virtual long Update(float frameTime);
    virtual void ClearAllOverwriteFlags();
    virtual uint32_t IsConsoleRumbleEnabled() { return 0; }
    virtual void WiiDisableAllDPDs() {}
    virtual void SetAllDPDsEnabled(bool) {}
    // No software keyboard on this platform: 7, nothing shown, the callback never called.
    virtual uint32_t ShowKeyboardUI(sKeyboardUIConfig*, sKeyboardUIData*, void (*)(eKeyboardUIResult, void*))
    {
        return 7;
    }
    virtual uint32_t AbortKeyboardUI() { return 7; }
    virtual uint32_t IsKeyboardUIActive() { return muKeyboardActive; }

    long AddInputDevice(unsigned long slot, HIInputDeviceInterface* device);
    HIInputDeviceInterface* GetSlot(unsigned long slot) const
    {
        // A slot past the end of the table gives null.
        return slot < muTableSize ? mppDevices[slot] : nullptr;
    }
    uint32_t GetTableSize() const { return muTableSize; }
    void SetSkipFlag() { muSkipNextUpdate = 1; }

protected:
    HIInputDeviceInterface** mppDevices;
    uint32_t muTableSize;
    uint32_t muSkipNextUpdate;
    uint32_t muKeyboardActive;
};

// Channels 0-7 use the first eight of the 13 slots, and slot 8 is the balance board's.
class HIInputMgr : public HIInputMgrInterface
{
public:
    static const uint32_t kNbDevices = 8;
    static const uint32_t kTableSize = 13;

    HIInputMgr();
    long Initialise() override;
    long Update(float frameTime) override;
    uint32_t IsConsoleRumbleEnabled() override;
    void WiiDisableAllDPDs() override;
    void SetAllDPDsEnabled(bool on) override;

    void SetDPDsEnabled(unsigned long channel, unsigned long enable);
    int32_t SetAutoSleepTime(unsigned char minutes);
    // Null while controller-port support is off.
    PADStatus* GetPadStatus(unsigned long channel);
    // The devices test the pointer before each call, so null stops the notifications; userData is
    // the callback's last argument.
    void RegisterWiimoteCB(HIInputDevice::NotifyCB callback, void* userData);
    void ForceDisconnectWiimote(unsigned long channel);
    // Look at level as well as the result: 0 is returned both for a good battery and for a channel
    // that could not be read, and only the second leaves 0xFFFFFFFF.
    uint32_t IsBatteryLow(unsigned long channel, unsigned long& level);
    WiiDeviceItem GetStateWiimote(unsigned long channel);
    // The switch is static in HIInputDevice, so it acts on the devices of every manager and
    // outlives this one.
    void SupportClassicController(bool on) { HIInputDevice::mbClassicControllerEnabled = on; }
    // Entering and leaving send the OPENS and CLOSES notices. Afterwards a connected remote reads
    // HOME as 1 in both frames, so logic sees no new press.
    void HomeMenuEnter();
    void HomeMenuExit();
    HIInputDeviceInterface* GetBalanceBoard() const { return GetSlot(8); }

    // Channels 0-7; null before Initialise.
    HIInputDevice* GetDevice(uint32_t channel) const
    {
        // The cast is unchecked, so slots 0-7 must hold HIInputDevice objects.
        return channel < kNbDevices ? static_cast<HIInputDevice*>(mppDevices[channel]) : nullptr;
    }
    uint32_t GetNbDevices() const { return kNbDevices; }
    bool IsInHomeMenu() const { return mbInHomeMenu; }
    uint32_t GetUpdateCount() const { return muUpdates; }
    uint32_t GetSkippedCount() const { return muSkipped; }
    uint32_t GetHomeMenuEnterCount() const { return muHomeMenuEnters; }

    // While this is 0, channels 4-7 get no record and their state becomes WII_DEVICE_ABSENT.
    uint8_t mbGameCubeSupport;

private:
    alignas(4) uint8_t maPadStatus[4][12];  // the four ports' records
    bool mbInHomeMenu;
    uint32_t muUpdates;
    uint32_t muSkipped;
    uint32_t muHomeMenuEnters;
};

extern HIInputMgr goHIInputMgr;
