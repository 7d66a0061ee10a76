/*
 * Turns platform samples into the values logic reads, once per frame. DeviceSpecificUpdate takes
 * the remote or the port path by channel number; each exchanges the two value arrays when it has a
 * good record, converts it, sets the motor and ends in UpdateStates, which decides the device
 * state and calls the callback. A forced disconnect then blanks both arrays until UpdateStates
 * next reports. CompilePossibilities has to run before a vibration value can be stored, because it
 * creates the motor.
 */
#include "Engine/Libraries/H/Input/HIInputDevice.h"

#include <cstring>

#include "Engine/Libraries/H/Input/HIInputMgr.h"
#include "Platform/KPAD/KPAD.h"
#include "Platform/PAD/PAD.h"
#include "Platform/WPAD/WPAD.h"

// maReadBuffer is raw bytes that UpdateRemote casts to KPADStatus, so a record of another size
// would make KPADRead overrun or underfill it.
static_assert(sizeof(KPADStatus) == HIInputDevice::kSampleBytes, "the read buffer holds 16 samples");

// Shared by all devices; the channel argument tells the callback which one changed.
HIInputDevice::NotifyCB HIInputDevice::mpDeviceNotifyCB = nullptr;
void* HIInputDevice::mpNotifyUserData = nullptr;
bool HIInputDevice::mbClassicControllerEnabled = false;

namespace
{
constexpr uint32_t kFirstPortChannel = 4;

float Held(uint32_t word, uint32_t bit) { return (word & bit) != 0 ? 1.0f : 0.0f; }

// Rows 0-10 of a remote: 1, 2, A, B, Up, Down, Left, Right, +, -, HOME.
const uint32_t kRemoteBits[11] = {0x0200, 0x0100, 0x0800, 0x0400, 0x0008, 0x0004,
                                  0x0001, 0x0002, 0x0010, 0x1000, 0x8000};
// The same rows on a classic controller: X, Y, A, B, Up, Down, Left, Right, +, -, HOME.
const uint32_t kClassicBits[11] = {0x0008, 0x0020, 0x0010, 0x0040, 0x0001, 0x4000,
                                   0x0002, 0x8000, 0x0400, 0x1000, 0x0800};

// The rows both remote conversions fill alike. The position, rows 21 and 22, is left to the caller
// because the two treat it differently.
void PointerRows(float* v, const KPADStatus& s)
{
    v[15] = s.acc.x;
    v[16] = s.acc.y;
    v[17] = s.acc.z;
    v[23] = s.dist;
    v[24] = s.dpd_valid_fg >= 0 ? float(s.dpd_valid_fg) : 0.0f;
}

// Writes only the rows the sample has data for, so the caller must fill the array beforehand. A
// hold of 0x0808 sets rows 2 (A) and 4 (Up) to 1.
void CalcWiiValues(float* v, const KPADStatus& s)
{
    for (int row = 0; row < 11; ++row)
    {
        v[row] = Held(s.hold, kRemoteBits[row]);
    }
    PointerRows(v, s);
    // With the pointer away the position is not written, and the array keeps the last place.
    if (s.dpd_valid_fg > 0)
    {
        v[21] = s.pos.x;
        v[22] = s.pos.y;
    }
    if (s.dev_type == WPAD_DEV_FREESTYLE)
    {
        v[11] = Held(s.hold, 0x2000);
        v[12] = Held(s.hold, 0x4000);
        v[13] = s.ex_status.fs.stick.x;
        v[14] = s.ex_status.fs.stick.y;
        v[18] = s.ex_status.fs.acc.x;
        v[19] = s.ex_status.fs.acc.y;
        v[20] = s.ex_status.fs.acc.z;
    }
}

void CalcCLValues(float* v, const KPADStatus& s)
{
    const uint32_t cl = s.ex_status.cl.hold;
    PointerRows(v, s);
    v[21] = s.pos.x;
    v[22] = s.pos.y;
    v[13] = s.ex_status.cl.lstick.x;
    v[14] = s.ex_status.cl.lstick.y;
    v[25] = s.ex_status.cl.rstick.x;
    v[26] = s.ex_status.cl.rstick.y;
    // A trigger pressed to its click reads exactly 1; otherwise the row takes the analogue value.
    v[12] = (cl & 0x2000) != 0 ? 1.0f : s.ex_status.cl.ltrigger;
    v[11] = (cl & 0x0200) != 0 ? 1.0f : s.ex_status.cl.rtrigger;
    for (int row = 0; row < 11; ++row)
    {
        // A row is 1 if the button is down on either the classic controller or the remote itself.
        v[row] = ((cl & kClassicBits[row]) != 0 || (s.hold & kRemoteBits[row]) != 0) ? 1.0f : 0.0f;
    }
    v[27] = Held(cl, 0x0080);
    v[28] = Held(cl, 0x0004);
}

// A controller-port record into the values (sticks signed, triggers unsigned bytes).
void CalcPadValues(float* v, const PADStatus& p)
{
    // A held button is never 0: an analogue value of 200 gives 200.0, and one of 0 gives 1.0.
    v[0] = (p.button & 0x0100) != 0 ? (p.analogA > 0 ? float(p.analogA) : 1.0f) : 0.0f;
    v[1] = (p.button & 0x0200) != 0 ? (p.analogB > 0 ? float(p.analogB) : 1.0f) : 0.0f;
    v[2] = Held(p.button, 0x0400);
    v[3] = Held(p.button, 0x0800);
    v[4] = Held(p.button, 0x1000);
    v[5] = Held(p.button, 0x0008);
    v[6] = Held(p.button, 0x0004);
    v[7] = Held(p.button, 0x0001);
    v[8] = Held(p.button, 0x0002);
    // 75 gives 0.5 and 150 gives 1.0. Nothing is clamped, so a byte of 255 gives 1.7.
    v[9] = float(p.triggerLeft) / 150.0f;
    v[10] = float(p.triggerRight) / 150.0f;
    v[11] = Held(p.button, 0x0010);
    // The main stick is scaled by 56 and the second by 44, so 28 and 22 both give 0.5; larger
    // readings go past 1.
    v[12] = float(p.stickX) / 56.0f;
    v[13] = float(p.stickY) / 56.0f;
    v[14] = float(p.substickX) / 44.0f;
    v[15] = float(p.substickY) / 44.0f;
}
}  // namespace

