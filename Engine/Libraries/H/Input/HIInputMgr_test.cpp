/*
 * Drives a private HIInputMgr over the platform layer's settable remotes and ports. A test places
 * a RemoteState or PADStatus, calls Update once per frame, then reads the device's values, its
 * state or the recorded notices. Initialise has to succeed before the first Update. The cases
 * cover connection timing, the value table, port support, the HOME menu with a forced disconnect,
 * and scripted input.
 */
#include "Engine/Libraries/H/Input/HIInputMgr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/KPAD/KPAD.h"
#include "Platform/PAD/PAD.h"
#include "Platform/WPAD/WPAD.h"
#include "Platform/WPAD/WPADScript.h"

namespace
{
using platform::wpad::RemoteState;

struct Notice
{
    unsigned long channel;
    WiiDeviceItem item;
};
// Global because the callback is a plain function pointer; SetUp empties it, so each test counts
// only its own notices.
std::vector<Notice> gNotices;
void Record(unsigned long channel, WiiDeviceItem item, void*) { gNotices.push_back({channel, item}); }

class InputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::wpad::Reset();
        platform::pad::Reset();
        // A manager of its own: the global one's devices carry other tests' state.
        mgr.reset(new HIInputMgr());
        ASSERT_EQ(mgr->Initialise(), 0);
        gNotices.clear();
        mgr->RegisterWiimoteCB(Record, nullptr);
        // The switch is static and the value table test leaves it on, so it is put back here.
        mgr->SupportClassicController(false);
    }
    void TearDown() override
    {
        // The callback pointer is static and would outlive the manager, so it is cleared first.
        mgr->RegisterWiimoteCB(nullptr, nullptr);
        mgr.reset();
        platform::wpad::Reset();
        platform::pad::Reset();
    }
    static RemoteState Remote(uint8_t type, uint32_t buttons = 0)
    {
        RemoteState r;
        r.mSample.dev_type = type;
        r.mSample.hold = buttons;
        return r;
    }
    HIInputDevice& Dev(uint32_t channel) { return *mgr->GetDevice(channel); }
    std::unique_ptr<HIInputMgr> mgr;
};

// The silent frame counter rises from 0 to 15 over frames 1 to 15, each still connected; frame 16
// finds it at the limit and drops the connection.
TEST_F(InputTest, AnEmptyChannelStaysConnectedFifteenFramesAndAConnectionIsReportedAtOnce)
{
    for (int frame = 1; frame <= 16; ++frame)
    {
        mgr->Update(0.016f);
        EXPECT_EQ(Dev(1).IsConnected(), frame <= 15) << frame;
    }
    EXPECT_EQ(Dev(1).GetState(), WII_DEVICE_ABSENT);
    // The first update already reported each empty channel as absent, so those notices are dropped
    // before the remote appears.
    gNotices.clear();
    platform::wpad::SetRemote(1, Remote(WPAD_DEV_FREESTYLE));
    mgr->Update(0.016f);
    ASSERT_EQ(gNotices.size(), 1u);
    EXPECT_EQ(gNotices[0].channel, 1u);
    EXPECT_EQ(gNotices[0].item, WII_DEVICE_NUNCHUK);
    EXPECT_TRUE(Dev(1).IsConnected());
}

// An unknown extension starts a countdown of 50, while other types start at 1 and are reported in
// the same update.
TEST_F(InputTest, AnExtensionNotYetKnownIsReportedOnlyOnceItHasLasted)
{
    platform::wpad::SetRemote(0, Remote(WPAD_DEV_UNKNOWN));
    // 49 updates bring the countdown from 50 to 1, one short of reporting WII_DEVICE_OTHER.
    for (int i = 0; i < 49; ++i)
    {
        mgr->Update(0.0f);
    }
    // The new type restarts the countdown at 1, so only the classic controller is reported, even
    // though its switch is off.
    platform::wpad::SetRemote(0, Remote(WPAD_DEV_CLASSIC));
    mgr->Update(0.0f);
    std::vector<WiiDeviceItem> channel0;
    for (const Notice& n : gNotices)
    {
        if (n.channel == 0)
        {
            channel0.push_back(n.item);
        }
    }
    EXPECT_EQ(channel0, std::vector<WiiDeviceItem>{WII_DEVICE_CLASSIC});
    gNotices.clear();
    platform::wpad::SetRemote(2, Remote(WPAD_DEV_UNKNOWN));
    int reportedAt = 0;
    for (int i = 1; i <= 60 && reportedAt == 0; ++i)
    {
        mgr->Update(0.0f);
        for (const Notice& n : gNotices)
        {
            // Keeps the update number of the matching notice; the loop ends once it is not 0.
            reportedAt = n.channel == 2 && n.item == WII_DEVICE_OTHER ? i : reportedAt;
        }
    }
    EXPECT_EQ(reportedAt, 50);
}

