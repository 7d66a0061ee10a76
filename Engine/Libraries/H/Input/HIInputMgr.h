// The input manager: eight devices (channels 0-3 Wii Remotes, 4-7 GameCube controllers), read once per
// frame. The global goHIInputMgr.
#pragma once

#include <cstdint>

// One device's values of the current and the previous frame.
class HIInputDevice
{
public:
    static const uint32_t kMaxValues = 64;

    HIInputDevice();
    uint32_t GetNbValues() const { return muiNbValues; }
    float GetValue(uint32_t index) const { return index < muiNbValues ? mafCurrent[index] : 0.0f; }
    float GetPreviousValue(uint32_t index) const { return index < muiNbValues ? mafPrevious[index] : 0.0f; }
    bool IsConnected() const { return mbConnected; }

    // Scripting (tests and the input stand-in): the value count, connection and a value of this frame.
    void SetNbValues(uint32_t count) { muiNbValues = count < kMaxValues ? count : kMaxValues; }
    void SetConnected(bool on) { mbConnected = on; }
    void SetValue(uint32_t index, float value);
    // Moves this frame's values into the previous state.
    void Latch();

private:
    uint32_t muiNbValues;
    bool mbConnected;
    float mafCurrent[kMaxValues];
    float mafPrevious[kMaxValues];
};

class HIInputMgr
{
public:
    static const uint32_t kNbDevices = 8;

    HIInputMgr();
    // 0: success (non-zero stops start-up).
    uint32_t Initialise() { return 0; }
    // Reads every device once per frame (real frame time in seconds); skipped once after SetSkipFlag.
    void Update(float realFrameTime);
    void ClearAllOverwriteFlags() {}
    void SetSkipFlag() { mbSkipNextUpdate = true; }
    void HomeMenuEnter()
    {
        mbInHomeMenu = true;
        ++muiHomeMenuEnters;
    }
    void HomeMenuExit() { mbInHomeMenu = false; }

    uint32_t GetNbDevices() const { return kNbDevices; }
    HIInputDevice* GetDevice(uint32_t channel)
    {
        return channel < kNbDevices ? &maoDevices[channel] : nullptr;
    }
    bool IsInHomeMenu() const { return mbInHomeMenu; }
    uint32_t GetUpdateCount() const { return muiUpdates; }
    uint32_t GetSkippedCount() const { return muiSkipped; }
    uint32_t GetHomeMenuEnterCount() const { return muiHomeMenuEnters; }

private:
    HIInputDevice maoDevices[kNbDevices];
    bool mbSkipNextUpdate;
    bool mbInHomeMenu;
    uint32_t muiUpdates;
    uint32_t muiSkipped;
    uint32_t muiHomeMenuEnters;
};

extern HIInputMgr goHIInputMgr;
