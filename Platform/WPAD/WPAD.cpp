/*
 * Answers the remote-controller calls from state held in memory for four remotes, and keeps the
 * scripted state of the controller ports beside it. Tests write that state directly, or a text
 * script is checked whole, sorted by frame and replayed one frame at each WPADProbe of channel 0.
 * KPADRead then hands out the sample that the probe looked at. Disconnects and reconnects are
 * countdowns moved by polls, not by time. The state is global, so settings carry over from one
 * user to the next until Reset.
 */
#include "Platform/WPAD/WPAD.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "Platform/OS/OS.h"
#include "Platform/WPAD/WPADScript.h"

namespace
{
// One script line after parsing. Its fields stay as text in the order written and are parsed again
// when their frame comes; LoadScript has by then proved that each one parses. mChannel 0-3 is a
// remote, and from 4 on it is controller port mChannel - 4.
struct ScriptLine
{
    uint32_t mFrame;
    uint32_t mChannel;
    std::vector<std::pair<std::string, std::string>> mFields;
};

// What the library keeps for one remote. mState is replaced whole when the remote goes, while the
// motor command, the pointer flag and the counters outlive it until Reset.
struct Channel
{
    platform::wpad::RemoteState mState;
    uint32_t mMotor = 0;
    bool mDpd = false;
    uint32_t mDisconnects = 0;
    uint32_t mDisconnectPolls = 0;  // what a disconnect takes (the test's setting)
    uint32_t mLeavingPolls = 0;     // polls left before a disconnected remote goes; 0: none is leaving
};

Channel gChannels[WPAD_MAX_CONTROLLERS];
PADStatus gPads[PAD_MAX_CONTROLLERS];
bool gPadScripted[PAD_MAX_CONTROLLERS] = {};
std::vector<ScriptLine> gScript;
// Index of the first line of gScript not yet applied. gScript is sorted by frame, so the lines
// before it are done.
size_t gNextLine = 0;
uint32_t gFrame = 0;
// Set once a script has been loaded or the environment looked at, so that the file does not
// replace a script given by a test.
bool gScriptRead = false;
uint8_t gSleepMinutes = 0;
int32_t gStatus = WPAD_STATE_SETUP;
uint32_t gReconnects = 0;
uint32_t gReconnectPolls = 1;
uint32_t gReconnectingPolls = 0;  // status polls left before a reconnect is done

// A disconnected remote goes at one of its polls, never inside the call that told it to.
void PollLeaving(Channel& c)
{
    if (c.mLeavingPolls == 0 || c.mLeavingPolls == platform::wpad::kNever)
    {
        return;
    }
    // A count of 2 falls to 1 at the first poll, where the remote still answers, and to 0 at the
    // second, where the blank state with type 253 makes it absent.
    if (--c.mLeavingPolls == 0)
    {
        c.mState = platform::wpad::RemoteState();
    }
}

// Reads exactly count numbers separated by commas. A failure can leave out partly filled, so
// callers use it only after true.
bool ParseFloats(const std::string& text, float* out, int count)
{
    std::stringstream in(text);
    for (int i = 0; i < count; ++i)
    {
        std::string part;
        if (!std::getline(in, part, ','))
        {
            return false;
        }
        char* end = nullptr;
        errno = 0;
        out[i] = std::strtof(part.c_str(), &end);
        // The whole part must be a number: the first test catches an empty part or "x", the second
        // catches "1x". errno catches a value beyond a float's range such as 1e99, and is cleared
        // beforehand because strtof does not clear it.
        if (end == part.c_str() || *end != 0 || errno != 0)
        {
            return false;
        }
    }
    // Text left over means too many numbers: "1,2,3" read as two leaves "3" and is refused.
    return in.peek() == EOF;
}

// Takes hexadecimal without needing a prefix, so "800" gives 0x800. The upper limit matters where
// unsigned long has 64 bits: 1FFFFFFFF would parse there but not fit the result.
bool ParseHex(const std::string& text, uint32_t* out)
{
    char* end = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(text.c_str(), &end, 16);
    if (text.empty() || *end != 0 || errno != 0 || v > 0xFFFFFFFFul)
    {
        return false;
    }
    *out = static_cast<uint32_t>(v);
    return true;
}

// Takes a decimal number from low to high, both included. Callers pass limits that fit the type
// they cast to, so the casts lose nothing. On failure out is untouched.
bool ParseInt(const std::string& text, long low, long high, long* out)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != 0 || errno != 0 || v < low || v > high)
    {
        return false;
    }
    *out = v;
    return true;
}