// State 0 is one that UpdateStates never produces, so the first state it finds always counts as a
// change and gets reported.
HIInputDevice::HIInputDevice()
    : maReadBuffer(),
      mapRing(),
      muChannel(0),
      miRingIndex(0),
      miSamplesTaken(0),
      mbPointerWanted(1),
      mbForcedDisconnect(0),
      mbRumbleAllowed(1),
      miFramesWithoutData(0),
      miState(0),
      miCountdown(0),
      maAddress(),
      muProbeResult(0),
      muProbedType(0)
{
    for (float*& ring : mapRing)
    {
        ring = new float[kValueCount]();
    }
}

HIInputDevice::~HIInputDevice()
{
    for (float* ring : mapRing)
    {
        delete[] ring;
    }
}

uint32_t HIInputDevice::CompilePossibilities()
{
    // Replaces the motor array, so calling this again also clears a running vibration.
    SetNbVibrationMotor(1);
    return 1;
}

void HIInputDevice::SetPADJoystickID(_directInputWIIDevices channel, bool clearConnected)
{
    muChannel = channel;
    std::memset(maAddress, 0, sizeof(maAddress));
    if (clearConnected)
    {
        muConnected = 0;
    }
}

void HIInputDevice::SetDPDPositionParams(float playRadius, float sensitivity)
{
    // States below OTHER include 0, so the parameters can be set before the first update.
    if (miState < int32_t(WII_DEVICE_OTHER) && muChannel < kFirstPortChannel)
    {
        KPADSetPosParam(static_cast<int32_t>(muChannel), playRadius, sensitivity);
    }
}