TEST_F(InputTest, SamplesBecomeTheValuesOfTheTable)
{
    // A lands in value 2, LEFT in 6, HOME in 10 and Z in 11.
    RemoteState r = Remote(WPAD_DEV_FREESTYLE, KPAD_BUTTON_A | KPAD_BUTTON_HOME | KPAD_BUTTON_Z | KPAD_BUTTON_LEFT);
    r.mSample.acc = {0.1f, -1.0f, 0.2f};
    r.mSample.ex_status.fs.stick = {0.5f, -0.25f};
    r.mSample.ex_status.fs.acc = {0.3f, 0.4f, 0.5f};
    r.mSample.pos = {0.2f, -0.3f};
    r.mSample.dpd_valid_fg = 2;
    r.mSample.dist = 1.5f;
    platform::wpad::SetRemote(0, r);
    mgr->Update(0.0f);
    const float* v = Dev(0).GetCurrentValues();
    const std::vector<float> expected = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0.5f, -0.25f, 0.1f, -1.0f, 0.2f, 0.3f,
                                         0.4f, 0.5f, 0.2f, -0.3f, 1.5f, 2.0f};
    // Values 25-28 are not compared; only a classic controller's conversion writes them.
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(v[i], expected[i]) << "value " << i;
    }
    // Pointing away: the pointer keeps its last place; validity below 0 reads 0.
    r.mSample.pos = {0.9f, 0.9f};
    r.mSample.dpd_valid_fg = -1;
    platform::wpad::SetRemote(0, r);
    mgr->Update(0.0f);
    EXPECT_EQ(Dev(0).GetCurrentValues()[21], 0.2f);
    EXPECT_EQ(Dev(0).GetCurrentValues()[24], 0.0f);
    // Held over two frames: pushed in both, just pushed only in the first.
    EXPECT_EQ(Dev(0).GetValue(2), 1.0f);
    EXPECT_EQ(Dev(0).GetPreviousValue(2), 1.0f);

    // A classic controller with the switch off reads as a bare remote; on, its own column.
    RemoteState c = Remote(WPAD_DEV_CLASSIC, KPAD_BUTTON_1);
    c.mSample.ex_status.cl.hold = 0x0010 | 0x0080;  // A and ZL
    c.mSample.ex_status.cl.rstick = {0.7f, 0.1f};
    platform::wpad::SetRemote(3, c);
    mgr->Update(0.0f);
    EXPECT_EQ(Dev(3).GetValue(0), 1.0f);   // remote 1
    EXPECT_EQ(Dev(3).GetValue(2), 0.0f);   // the classic's A is not read
    EXPECT_EQ(Dev(3).GetValue(27), 0.0f);
    // No new sample is placed: the switch is read at each conversion, so the next update reads the
    // same controller through the other column.
    mgr->SupportClassicController(true);
    mgr->Update(0.0f);
    EXPECT_EQ(Dev(3).GetValue(2), 1.0f);
    EXPECT_EQ(Dev(3).GetValue(27), 1.0f);
    EXPECT_EQ(Dev(3).GetValue(25), 0.7f);
}

TEST_F(InputTest, ControllerPortsAreReadOnlyWithTheirSupportOn)
{
    PADStatus pad{};
    pad.button = 0x0100 | 0x1000;  // A and START
    pad.analogA = 200;
    // 28 / 56 gives 0.5 in value 12, and the trigger's 75 / 150 gives 0.5 in value 9.
    pad.stickX = 28;
    pad.triggerLeft = 75;
    platform::pad::SetPort(1, pad);
    mgr->Update(0.0f);
    // Port 1 is channel 5. With support off there is no record, which counts as absent although a
    // pad is plugged in.
    EXPECT_EQ(Dev(5).GetState(), WII_DEVICE_ABSENT);
    mgr->mbGameCubeSupport = 1;
    mgr->Update(0.0f);
    EXPECT_EQ(Dev(5).GetState(), WII_DEVICE_GAMECUBE);
    EXPECT_EQ(Dev(5).GetValue(0), 200.0f);  // A's analogue value while held
    EXPECT_EQ(Dev(5).GetValue(4), 1.0f);
    EXPECT_EQ(Dev(5).GetValue(12), 0.5f);
    EXPECT_EQ(Dev(5).GetValue(9), 0.5f);
    // Rumble from the next update; an unplugged port is reset and its motor stopped.
    Dev(5).InputDeviceSetVibration(0, 1.0f);
    // A device has one motor, so index 1 is refused.
    EXPECT_EQ(Dev(5).InputDeviceSetVibration(1, 1.0f), HIInputDeviceInterface::kBadMotor);
    mgr->Update(0.0f);
    EXPECT_EQ(platform::pad::GetMotor(1), 1u);
    pad.err = PAD_ERR_NO_CONTROLLER;
    platform::pad::SetPort(1, pad);
    mgr->Update(0.0f);
    EXPECT_EQ(platform::pad::GetResetCount(1), 1u);
    EXPECT_EQ(Dev(5).GetVibration(0), 0.0f);
}