// Applies one field to a remote; false when the field or its value is not known.
bool ApplyRemote(platform::wpad::RemoteState& r, const std::string& key, const std::string& value)
{
    KPADStatus& s = r.mSample;
    float f[3];
    long n;
    uint32_t word;
    if (key == "type")
    {
        // The numbers are the WPAD_DEV_ values of WPAD.h. 253 makes the remote absent for
        // WPADProbe, WPADGetInfo and KPADRead.
        static const std::map<std::string, uint8_t> kTypes = {
            {"none", 253}, {"remote", 0}, {"nunchuk", 1}, {"classic", 2}, {"unknown", 255}};
        auto it = kTypes.find(value);
        if (it == kTypes.end())
        {
            return false;
        }
        s.dev_type = it->second;
        return true;
    }
    // From here on, a known key whose value does not parse falls through the remaining tests,
    // which name other keys, to the false at the end.
    if (key == "buttons" && ParseHex(value, &word))
    {
        s.hold = word;
        return true;
    }
    if (key == "ext" && ParseHex(value, &word))
    {
        s.ex_status.cl.hold = word;
        return true;
    }
    if ((key == "stick" || key == "rstick" || key == "pointer" || key == "triggers") && ParseFloats(value, f, 2))
    {
        if (key == "stick")
        {
            s.ex_status.fs.stick = {f[0], f[1]};  // the nunchuk's stick and the classic's left one coincide
        }
        else if (key == "rstick")
        {
            s.ex_status.cl.rstick = {f[0], f[1]};
        }
        else if (key == "pointer")
        {
            s.pos = {f[0], f[1]};
        }
        else
        {
            s.ex_status.cl.ltrigger = f[0];
            s.ex_status.cl.rtrigger = f[1];
        }
        return true;
    }
    if ((key == "accel" || key == "naccel") && ParseFloats(value, f, 3))
    {
        (key == "accel" ? s.acc : s.ex_status.fs.acc) = {f[0], f[1], f[2]};
        return true;
    }
    if (key == "dist" && ParseFloats(value, f, 1))
    {
        s.dist = f[0];
        return true;
    }
    if (key == "valid" && ParseInt(value, -128, 127, &n))
    {
        s.dpd_valid_fg = static_cast<int8_t>(n);
        return true;
    }
    if (key == "error" && ParseInt(value, -128, 127, &n))
    {
        s.wpad_err = static_cast<int8_t>(n);
        return true;
    }
    if (key == "battery" && ParseInt(value, 0, 4, &n))
    {
        r.mBattery = static_cast<uint8_t>(n);
        return true;
    }
    if (key == "low" && ParseInt(value, 0, 1, &n))
    {
        r.mLowBattery = static_cast<uint8_t>(n);
        return true;
    }
    return false;
}

// The counterpart of ApplyRemote for a controller port. Its ranges are tighter because the values
// are cast to 8 and 16 bits.
bool ApplyPad(PADStatus& s, const std::string& key, const std::string& value)
{
    float f[2];
    long n;
    uint32_t word;
    if (key == "type" && (value == "none" || value == "pad"))
    {
        s.err = value == "pad" ? PAD_ERR_NONE : PAD_ERR_NO_CONTROLLER;
        return true;
    }
    if (key == "buttons" && ParseHex(value, &word) && word <= 0xFFFF)
    {
        s.button = static_cast<uint16_t>(word);
        return true;
    }
    auto inRange = [](float v, float low, float high) { return v >= low && v <= high; };
    // The range is checked before the cast, since converting a float that does not fit is
    // undefined. 60.7 becomes 60, 127.5 is refused, and a NaN fails the comparisons.
    if ((key == "stick" || key == "cstick") && ParseFloats(value, f, 2) && inRange(f[0], -128, 127) &&
        inRange(f[1], -128, 127))
    {
        (key == "stick" ? s.stickX : s.substickX) = static_cast<int8_t>(f[0]);
        (key == "stick" ? s.stickY : s.substickY) = static_cast<int8_t>(f[1]);
        return true;
    }
    if ((key == "triggers" || key == "analog") && ParseFloats(value, f, 2) && inRange(f[0], 0, 255) &&
        inRange(f[1], 0, 255))
    {
        (key == "triggers" ? s.triggerLeft : s.analogA) = static_cast<uint8_t>(f[0]);
        (key == "triggers" ? s.triggerRight : s.analogB) = static_cast<uint8_t>(f[1]);
        return true;
    }
    if (key == "error" && ParseInt(value, -128, 127, &n))
    {
        s.err = static_cast<int8_t>(n);
        return true;
    }
    return false;
}

