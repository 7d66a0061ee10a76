#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/framework/Console/EFCommand.h"
#include "Engine/framework/Console/EFDipSwitchMgr.h"
#include "Engine/framework/Console/EFOsInterfaceMgr.h"
#include "Engine/framework/GameLogic/EFGameLogicMgr.h"
#include "Engine/framework/ParticleEngine/ParticleEngine.h"

TEST(EFCommandLineInterface, TableHoldsTheThirteenCommandsInOrder)
{
    const char* names[] = {"drawjoints",
                           "pause",
                           "step",
                           "switchcolprims",
                           "switchpage",
                           "switchtopic",
                           "setcurgameobj",
                           "getclippingstats",
                           "toggleocm",
                           "switchocmview",
                           "switchocmbitfieldmsb",
                           "switchocmbitfieldlsb",
                           "switchocmbitfieldgroup"};
    EFCommandLineInterface& table = EFCommandLineInterface::mCommandLineInterface;
    ASSERT_EQ(table.GetCommandCount(), 13u);
    std::vector<std::string> none;
    for (uint32_t i = 0; i < 13; ++i)
    {
        EXPECT_STREQ(table.GetCommand(i)->GetName(), names[i]);
        EXPECT_EQ(table.GetCommand(i)->GetHelpText(), nullptr);
    }
    EXPECT_EQ(table.GetCommand(13), nullptr);
    // Without a controller the run commands do nothing.
    EXPECT_EQ(table.GetCommand(1)->Execute(none), 0);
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
        mLog += paused ? "P" : "R";
    }
    void RunOneFrame() override { mLog += "1"; }

    bool mbPaused = false;
    std::string mLog;
};
}  // namespace

TEST(EFCommandLineInterface, PauseTogglesAndStepRunsOneFrame)
{
    RunControlLog run;
    EFCommandLineInterface::SetRunControl(&run);
    EFCommandLineInterface& table = EFCommandLineInterface::mCommandLineInterface;
    std::vector<std::string> none;
    EFCommand* pause = table.GetCommand(1);
    EFCommand* step = table.GetCommand(2);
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
    const uint32_t* record = static_cast<const uint32_t*>(data);
    gDipRecords.push_back(record[0]);
    gDipRecords.push_back(record[1]);
    return 0;
}
}  // namespace

TEST(EFDipSwitchMgr, ANonZeroWordIsBroadcastOnceAndResumesParticles)
{
    EFGameLogicMgr logic;
    EFDipSwitchMgr dips;
    logic.GetNotificationMgr().RegisterNotify(EF_NOTIFY_DIP_SWITCHES, 1, 1, RecordDip, nullptr);
    dips.Update();
    EXPECT_TRUE(gDipRecords.empty());
    EXPECT_EQ(dips.GetDipSwitchState(), 0u);
    particle_engine::ParticleEngine::GetInstance()->SetSuspended(true);
    dips.SetDipSwitchState(0x5);
    dips.Update();
    EXPECT_EQ(gDipRecords, (std::vector<uint32_t>{0, 5}));
    EXPECT_FALSE(particle_engine::ParticleEngine::GetInstance()->IsSuspended());
    EXPECT_EQ(dips.GetDipSwitchState(), 0u);
    dips.Update();
    EXPECT_EQ(gDipRecords.size(), 2u);
}

namespace
{
class FailingOsInterface : public EFOsInterfaceMgr
{
public:
    unsigned long PostInitialize() override { return 0; }
};
}  // namespace

TEST(EFOsInterfaceMgr, InitializeNeedsBothHooks)
{
    {
        EFOsInterfaceMgr base;
        EXPECT_EQ(gpoOsInterfaceMgr, &base);
        EXPECT_TRUE(base.Initialize());
        EXPECT_EQ(base.CreateLogFile(nullptr, EF_ACCESS_WRITE), 0xFFFFFFFFul);
    }
    EXPECT_EQ(gpoOsInterfaceMgr, nullptr);
    FailingOsInterface failing;
    EXPECT_FALSE(failing.Initialize());
}
