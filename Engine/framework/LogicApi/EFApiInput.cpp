// gApiInput: adaptors from device numbers to the input manager's devices.
#include <chrono>
#include <thread>

#include "Engine/Libraries/H/Input/HIInputMgr.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Libraries/Base/Debug/DTPrintf.h"

namespace
{
// Lets logic reach controllers by device number and value number through plain functions placed in
// a table. Calls that need a device use Device, which turns the number into one of goHIInputMgr's
// devices and sets a result code, or DeviceValue, which also checks the value number; if either
// gives null, the adaptor falls back to zero, null or the code. Push and release edges compare the
// current values with the previous ones, so they change as the manager's Update runs. The
// remaining entries pass settings to the manager or return fixed answers. InitInputEntries has to
// run before logic calls through the table.
constexpr uint32_t kRingSize = HIInputDevice::kRingSize;
// A wait for a press polls this often, a millisecond apart, before it gives up.
constexpr int kWaitPolls = 2000;

// Logic may pass null when it does not care for the result code, so every write of a caller's code
// goes through here.
void Put(long* code, long value)
{
    if (code != nullptr)
    {
        *code = value;
    }
}

// The device of a number, or null with the bad-channel code.
HIInputDeviceInterface* Device(unsigned long device, long* code)
{
    // The range test comes first so that GetSlot is not asked for a number past the table. A
    // number in range can still give null, because a slot may be empty; both cases end in the same
    // bad-channel code.
    HIInputDeviceInterface* d = device < goHIInputMgr.GetTableSize() ? goHIInputMgr.GetSlot(device) : nullptr;
    Put(code, d != nullptr ? EFR_OK : EFR_INPUT_BAD_CHANNEL);
    return d;
}

// A device and a value number in range, or null with the code.
HIInputDeviceInterface* DeviceValue(unsigned long device, unsigned long value, long* code)
{
    // Device has already written its own code by now, so a bad channel keeps that code and only a
    // bad value number replaces the EFR_OK. The highest good value number is GetNbValues() - 1.
    HIInputDeviceInterface* d = Device(device, code);
    if (d != nullptr && value >= d->GetNbValues())
    {
        Put(code, EFR_INPUT_BAD_INPUT);
        return nullptr;
    }
    return d;
}

// Gives the caller the device's own array pointer, so no values are copied here. On a bad device
// the caller's pointer is left as it was, and only the returned code tells.
long GetInputValues(unsigned long device, float** values)
{
    // Needs no initial value, because Device writes the code on both of its outcomes when the
    // pointer is not null.
    long code;
    HIInputDeviceInterface* d = Device(device, &code);
    if (d != nullptr && values != nullptr)
    {
        *values = d->GetCurrentValues();
    }
    return code;
}
long GetPreviousFrameInputValues(unsigned long device, float** values)
{
    long code;
    HIInputDeviceInterface* d = Device(device, &code);
    if (d != nullptr && values != nullptr)
    {
        *values = d->GetPreviousValues();
    }
    return code;
}
// 0.0f is also the value of an untouched input, so only the code tells a bad number from a value
// at rest.
float GetInputValue(unsigned long device, unsigned long value, long* code)
{
    HIInputDeviceInterface* d = DeviceValue(device, value, code);
    return d != nullptr ? d->GetValue(value) : 0.0f;
}
float GetPreviousFrameInputValue(unsigned long device, unsigned long value, long* code)
{
    HIInputDeviceInterface* d = DeviceValue(device, value, code);
    return d != nullptr ? d->GetPreviousValue(value) : 0.0f;
}
// Pushed means any value other than exactly zero, with no threshold, so a slightly moved analogue
// value counts too. The && binds tighter than the ?:, so a null device gives 0.
unsigned long IsInputPushed(unsigned long device, unsigned long value, long* code)
{
    HIInputDeviceInterface* d = DeviceValue(device, value, code);
    return d != nullptr && d->GetValue(value) != 0.0f ? 1 : 0;
}
// A press is an edge: non-zero now and zero in the previous frame. Values 0, 1, 1 over three
// frames give true in the second frame only.
bool JustPushed(const HIInputDeviceInterface& d, uint32_t value)
{
    return d.GetValue(value) != 0.0f && d.GetPreviousValue(value) == 0.0f;
}
unsigned long InputJustBeenPushed(unsigned long device, unsigned long value, long* code)
{
    HIInputDeviceInterface* d = DeviceValue(device, value, code);
    return d != nullptr && JustPushed(*d, value) ? 1 : 0;
}
// The opposite edge to JustPushed: zero now, non-zero in the frame before. A bad device or value
// number also gives 0.
unsigned long InputJustBeenReleased(unsigned long device, unsigned long value, long* code)
{
    HIInputDeviceInterface* d = DeviceValue(device, value, code);
    return d != nullptr && d->GetValue(value) == 0.0f && d->GetPreviousValue(value) != 0.0f ? 1 : 0;
}
// Only the device number is checked here. The motor number goes to the device unchecked, and the
// device's own result is returned, which can be an error of its own such as a bad motor.
long InputDeviceSetVibration(unsigned long device, unsigned long motor, float strength)
{
    long code;
    HIInputDeviceInterface* d = Device(device, &code);
    return d != nullptr ? d->InputDeviceSetVibration(motor, strength) : code;
}
// Does not use Device, because an empty slot is no error here: it reports not connected with
// EFR_OK. Only a number past the table gives the bad-channel code, and then *connected is not
// written.
long IsInputDeviceConnected(unsigned long device, unsigned long* connected)
{
    if (device >= goHIInputMgr.GetTableSize())
    {
        return EFR_INPUT_BAD_CHANNEL;
    }
    HIInputDeviceInterface* d = goHIInputMgr.GetSlot(device);
    if (connected != nullptr)
    {
        *connected = d != nullptr && d->IsConnected() ? 1 : 0;
    }
    return EFR_OK;
}
// Treats an empty slot as IsInputDeviceConnected does: type 0 with EFR_OK, not a bad channel.
long GetControllerType(unsigned long device, unsigned long* type)
{
    if (device >= goHIInputMgr.GetTableSize())
    {
        return EFR_INPUT_BAD_CHANNEL;
    }
    HIInputDeviceInterface* d = goHIInputMgr.GetSlot(device);
    if (type != nullptr)
    {
        *type = d != nullptr ? d->GetControllerType() : 0;
    }
    return EFR_OK;
}
// Returns the number of the first value that has just been pushed, the lowest if several were. 0
// is a real value number as well as the failure result, so callers have to look at the code. The
// 2000 sleeps of a millisecond make a failed wait last at least two seconds.
unsigned long WaitForInput(unsigned long device, long* code)
{
    HIInputDeviceInterface* d = Device(device, code);
    if (d == nullptr)
    {
        return 0;
    }
    // Bounded where the console would wait for ever: a run with no controller must still end.
    for (int poll = 0; poll < kWaitPolls; ++poll)
    {
        // The current frame is tested before the first update, so a press that is already there
        // returns at once without using up a frame.
        for (uint32_t v = 0; v < d->GetNbValues(); ++v)
        {
            if (JustPushed(*d, v))
            {
                Put(code, EFR_OK);
                return v;
            }
        }
        // The caller is held in this loop, so the loop itself has to move the input on; otherwise
        // the same frame would be tested each time. The time step is zero, and the update is the
        // whole manager's, not just this device's.
        goHIInputMgr.Update(0.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    DTPrintf("input: no press on device %lu within the wait; going on\n", device);
    Put(code, EFR_FAILURE);
    return 0;
}
// The code tells only whether the device was found; the result of the device's own call is not
// looked at. The id starts at 0, which is what a bad device gives.
unsigned long GetControllerMultitapID(unsigned long device, long* code)
{
    HIInputDeviceInterface* d = Device(device, code);
    unsigned long id = 0;
    if (d != nullptr)
    {
        d->GetControllerMultitapID(&id);
    }
    return id;
}
unsigned long IsConsoleRumbleEnabled() { return goHIInputMgr.IsConsoleRumbleEnabled(); }
// Setting 2 gives 2 and any other number gives 0xFFFF0000; the other arguments are ignored. That
// value is -65536 where long has 32 bits and 4294901760 where it has 64, so compare it through the
// same cast.
long GetConsoleSetting(long setting, long, unsigned long, void*)
{
    return setting == 2 ? 2 : static_cast<long>(0xFFFF0000u);
}
void WiiDisableAllDPDs() { goHIInputMgr.WiiDisableAllDPDs(); }
void SetAllDPDsEnabled(unsigned long enable) { goHIInputMgr.SetAllDPDsEnabled(enable != 0); }
void SetDPDsEnabled(unsigned long channel, unsigned long enable) { goHIInputMgr.SetDPDsEnabled(channel, enable); }
long SetAutoSleepTime(unsigned char minutes) { return goHIInputMgr.SetAutoSleepTime(minutes); }
// Has no way to report an error: a bad device number is dropped silently, which is why the code
// passed to Device is null.
void SetDPDPositionParams(unsigned long device, float playRadius, float sensitivity)
{
    if (HIInputDeviceInterface* d = Device(device, nullptr))
    {
        d->SetDPDPositionParams(playRadius, sensitivity);
    }
}
long GetNumSamplesRead(unsigned long device, long* code)
{
    HIInputDeviceInterface* d = Device(device, code);
    return d != nullptr ? d->GetNumSamplesTaken() : 0;
}
long GetLatestIndexInBuf(unsigned long device, long* code)
{
    HIInputDeviceInterface* d = Device(device, code);
    return d != nullptr ? d->GetLatestIndexInBuf() : 0;
}
float** GetRingBuffer(unsigned long device, long* code)
{
    HIInputDeviceInterface* d = Device(device, code);
    return d != nullptr ? d->GetRingBuffer() : nullptr;
}
// Taken from the device class's own constant, so the size told to logic follows the device if it
// changes.
unsigned long GetRingBufferSize() { return kRingSize; }
void RegisterWiimoteCB(InputDeviceNotifyCB_ callback, void* userData)
{
    // The cast only renames the pointer type. The two callback types must keep matching
    // signatures, and the compiler will not notice if one of them changes.
    goHIInputMgr.RegisterWiimoteCB(reinterpret_cast<HIInputDevice::NotifyCB>(callback), userData);
}
void ForceDisconnectWiimote(unsigned long channel) { goHIInputMgr.ForceDisconnectWiimote(channel); }
unsigned long IsBatteryLow(unsigned long channel, unsigned long* level)
{
    unsigned long local = 0;
    // Both arms are variables of the same type, so the expression names the caller's variable
    // itself, or local if there is none. With arms of different types it would become a temporary.
    const uint32_t low = goHIInputMgr.IsBatteryLow(channel, level != nullptr ? *level : local);
    return low;
}
unsigned long GetStateWiimote(unsigned long channel) { return goHIInputMgr.GetStateWiimote(channel); }
// Any non-zero argument is stored as 1.
void SupportGameCubeController(long enable) { goHIInputMgr.mbGameCubeSupport = enable != 0 ? 1 : 0; }
void SupportClassicController(long enable) { goHIInputMgr.SupportClassicController(enable != 0); }
// This system makes no balance board: every entry reports it absent.
unsigned long IsBalanceBoardPresent() { return goHIInputMgr.GetBalanceBoard() != nullptr ? 1 : 0; }
unsigned long IsBalanceBoardReadyForPlay() { return 0; }
void SetBalanceBoardZeroPoint() {}
unsigned long IsBalanceBoardZeroPointSet() { return 0; }
unsigned long IsBalanceBoardSettingZeroPoint() { return 0; }
float* GetBalanceBoardPressValues() { return nullptr; }
unsigned long GetBalanceBoardBatteryLevel() { return 0; }
// Always answers 7 and never calls the function it is given, so a caller must not wait for that
// call.
unsigned long ShowKeyboardUI(void*, void*, void (*)(int32_t, void*)) { return 7; }
unsigned long IsKeyboardUIActive() { return goHIInputMgr.IsKeyboardUIActive(); }
}  // namespace

// Fills the table by field name, so the order of the lines does not matter, but each adaptor must
// have exactly the signature of its field.
void InitInputEntries()
{
    ApiInput_& t = ApiTable<ApiInput_>(gApiInput);
    t.GetInputValues = GetInputValues;
    t.GetPreviousFrameInputValues = GetPreviousFrameInputValues;
    t.GetInputValue = GetInputValue;
    t.GetPreviousFrameInputValue = GetPreviousFrameInputValue;
    t.IsInputPushed = IsInputPushed;
    t.InputJustBeenPushed = InputJustBeenPushed;
    t.InputJustBeenReleased = InputJustBeenReleased;
    t.InputDeviceSetVibration = InputDeviceSetVibration;
    t.IsInputDeviceConnected = IsInputDeviceConnected;
    t.GetControllerType = GetControllerType;
    t.WaitForInput = WaitForInput;
    t.GetControllerMultitapID = GetControllerMultitapID;
    t.IsConsoleRumbleEnabled = IsConsoleRumbleEnabled;
    t.GetConsoleSetting = GetConsoleSetting;
    t.WiiDisableAllDPDs = WiiDisableAllDPDs;
    t.SetAllDPDsEnabled = SetAllDPDsEnabled;
    t.SetDPDsEnabled = SetDPDsEnabled;
    t.SetAutoSleepTime = SetAutoSleepTime;
    t.SetDPDPositionParams = SetDPDPositionParams;
    t.GetNumSamplesRead = GetNumSamplesRead;
    t.GetLatestIndexInBuf = GetLatestIndexInBuf;
    t.GetRingBuffer = GetRingBuffer;
    t.GetRingBufferSize = GetRingBufferSize;
    t.RegisterWiimoteCB = RegisterWiimoteCB;
    t.ForceDisconnectWiimote = ForceDisconnectWiimote;
    t.IsBatteryLow = IsBatteryLow;
    t.GetStateWiimote = GetStateWiimote;
    t.SupportGameCubeController = SupportGameCubeController;
    t.SupportClassicController = SupportClassicController;
    t.IsBalanceBoardPresent = IsBalanceBoardPresent;
    t.IsBalanceBoardReadyForPlay = IsBalanceBoardReadyForPlay;
    t.SetBalanceBoardZeroPoint = SetBalanceBoardZeroPoint;
    t.IsBalanceBoardZeroPointSet = IsBalanceBoardZeroPointSet;
    t.IsBalanceBoardSettingZeroPoint = IsBalanceBoardSettingZeroPoint;
    t.GetBalanceBoardPressValues = GetBalanceBoardPressValues;
    t.GetBalanceBoardBatteryLevel = GetBalanceBoardBatteryLevel;
    t.ShowKeyboardUI = ShowKeyboardUI;
    t.IsKeyboardUIActive = IsKeyboardUIActive;
}
