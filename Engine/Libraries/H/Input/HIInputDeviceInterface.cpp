/*
 * Keeps the two value arrays and the motor array behind each device. A frame advances by
 * exchanging the array pointers, so after SwapBuffers the current array holds older values until a
 * conversion rewrites them.
 */
#include "Engine/Libraries/H/Input/HIInputDeviceInterface.h"

#include <cstring>

HIInputDeviceInterface::HIInputDeviceInterface()
    : muKind(kKind),
      mpCurrent(new float[kValueCount]()),
      mpPrevious(new float[kValueCount]()),
      muValueCount(kValueCount),
      mpVibration(nullptr),
      muMotorCount(0),
      muConnected(1),
      muOverwrite(0)
{
}

HIInputDeviceInterface::~HIInputDeviceInterface()
{
    delete[] mpCurrent;
    delete[] mpPrevious;
    delete[] mpVibration;
}

void HIInputDeviceInterface::SwapBuffers()
{
    float* t = mpCurrent;
    mpCurrent = mpPrevious;
    mpPrevious = t;
}

void HIInputDeviceInterface::SetNbVibrationMotor(unsigned short count)
{
    delete[] mpVibration;
    // The parentheses zero the motors, so they start off; a count of 0 leaves the pointer null.
    mpVibration = count != 0 ? new float[count]() : nullptr;
    muMotorCount = count;
}

long HIInputDeviceInterface::InputDeviceSetVibration(unsigned long motor, float value)
{
    // A device without motors accepts the call for every index and stores nothing.
    if (mpVibration == nullptr)
    {
        return 0;
    }
    if (motor >= muMotorCount)
    {
        return kBadMotor;
    }
    mpVibration[motor] = value;
    return 0;
}

void HIInputDeviceInterface::SetValue(uint32_t index, float value)
{
    if (index < kValueCount)
    {
        mpCurrent[index] = value;
    }
}

void HIInputDeviceInterface::Latch() { std::memcpy(mpPrevious, mpCurrent, kValueCount * sizeof(float)); }
