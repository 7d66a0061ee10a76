/*
 * Checks what the base services answer, how generated services take their place, which argument
 * list a reboot hands on, and how logic's function table reaches the same services. Reboots inside
 * the test process go to an exec handler that records its arguments. The last test restarts for
 * real: a forked child reboots, and the program that starts again writes a report file named by an
 * environment variable, from a static initialiser that ends the process before any test runs.
 */
#include "Engine/framework/HardwareLayer/EFHardwareAbstractionLayer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Engine/Libraries/H/Kernel/SERVICES/WII/HKRebootServiceWII.h"
#include "Engine/framework/LogicApi/EFApiTables.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Libraries/Base/Stream/CommandLineParser.h"
#include "Platform/OS/OSExec.h"
#include "Testing/TempFolder.h"

namespace
{
// The layer is shared by the whole process, so it is destroyed on both sides of each test: none
// starts with services left by another.
class HardwareLayerTest : public ::testing::Test
{
protected:
    void SetUp() override { EFHardwareAbstractionLayer::DestroyHardwareLayer(); }
    void TearDown() override { EFHardwareAbstractionLayer::DestroyHardwareLayer(); }
};

std::vector<std::string> gExecArguments;
std::string gExecPath;
// Stands in for the start of a program. The null-terminated list is copied into strings, so the
// checks do not depend on the caller's array after the call.
void RecordExec(const char* path, const char* const* arguments)
{
    gExecPath = path != nullptr ? path : "";
    gExecArguments.clear();
    for (const char* const* a = arguments; *a != nullptr; ++a)
    {
        gExecArguments.push_back(*a);
    }
}
}  // namespace

TEST_F(HardwareLayerTest, ServicesAreCreatedOnFirstUseAsNullServices)
{
    EXPECT_FALSE(EFHardwareAbstractionLayer::Exists());
    EFHardwareAbstractionLayer* layer = EFHardwareAbstractionLayer::GetHardwareLayer();
    ASSERT_TRUE(EFHardwareAbstractionLayer::Exists());
    layer->Heartbeat();  // no datagram service yet: none is made
    HKDatagramservice* d = layer->GetDatagramservice();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(layer->GetDatagramservice(), d);
    // The output variables start with values other than the expected ones (7, 5, "abc", 3.0),
    // which shows that the base service really writes them.
    int socket = 7;
    EXPECT_EQ(d->CreateSocket(0, 0, socket), 1);
    EXPECT_EQ(socket, -1);
    int size = 5;
    char sender[4] = "abc";
    EXPECT_EQ(d->ReadData(0, nullptr, size, sender, 4), 1);
    EXPECT_EQ(size, 0);
    EXPECT_STREQ(sender, "");
    float seconds = 3.0f;
    EXPECT_EQ(d->GetPhysicalTime(seconds), 1);
    EXPECT_EQ(seconds, 0.0f);

    HKLoadSaveService* ls = layer->GetLoadSaveService();
    EXPECT_EQ(ls->SetSaveData("x", 1), 2);
    EXPECT_EQ(ls->SetSaveTitles("a", "b", "c"), 2);
    EXPECT_EQ(ls->GetLoadSaveResult(), 3);
    EXPECT_EQ(ls->StartSingleCallLoadSave(kLoadSaveTypeNone), 2);
    // Four nines add up to 36, so the sum below holds when the call leaves all of them alone.
    unsigned long a = 9, b = 9, c = 9, e = 9;
    EXPECT_EQ(ls->GetLoadSaveFreeMemResult(&a, &b, &c, &e), 0);
    EXPECT_EQ(a + b + c + e, 36u) << "nothing written";

    HKKeyboardService* k = layer->GetKeyboardService();
    unsigned short text[3] = {'a', 'b', 0};
    EXPECT_EQ(k->GetKeyboardResult(text, 3), 0);
    EXPECT_EQ(text[0], 0);
    EXPECT_EQ(k->IsKeyboardShown(), 2);
    EXPECT_EQ(layer->GetMessageService()->IsMessageDisplayed(), 0);

    int first = 0;
    EXPECT_EQ(layer->GetRebootService()->IsFirstBoot(first), 1);
    EXPECT_EQ(first, 1);
    EFHardwareAbstractionLayer::DestroyHardwareLayer();
    EXPECT_FALSE(EFHardwareAbstractionLayer::Exists());
}