void HIInputDevice::UpdateRemote()
{
    KPADStatus* samples = reinterpret_cast<KPADStatus*>(maReadBuffer);
    const int32_t channel = static_cast<int32_t>(muChannel);
    // The connection has to be earned again each frame, by data or by the grace period below.
    muConnected = 0;
    uint32_t type = WPAD_DEV_NOT_FOUND;
    const int32_t probe = WPADProbe(channel, &type);
    bool data = false;
    if (probe == WPAD_ERR_NONE)
    {
        const int32_t read = KPADRead(channel, samples, kRingSize);
        miSamplesTaken = 0;
        const KPADStatus& newest = samples[0];
        if (newest.wpad_err == 0 && newest.dev_type != WPAD_DEV_NOT_FOUND)
        {
            // The frames are exchanged only for a good sample; in a silent frame both arrays stay
            // as they are.
            SwapBuffers();
            // Rows a conversion does not write (the pointer while it is away, an extension's rows) carry
            // the last frame's values: left as the array held them two frames ago they would make edges
            // that no button made.
            std::memcpy(mpCurrent, mpPrevious, kValueCount * sizeof(float));
            if (newest.dev_type == WPAD_DEV_CLASSIC && mbClassicControllerEnabled)
            {
                CalcCLValues(mpCurrent, newest);
            }
            else
            {
                CalcWiiValues(mpCurrent, newest);
            }
            data = true;
        }
        for (int32_t i = 0; i < read && i < int32_t(kRingSize); ++i)
        {
            // Only bare remote and nunchuk samples enter the ring; a classic controller's are left
            // out.
            if (samples[i].wpad_err == 0 && samples[i].dev_type <= WPAD_DEV_FREESTYLE)
            {
                // The index moves before the write and wraps from 15 to 0, so it names the slot
                // last written.
                miRingIndex = (miRingIndex + 1) % int32_t(kRingSize);
                CalcWiiValues(mapRing[miRingIndex], samples[i]);
                ++miSamplesTaken;
            }
        }
        // Any value above 0 runs the motor fully, unless rumble is not allowed.
        WPADControlMotor(channel, mpVibration != nullptr && mpVibration[0] > 0.0f && mbRumbleAllowed ? 1 : 0);
        // The platform is called only when its pointer state differs from the wanted one, not in
        // each frame.
        const bool pointer = WPADIsDpdEnabled(channel) != 0;
        if (mbPointerWanted == 0 && pointer)
        {
            KPADDisableDPD(channel);
        }
        else if (mbPointerWanted != 0 && !pointer)
        {
            KPADEnableDPD(channel);
        }
    }
    if (data)
    {
        miFramesWithoutData = 0;
        muConnected = 1;
    }
    else if (miFramesWithoutData < int32_t(kReportsAfter))
    {
        ++miFramesWithoutData;
        muConnected = 1;
    }
    if (muConnected != 0)
    {
        WPADGetAddress(channel, maAddress);
    }
    // After a good probe the sample's own type decides; otherwise the type left by the probe is
    // passed on.
    UpdateStates(probe == WPAD_ERR_NONE ? samples[0].dev_type : type, probe, nullptr);
}

void HIInputDevice::UpdatePad()
{
    // Null, from a missing owner or switched-off port support, is passed on below as -1 and
    // becomes absent.
    PADStatus* record = mpOwner != nullptr ? mpOwner->GetPadStatus(muChannel) : nullptr;
    const int32_t port = static_cast<int32_t>(muChannel - kFirstPortChannel);
    if (record != nullptr)
    {
        if (record->err == PAD_ERR_NONE)
        {
            SwapBuffers();
            std::memcpy(mpCurrent, mpPrevious, kValueCount * sizeof(float));
            muConnected = 1;
            CalcPadValues(mpCurrent, *record);
            PADControlMotor(port, mpVibration != nullptr && mpVibration[0] > 0.0f ? 1 : 0);
        }
        else
        {
            if (record->err == PAD_ERR_NO_CONTROLLER)
            {
                // Port bits run downward from port 0's, so port 2 is that bit shifted right by
                // two.
                PADReset(PAD_CHAN0_BIT >> port);
            }
            if (mpVibration != nullptr)
            {
                // Clears the request on every error, so rumble does not resume by itself when the
                // pad answers again.
                mpVibration[0] = 0.0f;
            }
        }
    }
    UpdateStates(WPAD_DEV_NOT_FOUND, record != nullptr ? record->err : -1, record);
}