void ApplyLine(const ScriptLine& line)
{
    for (const auto& field : line.mFields)
    {
        if (line.mChannel < WPAD_MAX_CONTROLLERS)
        {
            // The result can be dropped, because LoadScript has already accepted this field for
            // this channel.
            ApplyRemote(gChannels[line.mChannel].mState, field.first, field.second);
        }
        else
        {
            const uint32_t port = line.mChannel - WPAD_MAX_CONTROLLERS;
            // A port's first field starts from a blank, unplugged pad, so nothing from before a
            // Reset remains. A port given only buttons therefore still reads as no controller
            // until type or error says otherwise.
            if (!gPadScripted[port])
            {
                gPads[port] = PADStatus();
                gPads[port].err = PAD_ERR_NO_CONTROLLER;
                gPadScripted[port] = true;
            }
            ApplyPad(gPads[port], field.first, field.second);
        }
    }
}

void ReadScriptFile()
{
    if (gScriptRead)
    {
        return;
    }
    // Set before anything can fail, so that an unreadable or refused file is reported once and not
    // at every probe.
    gScriptRead = true;
    const char* path = std::getenv("PLATFORM_INPUT_SCRIPT");
    if (path == nullptr || *path == 0)
    {
        return;
    }
    std::ifstream in(path);
    if (!in)
    {
        OSReport("input: cannot read the controller script \"%s\"; no controller is scripted\n", path);
        return;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    if (!platform::wpad::LoadScript(text.str(), &error))
    {
        OSReport("input: the controller script \"%s\" is not used: %s\n", path, error.c_str());
    }
}
}  // namespace

extern "C" void WPADRegisterAllocator(WPADAlloc, WPADFree) {}
extern "C" void WPADRegisterBLCWorkarea(void*) {}
// While a reconnect lasts, each call uses up one poll. With a count of 1, this call returns
// WPAD_STATE_RECONNECTING and the next returns gStatus. kNever is not counted down.
extern "C" int32_t WPADGetStatus(void)
{
    if (gReconnectingPolls != 0)
    {
        if (gReconnectingPolls != platform::wpad::kNever)
        {
            --gReconnectingPolls;
        }
        return WPAD_STATE_RECONNECTING;
    }
    return gStatus;
}

// Starts the count afresh even when a reconnect is under way. After SetReconnectPolls(0) the
// reconnecting state is not seen at all.
extern "C" void WPADReconnect(void)
{
    ++gReconnects;
    gReconnectingPolls = gReconnectPolls;
}

extern "C" int32_t WPADProbe(int32_t channel, uint32_t* devType)
{
    if (channel < 0 || channel >= WPAD_MAX_CONTROLLERS)
    {
        return WPAD_ERR_NO_CONTROLLER;
    }
    // Channel 0 is the script's clock and moves before the state is read, so this same probe sees
    // the new frame's lines. Channels 1 to 3 see them only when probed afterwards.
    if (channel == 0)
    {
        ReadScriptFile();
        platform::wpad::AdvanceFrame();
    }
    // Comes after the script step, so when the remote goes at this poll, whatever the script has
    // just set on it is wiped too.
    PollLeaving(gChannels[channel]);
    const KPADStatus& s = gChannels[channel].mState.mSample;
    if (devType != nullptr)
    {
        *devType = s.dev_type;
    }
    return s.dev_type == WPAD_DEV_NOT_FOUND ? WPAD_ERR_NO_CONTROLLER : WPAD_ERR_NONE;
}

extern "C" int32_t WPADGetInfo(int32_t channel, WPADInfo* info)
{
    // Counts as a poll even when info is null, so this can be the call at which a leaving remote
    // goes.
    if (channel >= 0 && channel < WPAD_MAX_CONTROLLERS)
    {
        PollLeaving(gChannels[channel]);
    }
    if (channel < 0 || channel >= WPAD_MAX_CONTROLLERS || info == nullptr ||
        gChannels[channel].mState.mSample.dev_type == WPAD_DEV_NOT_FOUND)
    {
        return WPAD_ERR_NO_CONTROLLER;
    }
    info->battery = gChannels[channel].mState.mBattery;
    info->lowBattery = gChannels[channel].mState.mLowBattery;
    return WPAD_ERR_NONE;
}

