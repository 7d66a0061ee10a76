/*
 * Tests the console side of the framework: the command table, the run commands, the dip switch
 * broadcast and the start-up of the OS interface. The commands are reached through the one static
 * table, and the run control is static too, so a test that sets it must clear it again. Callbacks
 * and a logging run control record what happened, and the tests compare those records.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Engine/framework/Console/EFCommand.h"
#include "Engine/framework/Console/EFDipSwitchMgr.h"
#include "Engine/framework/Console/EFOsInterfaceMgr.h"
#include "Engine/framework/GameLogic/EFGameLogicMgr.h"
#include "Engine/framework/ParticleEngine/ParticleEngine.h"

namespace
{
// The command of that name, null when the table has none.
EFCommand* FindCommand(const char* name)
{
    EFCommandLineInterface& table = EFCommandLineInterface::mCommandLineInterface;
    for (uint32_t i = 0; i < table.GetCommandCount(); ++i)
    {
        if (std::strcmp(table.GetCommand(i)->GetName(), name) == 0)
        {
            return table.GetCommand(i);
        }
    }
    return nullptr;
}
}  // namespace

// What a debug front end lists: distinct lower-case names, no help text in this build; the run commands
// do nothing without a controller.
TEST(EFCommandLineInterface, CommandsHaveDistinctLowerCaseNames)
{
    EFCommandLineInterface& table = EFCommandLineInterface::mCommandLineInterface;
    const uint32_t count = table.GetCommandCount();
    ASSERT_GT(count, 0u);
    // The unary plus makes a temporary value; the macro takes its arguments by reference, which
    // would otherwise need an out-of-class definition of the constant.
    ASSERT_LE(count, +EFCommandLineInterface::kMaxCommands);
    std::set<std::string> names;
    for (uint32_t i = 0; i < count; ++i)
    {
        const EFCommand* command = table.GetCommand(i);
        ASSERT_NE(command, nullptr) << i;
        const std::string name = command->GetName();
        EXPECT_FALSE(name.empty()) << i;
        EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << name;
        // The insertion reports false for a name already in the set, which is how a duplicate
        // shows.
        EXPECT_TRUE(names.insert(name).second) << name;
        EXPECT_EQ(command->GetHelpText(), nullptr) << name;
    }
    // The index one past the last command must give null rather than an unused slot.
    EXPECT_EQ(table.GetCommand(count), nullptr);
    std::vector<std::string> none;
    for (const char* run : {"pause", "step"})
    {
        EFCommand* command = FindCommand(run);
        ASSERT_NE(command, nullptr) << run;
        EXPECT_EQ(command->Execute(none), 0) << run;
    }
}

namespace
{
// Records what the run commands ask for.
class RunControlLog : public EFRunControl
{
public:
    bool IsPaused() const override { return mbPaused; }
    void SetPaused(bool paused) override
    {
        mbPaused = paused;
        // One letter per request, P for pause and R for resume, so the log also shows their order
        // relative to the frames, each logged as 1.
        mLog += paused ? "P" : "R";
    }
    void RunOneFrame() override { mLog += "1"; }

    bool mbPaused = false;
    std::string mLog;
};
}  // namespace

TEST(EFCommandLineInterface, PauseTogglesAndStepRunsOneFrame)
{
    EFCommand* pause = FindCommand("pause");
    EFCommand* step = FindCommand("step");
    ASSERT_NE(pause, nullptr);
    ASSERT_NE(step, nullptr);
    RunControlLog run;
    // The assertions that can end the test come before this line, so none of them can leave the
    // static pointer aimed at a dead local.
    EFCommandLineInterface::SetRunControl(&run);
    std::vector<std::string> none;
    // Traced through the log: step adds 1, pause adds P, step while paused adds 1, and the second
    // pause adds R and then 1, which gives 1P1R1.
    EXPECT_EQ(step->Execute(none), 0);
    EXPECT_EQ(pause->Execute(none), 0);
    EXPECT_EQ(step->Execute(none), 0);
    EXPECT_EQ(pause->Execute(none), 0);  // resumes and runs a frame at once
    EFCommandLineInterface::SetRunControl(nullptr);
    EXPECT_EQ(run.mLog, "1P1R1");
    EXPECT_FALSE(run.mbPaused);
}

namespace
{
std::vector<uint32_t> gDipRecords;
long RecordDip(const EFLogicCallbackData*, void* data)
{
    // The data is read as two words, and both are kept, so one broadcast adds two entries.
    const uint32_t* record = static_cast<const uint32_t*>(data);
    gDipRecords.push_back(record[0]);
    gDipRecords.push_back(record[1]);
    return 0;
}
}  // namespace

TEST(EFDipSwitchMgr, ANonZeroWordIsBroadcastOnceAndResumesParticles)
{
    gDipRecords.clear();
    EFGameLogicMgr logic;
    EFDipSwitchMgr dips;
    logic.GetNotificationMgr().RegisterNotify(EF_NOTIFY_DIP_SWITCHES, 1, 1, RecordDip, nullptr);
    // With the word still zero, an update must send nothing.
    dips.Update();
    EXPECT_TRUE(gDipRecords.empty());
    EXPECT_EQ(dips.GetDipSwitchState(), 0u);
    // Suspended beforehand, so that the check after the update shows the broadcast lifting it.
    particle_engine::ParticleEngine::GetInstance()->SetSuspended(true);
    dips.SetDipSwitchState(0x5);
    dips.Update();
    EXPECT_EQ(gDipRecords, (std::vector<uint32_t>{0, 5}));
    EXPECT_FALSE(particle_engine::ParticleEngine::GetInstance()->IsSuspended());
    // The update has cleared the word, so the next one sends nothing and the record stays at two
    // entries.
    EXPECT_EQ(dips.GetDipSwitchState(), 0u);
    dips.Update();
    EXPECT_EQ(gDipRecords.size(), 2u);
}

namespace
{
class FailingOsInterface : public EFOsInterfaceMgr
{
public:
    // A hook that returns 0 is enough to make Initialize fail.
    unsigned long PostInitialize() override { return 0; }
};
}  // namespace

TEST(EFOsInterfaceMgr, InitializeNeedsBothHooks)
{
    {
        // The inner scope ends the object's life before the global pointer is checked:
        // construction sets it and destruction resets it to null.
        EFOsInterfaceMgr base;
        EXPECT_EQ(gpoOsInterfaceMgr, &base);
        EXPECT_TRUE(base.Initialize());
        EXPECT_EQ(base.CreateLogFile(nullptr, EF_ACCESS_WRITE), 0xFFFFFFFFul);
    }
    EXPECT_EQ(gpoOsInterfaceMgr, nullptr);
    FailingOsInterface failing;
    EXPECT_FALSE(failing.Initialize());
}