TEST_F(HardwareLayerTest, GeneratedServicesReplaceTheStoredOnes)
{
    EFHardwareAbstractionLayer* layer = EFHardwareAbstractionLayer::GetHardwareLayer();
    HKMessageService* before = layer->GetMessageService();
    EXPECT_EQ(layer->GenerateMessageService("EN"), 1);
    EXPECT_NE(layer->GetMessageService(), nullptr);
    EXPECT_EQ(layer->GenerateLoadSaveService("EN", "RXXE"), 2);
    EXPECT_EQ(layer->GenerateKeyboardService("FR"), 1);
    layer->GenerateDatagramservice("product");
    layer->Heartbeat();
    (void)before;
    // The restart service of this console.
    EXPECT_EQ(layer->GenerateRebootService(false), 0);
    // Before each query first holds the opposite of the expected answer: 1 before the service made
    // with false, 0 before the one made with true.
    int first = 1;
    unsigned long size = 5;
    EXPECT_EQ(layer->GetRebootService()->IsFirstBoot(first), 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(layer->GetRebootService()->GetStableMemorySize(size), 0);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(layer->GenerateRebootService(true), 0);
    EXPECT_EQ(layer->GetRebootService()->IsFirstBoot(first), 0);
    EXPECT_EQ(first, 1);
    // The layer itself stays, so the next getter fills the empty slot with a base service. The
    // return value tells the two apart: 0 from the generated service, 1 from the base one.
    layer->DestroyServices();
    EXPECT_EQ(layer->GetRebootService()->IsFirstBoot(first), 1) << "a null service again";
}

TEST_F(HardwareLayerTest, RebootHandsOverTheRestartArgumentAndAtMostFourteenMore)
{
    platform::os::ExecHandler old = platform::os::SetExecHandler(RecordExec);
    HKRebootServiceWII service;
    std::vector<std::string> texts;
    std::vector<const char*> twenty;
    for (int i = 0; i < 20; ++i)
    {
        texts.push_back("a" + std::to_string(i));
    }
    // The pointers are taken in a second loop, once texts has stopped growing: a reallocation
    // moves the strings and would leave earlier c_str results dangling.
    for (const std::string& t : texts)
    {
        twenty.push_back(t.c_str());
    }
    twenty.push_back(nullptr);
    const char* two[] = {"x", "y", nullptr};
    // No list gives "-R" alone, two arguments give 1 + 2 = 3, and twenty are cut to 1 + 14 = 15,
    // so "a13" is the last one handed on.
    struct Case
    {
        const char** arguments;
        size_t count;  // "-R" included
    } cases[] = {{nullptr, 1}, {two, 3}, {twenty.data(), 15}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(service.Reboot("/MAIN.DOL", c.arguments), 0) << "the handler returns, so the start failed";
        EXPECT_EQ(gExecPath, "/MAIN.DOL");
        ASSERT_EQ(gExecArguments.size(), c.count);
        EXPECT_EQ(gExecArguments[0], "-R");
        // "-R" takes place 0, so argument i - 1 is found at place i. With the null list the count
        // is 1 and the loop never touches the pointer.
        for (size_t i = 1; i < c.count; ++i)
        {
            EXPECT_EQ(gExecArguments[i], c.arguments[i - 1]);
        }
    }
    platform::os::SetExecHandler(old);
}

TEST_F(HardwareLayerTest, LogicReachesTheServicesThroughItsTable)
{
    InitAPI(gApiExtra, sizeof(gApiExtra), reinterpret_cast<EFApiSlot>(ApiExtraNotInit));
    InitExtraServiceEntries();
    // The table is a flat array of slots, and each struct is laid over it from its first slot, so
    // the order of the struct's members has to match the order of the slots.
    const ApiExtraDialogs_& d = *reinterpret_cast<const ApiExtraDialogs_*>(&gApiExtra[kApiExtraDialogSlot]);
    const ApiExtraReboot_& r = *reinterpret_cast<const ApiExtraReboot_*>(&gApiExtra[kApiExtraRebootSlot]);
    std::string longText(3000, 'x');
    EXPECT_EQ(d.ShowMessageDialogString(nullptr, "%s", longText.c_str()), 1) << "nothing is shown";
    EXPECT_EQ(d.ShowMessageDialogText(nullptr, 0x12345678u), 0);
    EXPECT_EQ(d.ShowMessageDialogID(nullptr, 3), 1);
    EXPECT_EQ(d.IsMessageDialogShowing(), 0);
    EXPECT_EQ(d.MessageDialogReturn(), 0);
    d.AbortMessageDialog();
    unsigned short first[4] = {'h', 'i', 0, 0};
    EXPECT_EQ(d.StartKeyboardUtility(0, first, nullptr), 0);
    EXPECT_EQ(d.IsKeyboardUtilityActive(), 0);
    unsigned short result[8] = {'z', 'z', 0};
    EXPECT_EQ(d.GetKeyboardResult(result, 8), 0);
    EXPECT_EQ(result[0], 0);

    // The answers below come from the service generated here, which shows that the table's
    // functions use the layer's current service.
    EFHardwareAbstractionLayer::GetHardwareLayer()->GenerateRebootService(false);
    EXPECT_EQ(r.IsFirstBoot(), 0);
    EXPECT_EQ(r.GetStableMemorySize(), 0u);
    char buffer[4] = {1, 2, 3, 4};
    EXPECT_EQ(r.CopyToStableMemory(buffer, 4), 0);
    EXPECT_EQ(r.CopyFromStableMemory(buffer, 4), 0);
    EXPECT_EQ(buffer[0], 1) << "nothing copied: there is no stable memory";
    // The recording handler must be in place before the table's reboot calls, or they would try to
    // replace the test process.
    platform::os::ExecHandler old = platform::os::SetExecHandler(RecordExec);
    const char* params[] = {"-gDEMO", nullptr};
    EXPECT_EQ(r.RebootWithParams("/MAIN.DOL", params), 0);
    EXPECT_EQ(gExecArguments, (std::vector<std::string>{"-R", "-gDEMO"}));
    EXPECT_EQ(r.Reboot("/MAIN.DOL"), 0);
    EXPECT_EQ(gExecArguments, (std::vector<std::string>{"-R"}));
    platform::os::SetExecHandler(old);
    // The table has to work without the old layer: the next call gets the answer of a base
    // service, and TearDown clears away what it created.
    EFHardwareAbstractionLayer::DestroyHardwareLayer();
    EXPECT_EQ(r.IsFirstBoot(), 1) << "a base service after the layer is gone: first boot";
}

// The restarted process (started by RestartedProgramIsNotOnItsFirstBoot): before any test runs, it reads
// its command line as the engine does, writes what the restart service tells it and ends.
namespace
{
const char kRebootReport[] = "ENGINE_TEST_REBOOT_REPORT";

// Runs at the start of every process of this test program and returns at once unless the variable
// is set, so ordinary runs go on to the tests.
void ReportBootAndExit()
{
    const char* report = std::getenv(kRebootReport);
    if (report == nullptr)
    {
        return;
    }
    // A static initialiser is not given argv, so the words come from Linux's /proc, where each one
    // ends with a zero byte.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> words;
    // For "prog", "-R" and "-gDEMO" the words start at 0, 5 and 8. The last zero byte is at 14, so
    // at becomes 15, the size, and the loop ends.
    for (size_t at = 0; at < all.size();)
    {
        size_t end = all.find('\0', at);
        words.push_back(all.substr(at, end - at));
        at = end + 1;
    }
    std::vector<char*> argv;
    // The parser wants writable char pointers. They are taken after words is complete, since a
    // growing vector would move the strings.
    for (std::string& w : words)
    {
        argv.push_back(&w[0]);
    }
    kyv::CommandLineParser parser;
    parser.AddOption("R", "Restarted", "", nullptr, false);
    parser.ParseCommandLine(static_cast<unsigned long>(argv.size()), argv.data(), true);
    const kyv::CommandLineOption* r = parser.GetOption("R");
    // The argument means first boot, hence the negation: with -R given it is false, without it
    // true.
    EFHardwareAbstractionLayer::GetHardwareLayer()->GenerateRebootService(!(r != nullptr && r->IsGiven()));
    int first = -1;
    unsigned long size = 99;
    EFHardwareAbstractionLayer::GetHardwareLayer()->GetRebootService()->IsFirstBoot(first);
    EFHardwareAbstractionLayer::GetHardwareLayer()->GetRebootService()->GetStableMemorySize(size);
    const char* path = std::getenv("PLATFORM_EXEC_PATH");
    // Writes three words, "0 0 /MAIN.DOL" in the expected case. The "-" keeps the third word
    // present when the path variable is not set.
    std::ofstream(report) << first << " " << size << " " << (path != nullptr ? path : "-");
    EFHardwareAbstractionLayer::DestroyHardwareLayer();
    // _Exit skips static destructors and exit handlers. The report is already on file, because the
    // temporary stream was closed at the end of its statement.
    std::_Exit(0);
}
// Initialising this constant is what makes the call before main. The comma expression drops the
// void result and yields true.
const bool gReported = (ReportBootAndExit(), true);
}  // namespace

TEST_F(HardwareLayerTest, RestartedProgramIsNotOnItsFirstBoot)
{
    testutil::TempFolder folder("reboot");
    const std::string report = folder.File("boot.txt");
    // The restart replaces the process that asks for it, so a child does it and the test stays
    // alive to check the result.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        (void)gReported;
        ::setenv(kRebootReport, report.c_str(), 1);
        EFHardwareAbstractionLayer::GetHardwareLayer()->GenerateRebootService(true);
        const char* params[] = {"-gDEMO", nullptr};
        // Returns just when the restart failed. The child then leaves with 3 through _exit,
        // without running the test framework's own shutdown a second time.
        EFHardwareAbstractionLayer::GetHardwareLayer()->GetRebootService()->Reboot("/MAIN.DOL", params);
        ::_exit(3);  // the restart failed
    }
    int status = 0;
    // The status covers the restart as well: 3 when Reboot came back, 0 when the restarted program
    // wrote its report and ended.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    std::ifstream in(report);
    // If the report cannot be opened, the reads leave -1, 99 and an empty path in place, and the
    // checks below fail.
    int first = -1;
    unsigned long size = 99;
    std::string path;
    in >> first >> size >> path;
    EXPECT_EQ(first, 0) << "started again with -R";
    EXPECT_EQ(size, 0u) << "this console keeps no stable memory across the restart";
    EXPECT_EQ(path, "/MAIN.DOL");
}