extern "C" void WPADControlMotor(int32_t channel, uint32_t command)
{
    if (channel >= 0 && channel < WPAD_MAX_CONTROLLERS)
    {
        gChannels[channel].mMotor = command;
    }
}

extern "C" uint8_t WPADIsDpdEnabled(int32_t channel)
{
    return channel >= 0 && channel < WPAD_MAX_CONTROLLERS && gChannels[channel].mDpd ? 1 : 0;
}

extern "C" void WPADGetAddress(int32_t channel, uint8_t* address)
{
    // A fixed address per channel: the stand-in's remotes never change.
    const uint8_t a[6] = {0x00, 0x17, 0xAB, 0x00, 0x00, static_cast<uint8_t>(channel)};
    // The caller's buffer must hold six bytes. The last one is the channel number, which tells the
    // remotes apart.
    std::memcpy(address, a, 6);
}

extern "C" void WPADDisconnect(int32_t channel)
{
    if (channel >= 0 && channel < WPAD_MAX_CONTROLLERS)
    {
        Channel& c = gChannels[channel];
        // Counts the calls, whether or not a remote was answering.
        ++c.mDisconnects;
        if (c.mDisconnectPolls == 0)
        {
            c.mState = platform::wpad::RemoteState();
        }
        else
        {
            // A second disconnect during the countdown starts it again from the full number.
            c.mLeavingPolls = c.mDisconnectPolls;
        }
    }
}

extern "C" uint8_t WPADIsMotorEnabled(void) { return 1; }

extern "C" int32_t WPADSetAutoSleepTime(uint8_t minutes)
{
    gSleepMinutes = minutes;
    return WPAD_ERR_NONE;
}

extern "C" void KPADInit(void) {}
extern "C" void KPADReset(void) {}

// Neither counts as a poll nor moves the script, so reading twice between probes gives the same
// sample. Only buffer[0] is written, whatever the length, and the result is the number of samples
// written.
extern "C" int32_t KPADRead(int32_t channel, KPADStatus* buffer, uint32_t length)
{
    if (channel < 0 || channel >= WPAD_MAX_CONTROLLERS || buffer == nullptr || length == 0)
    {
        return 0;
    }
    const KPADStatus& s = gChannels[channel].mState.mSample;
    if (s.dev_type == WPAD_DEV_NOT_FOUND)
    {
        return 0;
    }
    buffer[0] = s;  // one sample a frame, at the console's default sampling
    return 1;
}

extern "C" void KPADEnableDPD(int32_t channel)
{
    if (channel >= 0 && channel < WPAD_MAX_CONTROLLERS)
    {
        gChannels[channel].mDpd = true;
    }
}

extern "C" void KPADDisableDPD(int32_t channel)
{
    if (channel >= 0 && channel < WPAD_MAX_CONTROLLERS)
    {
        gChannels[channel].mDpd = false;
    }
}

extern "C" void KPADSetPosParam(int32_t, float, float) {}

