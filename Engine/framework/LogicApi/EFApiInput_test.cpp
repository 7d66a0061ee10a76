// gApiInput, called through its table as logic calls it, over the input manager and a scripted remote.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "Engine/Libraries/H/Input/HIInputMgr.h"
#include "Engine/Libraries/H/Kernel/HKAssembly_BC.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Platform/KPAD/KPAD.h"
#include "Platform/PAD/PAD.h"
#include "Platform/WPAD/WPADScript.h"

namespace
{
// Drives the input entries through the function table, with a scripted remote standing behind the
// input manager. Each test starts from a fixed script, and goHIInputMgr.Update plays it frame by
// frame, called either by the test or inside WaitForInput. One test checks the number checks, the
// fixed answers and the push and release edges; the other checks the wait. The manager is global,
// so the fixture has to clear it again after each test.
const ApiInput_& In()
{
    return *reinterpret_cast<const ApiInput_*>(gApiInput);
}

class ApiInputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Init_Input();
        platform::wpad::Reset();
        platform::pad::Reset();
        goHIInputMgr.Initialise();
        // The flag is a member of the global manager and could still hold what an earlier user
        // set.
        goHIInputMgr.mbGameCubeSupport = 0;
        // A remote that holds A in frames 2 and 3.
        std::string error;
        // A fatal failure here makes GoogleTest skip the test body, so no test runs on a script
        // that did not load.
        ASSERT_TRUE(platform::wpad::LoadScript("0 0 type=remote\n2 0 buttons=800\n4 0 buttons=0\n", &error)) << error;
    }
    void TearDown() override
    {
        HKAssembly_BC::Terminate();
        platform::wpad::Reset();
        platform::pad::Reset();
        // Runs after the resets, so that these updates no longer read the test's script.
        for (int i = 0; i < 20; ++i)
        {
            goHIInputMgr.Update(0.0f);  // the devices forget the test's values
        }
    }
};

TEST_F(ApiInputTest, DeviceAndValueNumbersAreCheckedAndEdgesFollowTheFrames)
{
    long code = 0;
    EXPECT_EQ(In().GetInputValue(13, 0, &code), 0.0f);
    EXPECT_EQ(code, EFR_INPUT_BAD_CHANNEL);
    // Number 8 is inside the table and 13 is past its end, yet both give the bad-channel code.
    EXPECT_EQ(In().GetInputValue(8, 0, &code), 0.0f);  // the balance board's slot is empty
    EXPECT_EQ(code, EFR_INPUT_BAD_CHANNEL);
    EXPECT_EQ(In().IsInputPushed(0, 29, &code), 0u);
    EXPECT_EQ(code, EFR_INPUT_BAD_INPUT);
    EXPECT_EQ(In().InputDeviceSetVibration(0, 1, 1.0f), EFR_INPUT_BAD_MOTOR);
    // Starts at 7 so that the 0 expected below must have been written by the entry.
    unsigned long connected = 7;
    EXPECT_EQ(In().IsInputDeviceConnected(8, &connected), EFR_OK);
    EXPECT_EQ(connected, 0u);
    EXPECT_EQ(In().GetConsoleSetting(2, 0, 0, nullptr), 2);
    EXPECT_EQ(In().GetConsoleSetting(3, 0, 0, nullptr), static_cast<long>(0xFFFF0000u));
    EXPECT_EQ(In().ShowKeyboardUI(nullptr, nullptr, nullptr), 7u);
    EXPECT_EQ(In().IsKeyboardUIActive(), 0u);
    EXPECT_EQ(In().IsBalanceBoardPresent(), 0u);
    EXPECT_EQ(In().GetBalanceBoardPressValues(), nullptr);
    EXPECT_EQ(In().GetRingBufferSize(), 16u);

    struct Frame
    {
        unsigned long pushed, just, released;
    };
    // One row for each update. The button is down in the third and fourth rows: the press edge
    // shows only in the third, where the value before was zero, and the release edge only in the
    // fifth.
    const Frame frames[] = {{0, 0, 0}, {0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};
    for (const Frame& f : frames)
    {
        goHIInputMgr.Update(0.016f);
        EXPECT_EQ(In().IsInputPushed(0, 2, &code), f.pushed);
        EXPECT_EQ(code, EFR_OK);
        // A null code is allowed, and the answer is the same without it.
        EXPECT_EQ(In().InputJustBeenPushed(0, 2, nullptr), f.just);
        EXPECT_EQ(In().InputJustBeenReleased(0, 2, nullptr), f.released);
    }
    float* values = nullptr;
    EXPECT_EQ(In().GetInputValues(0, &values), EFR_OK);
    // The entry must hand out the device's own array, so the pointers are compared and not the
    // values.
    EXPECT_EQ(values, goHIInputMgr.GetDevice(0)->GetCurrentValues());
    EXPECT_EQ(In().GetStateWiimote(0), static_cast<unsigned long>(WII_DEVICE_REMOTE));
    EXPECT_GT(In().GetNumSamplesRead(0, nullptr), 0);
    EXPECT_NE(In().GetRingBuffer(0, &code), nullptr);
}

TEST_F(ApiInputTest, WaitingForAPressReturnsThePressOrGivesUp)
{
    long code = 1;
    // The test calls no Update first; the wait plays the three frames itself.
    EXPECT_EQ(In().WaitForInput(0, &code), 2u);  // A, pushed in the script's third frame
    EXPECT_EQ(code, EFR_OK);
    EXPECT_EQ(In().WaitForInput(13, &code), 0u);
    EXPECT_EQ(code, EFR_INPUT_BAD_CHANNEL);
    // Nothing is pressed any more: the wait ends by itself instead of holding the caller for ever.
    for (int i = 0; i < 3; ++i)
    {
        goHIInputMgr.Update(0.016f);
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(In().WaitForInput(0, &code), 0u);
    EXPECT_EQ(code, EFR_FAILURE);
    // Giving up takes at least two seconds of sleeping. The limit is far above that, as a sleep
    // may last longer than asked on a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}
}  // namespace
