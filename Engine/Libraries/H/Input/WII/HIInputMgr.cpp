/*
 * Keeps the table of input devices, one slot per channel, and drives them once a frame. Initialise
 * starts the pad and remote libraries, fills the empty slots and waits for the remote library.
 * Update then reads the pads, if they are switched on, and lets each device in the table read its
 * own values. The per-channel calls look the device up and pass the request on, doing nothing when
 * the slot is empty. Opening and closing the home menu is reported through the one notify callback
 * shared by all devices.
 */
#include "Engine/Libraries/H/Input/HIInputMgr.h"

#include <cstring>

#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/Memory/MMMemory.h"
#include "Platform/KPAD/KPAD.h"
#include "Platform/OS/OS.h"
#include "Platform/PAD/PAD.h"
#include "Platform/WPAD/WPAD.h"

// Update hands maPadStatus to the pad library as an array of PADStatus, while GetPadStatus indexes
// it by port. The two agree only while the record keeps this size.
static_assert(sizeof(PADStatus) == 12, "a port's record is 12 bytes");

HIInputMgr goHIInputMgr;

namespace
{
// The remote library waits for its stack; the wait is bounded so a stack that never comes cannot hang
// start-up (10 s).
constexpr int kReadyPolls = 200;

void* Allocate(uint32_t size) { return MMMalloc(size); }
uint8_t Release(void* p)
{
    MMFree(p);
    return 0;
}
}  // namespace

// The trailing () on the array clears it, so slots start null; the loops and GetDevice callers
// rely on that to tell an empty slot.
HIInputMgrInterface::HIInputMgrInterface(uint32_t tableSize)
    : mppDevices(new HIInputDeviceInterface*[tableSize]()), muTableSize(tableSize), muSkipNextUpdate(0),
      muKeyboardActive(0)
{
}

HIInputMgrInterface::~HIInputMgrInterface()
{
    for (uint32_t i = 0; i < muTableSize; ++i)
    {
        delete mppDevices[i];
    }
    delete[] mppDevices;
}

long HIInputMgrInterface::Update(float) { return 0; }

// While a skip is pending the flags are left as they are. Update clears muSkipNextUpdate, so a
// call made after that Update clears the flags again.
void HIInputMgrInterface::ClearAllOverwriteFlags()
{
    if (muSkipNextUpdate != 0)
    {
        return;
    }
    for (uint32_t i = 0; i < muTableSize; ++i)
    {
        if (mppDevices[i] != nullptr)
        {
            mppDevices[i]->ClearOverwrite();
        }
    }
}

// The table takes ownership. A slot outside the table deletes the device at once, and a device
// already in the slot is deleted before it is replaced. Both paths return 0, so the result does
// not tell whether the device was kept.
long HIInputMgrInterface::AddInputDevice(unsigned long slot, HIInputDeviceInterface* device)
{
    if (slot >= muTableSize)
    {
        delete device;
        return 0;
    }
    delete mppDevices[slot];
    mppDevices[slot] = device;
    return 0;
}

HIInputMgr::HIInputMgr()
    : HIInputMgrInterface(kTableSize), mbGameCubeSupport(0), maPadStatus(), mbInHomeMenu(false), muUpdates(0),
      muSkipped(0), muHomeMenuEnters(0)
{
}

long HIInputMgr::Initialise()
{
    PADInit();
    // The remote library takes its memory through this allocator, so it has to be registered
    // before KPADInit starts the library.
    WPADRegisterAllocator(Allocate, Release);
    KPADInit();
    KPADReset();
    const bool rumble = WPADIsMotorEnabled() != 0;
    for (uint32_t channel = 0; channel < kNbDevices; ++channel)
    {
        if (mppDevices[channel] != nullptr)
        {
            continue;  // a second start keeps the devices (a reset does not start input again)
        }
        HIInputDevice* device = new HIInputDevice();
        device->SetPADJoystickID(static_cast<_directInputWIIDevices>(channel), false);
        device->CompilePossibilities();
        device->SetRumbleAllowed(rumble);
        device->SetOwner(this);
        AddInputDevice(channel, device);
    }
    int polls = 0;
    // The status is tested before each sleep, so a library that is ready already costs no delay.
    // The limit is 200 polls of 50 ms, 10000 ms in all.
    for (; WPADGetStatus() != WPAD_STATE_SETUP && polls < kReadyPolls; ++polls)
    {
        OSSleepTicks(OSMillisecondsToTicks(50));
    }
    if (polls == kReadyPolls)
    {
        DTPrintf("input: the remote library is not ready after 10 s; going on without it\n");
    }
    return 0;
}