void HIInputDevice::DeviceSpecificUpdate(float)
{
    if (muChannel < kFirstPortChannel)
    {
        UpdateRemote();
    }
    else
    {
        UpdatePad();
    }
    // Checked after the update: if UpdateStates has just cleared the flag, this frame's values
    // already get through. Blanking both arrays also avoids a false edge.
    if (mbForcedDisconnect != 0)
    {
        std::memset(mpCurrent, 0, kValueCount * sizeof(float));
        std::memset(mpPrevious, 0, kValueCount * sizeof(float));
    }
}

// Works out the state from a port record, or from type and probe when record is null. Returns 0
// and changes nothing if a remote's probe fails with an error other than -1, so a passing error
// does not count as a disconnect.
uint32_t HIInputDevice::UpdateStates(unsigned long deviceType, long probe, const PADStatus* record)
{
    unsigned long type = deviceType;
    if (record == nullptr && probe == -1)
    {
        type = WPAD_DEV_NOT_FOUND;
    }
    else if (record == nullptr && probe != 0)
    {
        return 0;
    }
    int32_t state;
    if (record != nullptr && record->err == PAD_ERR_NONE)
    {
        state = WII_DEVICE_GAMECUBE;
    }
    else
    {
        // A record that reaches this point has an error, so it counts as not found whatever the
        // type says.
        switch (record != nullptr ? WPAD_DEV_NOT_FOUND : type)
        {
        case WPAD_DEV_CORE:
            state = WII_DEVICE_REMOTE;
            break;
        case WPAD_DEV_FREESTYLE:
            state = WII_DEVICE_NUNCHUK;
            break;
        case WPAD_DEV_CLASSIC:
            state = WII_DEVICE_CLASSIC;
            break;
        case WPAD_DEV_NOT_FOUND:
            state = WII_DEVICE_ABSENT;
            break;
        case WPAD_DEV_BALANCE_CHECKER:
            state = WII_DEVICE_BALANCE_BOARD;
            break;
        default:
            state = WII_DEVICE_OTHER;
            break;
        }
    }
    if (state != miState)
    {
        // An unknown extension must last 50 updates before it is reported; other states are
        // reported in this same call. A further change restarts the count.
        miCountdown = type == WPAD_DEV_UNKNOWN && record == nullptr ? 50 : 1;
    }
    miState = state;
    // Once at 0 the countdown rests, so a steady state is reported once.
    if (miCountdown > 0 && --miCountdown == 0)
    {
        // Cleared even when no callback is registered.
        mbForcedDisconnect = 0;
        if (mpDeviceNotifyCB != nullptr)
        {
            mpDeviceNotifyCB(muChannel, static_cast<WiiDeviceItem>(miState), mpNotifyUserData);
        }
    }
    return 1;
}

void HIInputDevice::ForceDisconnectWiimote()
{
    // Only states that stand for a remote are blanked and disconnected at once; the flag below is
    // set in every case.
    if (miState < int32_t(WII_DEVICE_OTHER) || miState == int32_t(WII_DEVICE_BALANCE_BOARD))
    {
        std::memset(mpCurrent, 0, kValueCount * sizeof(float));
        std::memset(mpPrevious, 0, kValueCount * sizeof(float));
        WPADDisconnect(static_cast<int32_t>(muChannel));
    }
    mbForcedDisconnect = 1;
}

uint32_t HIInputDevice::IsBatteryLow(unsigned long& level)
{
    // Set first, so each early return leaves the mark for no reading.
    level = 0xFFFFFFFFul;
    uint32_t type = WPAD_DEV_NOT_FOUND;
    WPADInfo info;
    // The order matters: port channels are never probed, and info is requested only after a good
    // probe with an accepted type.
    if (muChannel >= kFirstPortChannel || WPADProbe(static_cast<int32_t>(muChannel), &type) != WPAD_ERR_NONE ||
        type >= 251 || WPADGetInfo(static_cast<int32_t>(muChannel), &info) != WPAD_ERR_NONE)
    {
        return 0;
    }
    level = info.battery;
    return info.lowBattery != 0 ? 1 : 0;
}
