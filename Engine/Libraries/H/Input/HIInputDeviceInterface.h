// The base of every input device: the values of the current and the previous frame (exchanged before
// every conversion, so logic's edge tests compare the two), the vibration motors and the connection.
#pragma once

#include <cstdint>

class HIInputDeviceInterface
{
public:
    static constexpr uint32_t kValueCount = 29;
    static constexpr uint32_t kKind = 2;
    static constexpr long kBadMotor = static_cast<long>(0xC0118003u);

    HIInputDeviceInterface();
    virtual ~HIInputDeviceInterface();
    HIInputDeviceInterface(const HIInputDeviceInterface&) = delete;
    HIInputDeviceInterface& operator=(const HIInputDeviceInterface&) = delete;

    virtual uint32_t CompilePossibilities() { return 0; }
    virtual void DeviceSpecificUpdate() {}
    virtual void DeviceSpecificUpdate(float) { DeviceSpecificUpdate(); }
    virtual void DeviceSpecificOverwrite(float*) {}
    virtual uint32_t GetControllerType() { return muKind; }
    virtual uint32_t GetControllerMultitapID(unsigned long* id)
    {
        if (id != nullptr)
        {
            *id = 0;
        }
        return 0;
    }
    virtual void SetDPDPositionParams(float, float) = 0;
    virtual float** GetRingBuffer() = 0;
    virtual int32_t GetNumSamplesTaken() = 0;
    virtual int32_t GetLatestIndexInBuf() = 0;

    void SwapBuffers();
    void SetNbVibrationMotor(unsigned short count);
    long InputDeviceSetVibration(unsigned long motor, float value);
    uint32_t GetNumberOfValues() const { return muKind == 1 ? 224 : kValueCount; }

    float* GetCurrentValues() const { return mpCurrent; }
    float* GetPreviousValues() const { return mpPrevious; }
    uint32_t GetNbValues() const { return muValueCount; }
    float GetValue(uint32_t index) const { return index < muValueCount ? mpCurrent[index] : 0.0f; }
    float GetPreviousValue(uint32_t index) const { return index < muValueCount ? mpPrevious[index] : 0.0f; }
    bool IsConnected() const { return muConnected != 0; }
    float GetVibration(uint32_t motor) const { return motor < muMotorCount ? mpVibration[motor] : 0.0f; }
    void ClearOverwrite() { muOverwrite = 0; }

    // Test hooks: the values logic would see this frame, without a controller behind them.
    void SetNbValues(uint32_t count) { muValueCount = count < kValueCount ? count : kValueCount; }
    void SetConnected(bool on) { muConnected = on ? 1 : 0; }
    void SetValue(uint32_t index, float value);
    // The current values become the previous frame's too.
    void Latch();

protected:
    uint32_t muKind;
    float* mpCurrent;
    float* mpPrevious;
    uint32_t muValueCount;
    float* mpVibration;
    uint32_t muMotorCount;
    uint32_t muConnected;
    uint32_t muOverwrite;
};