long HIInputMgr::Update(float frameTime)
{
    PADStatus* pads = reinterpret_cast<PADStatus*>(maPadStatus);
    // The pads are read before the devices update, so a device that asks GetPadStatus gets this
    // frame's values. This also happens on a skipped frame.
    if (mbGameCubeSupport != 0)
    {
        PADRead(pads);
        PADClampCircle(pads);
    }
    if (muSkipNextUpdate == 0)
    {
        ++muUpdates;
        for (uint32_t i = 0; i < muTableSize; ++i)
        {
            if (mppDevices[i] != nullptr)
            {
                mppDevices[i]->DeviceSpecificUpdate(frameTime);
            }
        }
    }
    else
    {
        // A skip lasts for one Update: the flag is cleared here and the next call updates the
        // devices again.
        ++muSkipped;
        muSkipNextUpdate = 0;
    }
    return 0;
}

uint32_t HIInputMgr::IsConsoleRumbleEnabled() { return WPADIsMotorEnabled() != 0 ? 1 : 0; }

void HIInputMgr::WiiDisableAllDPDs() { SetAllDPDsEnabled(false); }

void HIInputMgr::SetAllDPDsEnabled(bool on)
{
    for (uint32_t i = 0; i < kNbDevices; ++i)
    {
        if (HIInputDevice* d = GetDevice(i))
        {
            d->SetDPDEnabled(on);
        }
    }
}

void HIInputMgr::SetDPDsEnabled(unsigned long channel, unsigned long enable)
{
    // Only channels 0 to 3 are accepted here, whereas SetAllDPDsEnabled goes through all
    // kNbDevices.
    if (channel < 4 && GetDevice(channel) != nullptr)
    {
        GetDevice(channel)->SetDPDEnabled(enable != 0);
    }
}

int32_t HIInputMgr::SetAutoSleepTime(unsigned char minutes) { return WPADSetAutoSleepTime(minutes); }

PADStatus* HIInputMgr::GetPadStatus(unsigned long channel)
{
    if (mbGameCubeSupport == 0)
    {
        return nullptr;
    }
    // Channels 4 to 7 stand for ports 0 to 3, and 0 to 3 are taken as the port itself: channel 6
    // gives port 2, as channel 2 does. Channel 8 gives 4 and so null.
    const unsigned long port = channel >= 4 ? channel - 4 : channel;
    return port < 4 ? reinterpret_cast<PADStatus*>(maPadStatus[port]) : nullptr;
}

void HIInputMgr::RegisterWiimoteCB(HIInputDevice::NotifyCB callback, void* userData)
{
    HIInputDevice::mpDeviceNotifyCB = callback;
    HIInputDevice::mpNotifyUserData = userData;
}

// Channels outside 0-7 name no device: nothing is done (0 and absent for the queries).
void HIInputMgr::ForceDisconnectWiimote(unsigned long channel)
{
    if (HIInputDevice* d = GetDevice(static_cast<uint32_t>(channel)))
    {
        d->ForceDisconnectWiimote();
    }
}

uint32_t HIInputMgr::IsBatteryLow(unsigned long channel, unsigned long& level)
{
    HIInputDevice* d = GetDevice(static_cast<uint32_t>(channel));
    // Set before the query, so an absent device leaves 0xFFFFFFFF in level and the result is 0.
    level = 0xFFFFFFFFul;
    return d != nullptr ? d->IsBatteryLow(level) : 0;
}

WiiDeviceItem HIInputMgr::GetStateWiimote(unsigned long channel)
{
    HIInputDevice* d = GetDevice(static_cast<uint32_t>(channel));
    return d != nullptr ? d->GetState() : WII_DEVICE_NONE_YET;
}

void HIInputMgr::HomeMenuEnter()
{
    mbInHomeMenu = true;
    ++muHomeMenuEnters;
    if (HIInputDevice::mpDeviceNotifyCB != nullptr)
    {
        // The channel argument is 0xFFFFFFFF because the event belongs to no single remote.
        // mbInHomeMenu is already set, so the callback sees the new state.
        HIInputDevice::mpDeviceNotifyCB(0xFFFFFFFFul, WII_DEVICE_HOME_MENU_OPENS, HIInputDevice::mpNotifyUserData);
    }
}

void HIInputMgr::HomeMenuExit()
{
    mbInHomeMenu = false;
    if (HIInputDevice::mpDeviceNotifyCB != nullptr)
    {
        HIInputDevice::mpDeviceNotifyCB(0xFFFFFFFFul, WII_DEVICE_HOME_MENU_CLOSES, HIInputDevice::mpNotifyUserData);
    }
    // The rumble setting is read again, not kept from Initialise, so a change made in the meantime
    // reaches the devices.
    const bool rumble = WPADIsMotorEnabled() != 0;
    for (uint32_t channel = 0; channel < 4; ++channel)
    {
        if (HIInputDevice* d = GetDevice(channel))
        {
            // The press that closed the menu makes no new edge.
            d->GetCurrentValues()[10] = 1.0f;
            d->GetPreviousValues()[10] = 1.0f;
            d->SetRumbleAllowed(rumble);
        }
    }
}