// Follows one remote through the HOME menu, rumble, a forced disconnect, the battery query and the
// pointer switch; each step builds on the state left by the one before.
TEST_F(InputTest, HomeMenuForcedDisconnectAndRumble)
{
    platform::wpad::SetRemote(0, Remote(WPAD_DEV_CORE));
    mgr->Update(0.0f);
    mgr->HomeMenuEnter();
    mgr->HomeMenuExit();
    EXPECT_EQ(Dev(0).GetValue(10), 1.0f);
    EXPECT_EQ(Dev(0).GetPreviousValue(10), 1.0f);
    ASSERT_GE(gNotices.size(), 2u);
    EXPECT_EQ(gNotices[gNotices.size() - 2].item, WII_DEVICE_HOME_MENU_OPENS);
    EXPECT_EQ(gNotices.back().item, WII_DEVICE_HOME_MENU_CLOSES);

    // The motor is only on or off, so 0.5 switches it fully on.
    Dev(0).InputDeviceSetVibration(0, 0.5f);
    mgr->Update(0.0f);
    EXPECT_EQ(platform::wpad::GetMotor(0), 1u);

    platform::wpad::SetRemote(0, Remote(WPAD_DEV_CORE, KPAD_BUTTON_A));
    mgr->ForceDisconnectWiimote(0);
    EXPECT_EQ(platform::wpad::GetDisconnects(0), 1u);
    platform::wpad::SetRemote(0, Remote(WPAD_DEV_CORE, KPAD_BUTTON_A));  // it answers again at once
    mgr->Update(0.0f);
    // The state was a bare remote before and after, so no change is reported and the forced
    // disconnect flag stays set, hiding the held A.
    EXPECT_EQ(Dev(0).GetValue(2), 0.0f) << "zeroed until the next reported change";
    unsigned long level = 0;
    EXPECT_EQ(mgr->IsBatteryLow(0, level), 0u);
    EXPECT_EQ(level, 4u);
    EXPECT_EQ(mgr->IsBatteryLow(2, level), 0u);
    // Channel 2 has no remote, so level keeps the mark for no reading.
    EXPECT_EQ(level, 0xFFFFFFFFul);
    mgr->SetDPDsEnabled(0, 0);
    mgr->Update(0.0f);
    EXPECT_FALSE(platform::wpad::IsDpdEnabled(0));
}

TEST_F(InputTest, AScriptDrivesTheControllersFrameByFrameAndABadLineRefusesIt)
{
    std::string error;
    // A line gives a frame, a channel and settings that hold until a later line changes them;
    // buttons are hexadecimal, and lines need not be in frame order.
    ASSERT_TRUE(platform::wpad::LoadScript("# a remote pressing A on frame 3\n"
                                           "0 0 type=remote\n"
                                           "3 0 buttons=800 accel=0,1,0\n"
                                           "5 0 buttons=0\n"
                                           "2 4 type=pad buttons=1000 stick=56,0\n",
                                           &error))
        << error;
    mgr->mbGameCubeSupport = 1;
    std::vector<float> a;
    for (int frame = 0; frame < 7; ++frame)
    {
        mgr->Update(0.0f);
        a.push_back(Dev(0).GetValue(2));
    }
    // A is pressed at frame 3, still held at frame 4 and released at frame 5.
    EXPECT_EQ(a, (std::vector<float>{0, 0, 0, 1, 1, 0, 0}));
    EXPECT_EQ(Dev(4).GetValue(4), 1.0f);
    EXPECT_EQ(Dev(4).GetValue(12), 1.0f);

    // Each script breaks one rule: a channel past 7, a frame that is no number, bad hexadecimal, a
    // stick without its second axis, a stick out of range and an unknown key. The error must name
    // the line or the setting.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"1 9 type=remote\n", "line 1"},
        {"0 0 type=remote\nx 0\n", "line 2"},
        {"0 0 buttons=zz\n", "buttons=zz"},
        {"0 0 stick=1\n", "stick=1"},
        {"0 4 stick=300,0\n", "stick=300,0"},
        {"0 0 wings=2\n", "wings=2"},
    };
    for (const auto& b : bad)
    {
        EXPECT_FALSE(platform::wpad::LoadScript(b.first, &error)) << b.first;
        EXPECT_NE(error.find(b.second), std::string::npos) << error;
    }
}
}  // namespace