namespace platform
{
namespace wpad
{
// Replaces the whole state, battery included; later script lines then change only the fields they
// name. A disconnect countdown already running goes on.
void SetRemote(uint32_t channel, const RemoteState& state)
{
    if (channel < WPAD_MAX_CONTROLLERS)
    {
        gChannels[channel].mState = state;
    }
}

// An index past the end wraps round instead of leaving the array: 5 reads channel 1. The reference
// shows later changes to that channel.
const RemoteState& GetRemote(uint32_t channel) { return gChannels[channel % WPAD_MAX_CONTROLLERS].mState; }

// Builds a local list and stores it only at the end, so a refusal leaves the current script and
// its clock untouched. Remotes and ports are not reset by a new script; its lines build on the
// state they find. error must point to a string, which is written only on a refusal.
bool LoadScript(const std::string& text, std::string* error)
{
    std::vector<ScriptLine> lines;
    std::stringstream in(text);
    std::string raw;
    for (uint32_t number = 1; std::getline(in, raw); ++number)
    {
        // A comment may start anywhere in the line. Lines left blank are skipped but still
        // counted, so the number in an error matches the text.
        const size_t hash = raw.find('#');
        std::stringstream words(hash == std::string::npos ? raw : raw.substr(0, hash));
        std::string frame, channel;
        if (!(words >> frame))
        {
            continue;
        }
        long f = 0, c = 0;
        ScriptLine line;
        if (!(words >> channel) || !ParseInt(frame, 0, 0x7FFFFFFF, &f) || !ParseInt(channel, 0, 7, &c))
        {
            *error = "line " + std::to_string(number) + ": a line starts with a frame and a channel 0-7";
            return false;
        }
        line.mFrame = static_cast<uint32_t>(f);
        line.mChannel = static_cast<uint32_t>(c);
        for (std::string field; words >> field;)
        {
            // The first '=' splits the field, and an empty key or value is then refused by the
            // check below.
            const size_t eq = field.find('=');
            if (eq == std::string::npos)
            {
                *error = "line " + std::to_string(number) + ": \"" + field + "\" is not key=value";
                return false;
            }
            // Checked against a scratch state now, so that a bad value refuses the whole script.
            RemoteState remote;
            PADStatus pad{};
            const std::string key = field.substr(0, eq), value = field.substr(eq + 1);
            if (!(line.mChannel < WPAD_MAX_CONTROLLERS ? ApplyRemote(remote, key, value) : ApplyPad(pad, key, value)))
            {
                *error = "line " + std::to_string(number) + ": \"" + field + "\" is not a field of channel " +
                         std::to_string(line.mChannel);
                return false;
            }
            line.mFields.emplace_back(key, value);
        }
        lines.push_back(line);
    }
    // The sort is stable, so lines of the same frame keep their order in the text and the later
    // one wins.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const ScriptLine& a, const ScriptLine& b) { return a.mFrame < b.mFrame; });
    gScript = lines;
    gNextLine = 0;
    gFrame = 0;
    gScriptRead = true;
    return true;
}

void AdvanceFrame()
{
    // Several lines may be due at once. The first call runs with gFrame 0 and applies the lines of
    // frame 0; a line for frame 3 is applied by the fourth call. Afterwards gFrame names the frame
    // that the next call will apply.
    while (gNextLine < gScript.size() && gScript[gNextLine].mFrame <= gFrame)
    {
        ApplyLine(gScript[gNextLine++]);
    }
    ++gFrame;
}

uint32_t GetScriptFrame() { return gFrame; }

void ScriptedPad(uint32_t port, PADStatus* status)
{
    if (port < PAD_MAX_CONTROLLERS && gPadScripted[port])
    {
        *status = gPads[port];
    }
}

uint32_t GetMotor(uint32_t channel) { return channel < WPAD_MAX_CONTROLLERS ? gChannels[channel].mMotor : 0; }
bool IsDpdEnabled(uint32_t channel) { return channel < WPAD_MAX_CONTROLLERS && gChannels[channel].mDpd; }
uint32_t GetDisconnects(uint32_t channel)
{
    return channel < WPAD_MAX_CONTROLLERS ? gChannels[channel].mDisconnects : 0;
}

uint32_t GetReconnects() { return gReconnects; }

void SetDisconnectPolls(uint32_t channel, uint32_t polls)
{
    if (channel < WPAD_MAX_CONTROLLERS)
    {
        gChannels[channel].mDisconnectPolls = polls;
    }
}

void SetReconnectPolls(uint32_t polls) { gReconnectPolls = polls; }
void SetStatus(int32_t status) { gStatus = status; }

// Also clears gScriptRead, so the next probe of channel 0 looks at PLATFORM_INPUT_SCRIPT again
// unless a script is loaded first. For the ports only the flags are cleared, since ApplyLine
// blanks a pad at its first field.
void Reset()
{
    for (Channel& c : gChannels)
    {
        c = Channel();
    }
    for (uint32_t p = 0; p < PAD_MAX_CONTROLLERS; ++p)
    {
        gPadScripted[p] = false;
    }
    gScript.clear();
    gNextLine = 0;
    gFrame = 0;
    gScriptRead = false;
    gSleepMinutes = 0;
    gStatus = WPAD_STATE_SETUP;
    gReconnects = 0;
    gReconnectPolls = 1;
    gReconnectingPolls = 0;
}
}  // namespace wpad
}  // namespace platform
