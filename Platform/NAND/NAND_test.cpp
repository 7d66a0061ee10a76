/*
 * Checks the folder-backed NAND library by calling its C functions and then looking at the host
 * files they leave behind. The fixture resets the library and points it at its own temporary
 * folder, so the tests share neither open files nor pending completions. Asynchronous results
 * reach the tests through a callback that fills two file-level variables once Poll runs. The tests
 * cover path refusal, completion timing, storage at close, and injected faults with a nearly full
 * memory.
 */
#include "Platform/NAND/NAND.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Testing/TempFolder.h"

namespace
{
// The constructor body runs once mFolder exists, and the destructor body runs before mFolder is
// destroyed, so the library lets go of its open files while the folder is still there.
class NandTest : public ::testing::Test
{
protected:
    NandTest() : mFolder("nand")
    {
        platform::nand::Reset();
        platform::nand::SetRootFolder(mFolder.Path());
    }
    ~NandTest() override { platform::nand::Reset(); }

    // Reads the host file directly, so it shows what is stored and not the copy an open file holds
    // in memory. The path must be absolute, as it is simply appended to the folder. A missing file
    // also reads as an empty text.
    std::string Read(const std::string& nandPath)
    {
        std::ifstream in(mFolder.Path() + nandPath, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    testutil::TempFolder mFolder;
};

int gCompletions = 0;
// Starts at 1, which is none of the result codes, so a callback that never ran can't pass for
// NAND_RESULT_OK.
int32_t gLastResult = 1;
void OnDone(int32_t result, NANDCommandBlock*)
{
    ++gCompletions;
    gLastResult = result;
}
}  // namespace

TEST_F(NandTest, PathsOutsideTheSaveFolderAreRefused)
{
    struct Case
    {
        const char* path;
        int32_t result;
    } cases[] = {
        {"/title/data/save.dat", NAND_RESULT_OK},
        {"save2.dat", NAND_RESULT_OK},  // relative to the home directory
        {"/tmp/x", NAND_RESULT_OK},
        {"../x", NAND_RESULT_INVALID},
        {"/title/../x", NAND_RESULT_INVALID},
        {"/title//x", NAND_RESULT_INVALID},
        {"/title/data/./x", NAND_RESULT_INVALID},
        {"/tmp/a b", NAND_RESULT_INVALID},
        {"/tmp/x\\y", NAND_RESULT_INVALID},
        {"/tmp/abcdefghijklm", NAND_RESULT_INVALID},  // a component of 13 characters
        {"/nowhere/x", NAND_RESULT_NOEXISTS},
        {"", NAND_RESULT_INVALID},
        {nullptr, NAND_RESULT_INVALID},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(NANDCreate(c.path, 0x37, 0), c.result) << (c.path != nullptr ? c.path : "null");
    }
    // The first case above already created this file, so the same path now answers differently.
    EXPECT_EQ(NANDCreate("/title/data/save.dat", 0x37, 0), NAND_RESULT_EXISTS);
    EXPECT_TRUE(std::filesystem::is_regular_file(mFolder.Path() + "/title/data/save2.dat"));
    // Grows by 9 characters from 4: six rounds give 58, the seventh gives 67 and ends the loop.
    // Each component stays within 12 characters, so only the total length can make the path
    // invalid.
    std::string longPath = "/tmp";
    while (longPath.size() < 64)
    {
        longPath += "/abcdefgh";
    }
    EXPECT_EQ(NANDCreate(longPath.c_str(), 0x37, 0), NAND_RESULT_INVALID);
}

TEST_F(NandTest, CompletionsComeAtTheNextPollNeverInsideTheCall)
{
    gCompletions = 0;
    NANDCommandBlock block = {};
    ASSERT_EQ(NANDCreateAsync("a.dat", 0x37, 0, OnDone, &block), NAND_RESULT_OK);
    EXPECT_EQ(gCompletions, 0);
    EXPECT_TRUE(platform::nand::HasPendingCompletions());
    platform::nand::Poll();
    EXPECT_EQ(gCompletions, 1);
    EXPECT_EQ(gLastResult, NAND_RESULT_OK);
    // The name is taken by now, yet the call itself still answers OK; the failure arrives only
    // through the callback.
    ASSERT_EQ(NANDCreateAsync("a.dat", 0x37, 0, OnDone, &block), NAND_RESULT_OK);
    platform::nand::Poll();
    EXPECT_EQ(gLastResult, NAND_RESULT_EXISTS);
}

TEST_F(NandTest, AWrittenFileIsStoredWholeAtItsClose)
{
    ASSERT_EQ(NANDCreate("s.dat", 0x37, 0), NAND_RESULT_OK);
    NANDFileInfo f;
    ASSERT_EQ(NANDOpen("s.dat", &f, NAND_ACCESS_RW), NAND_RESULT_OK);
    ASSERT_EQ(NANDWrite(&f, "old", 3), 3);
    ASSERT_EQ(NANDClose(&f), NAND_RESULT_OK);
    EXPECT_EQ(Read("/title/data/s.dat"), "old");
    // Written but never closed (the power went): the old file stays.
    ASSERT_EQ(NANDOpen("s.dat", &f, NAND_ACCESS_RW), NAND_RESULT_OK);
    ASSERT_EQ(NANDWrite(&f, "newer", 5), 5);
    // The second write changed only the copy in memory, so the host file must still hold the first
    // text until the close.
    EXPECT_EQ(Read("/title/data/s.dat"), "old");
    ASSERT_EQ(NANDClose(&f), NAND_RESULT_OK);
    EXPECT_EQ(Read("/title/data/s.dat"), "newer");
    for (const auto& entry : std::filesystem::directory_iterator(mFolder.Path() + "/title/data"))
    {
        EXPECT_EQ(entry.path().filename().string().find(".tmp~"), std::string::npos) << "a temporary file stayed";
    }
    // A safe rewrite through /tmp, then moved home.
    ASSERT_EQ(NANDCreate("/tmp/b.bin", 0x37, 0), NAND_RESULT_OK);
    ASSERT_EQ(NANDSimpleSafeOpen("/tmp/b.bin", &f, NAND_ACCESS_WRITE, nullptr, 0), NAND_RESULT_OK);
    ASSERT_EQ(NANDWrite(&f, "banner", 6), 6);
    ASSERT_EQ(NANDSimpleSafeClose(&f), NAND_RESULT_OK);
    ASSERT_EQ(NANDMove("/tmp/b.bin", "/title/data"), NAND_RESULT_OK);
    EXPECT_EQ(Read("/title/data/b.bin"), "banner");
    EXPECT_FALSE(std::filesystem::exists(mFolder.Path() + "/tmp/b.bin"));
}

TEST_F(NandTest, FaultsAndFullMemory)
{
    ASSERT_EQ(NANDCreate("f.dat", 0x37, 0), NAND_RESULT_OK);
    platform::nand::QueueResults({NAND_RESULT_BUSY});
    // The queued result serves this one call, which must fail without deleting anything.
    EXPECT_EQ(NANDDelete("f.dat"), NAND_RESULT_BUSY);
    EXPECT_TRUE(std::filesystem::exists(mFolder.Path() + "/title/data/f.dat")) << "a fault does no work";
    platform::nand::SetForcedResult(NAND_RESULT_CORRUPT);
    NANDFileInfo f;
    EXPECT_EQ(NANDOpen("f.dat", &f, NAND_ACCESS_READ), NAND_RESULT_CORRUPT);
    platform::nand::SetForcedResult(0);
    // Full: writes past the free space and checks for more blocks or nodes than are free.
    platform::nand::SetFreeSpace(100, 1);
    ASSERT_EQ(NANDOpen("f.dat", &f, NAND_ACCESS_RW), NAND_RESULT_OK);
    // One byte more than the 100 that are free.
    EXPECT_EQ(NANDWrite(&f, std::string(101, 'x').data(), 101), NAND_RESULT_MAXBLOCKS);
    EXPECT_EQ(NANDClose(&f), NAND_RESULT_OK);
    uint32_t answer = 0;
    EXPECT_EQ(NANDCheck(1, 2, &answer), NAND_RESULT_OK);
    // One block is 16384 bytes against 100 free, and two nodes are asked for against one, so both
    // home bits are set: 0x01 | 0x02 = 3. The call itself still succeeds.
    EXPECT_EQ(answer, static_cast<uint32_t>(NAND_CHECK_HOME_NOSPACE | NAND_CHECK_HOME_NOINODE));
    // The refused write must leave nothing for the close to store.
    EXPECT_EQ(Read("/title/data/f.dat"), "");
}
