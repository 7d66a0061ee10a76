#include "Testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

TEST(TempFolder, EmptyWhileItLivesAndGoneWithEverythingInIt)
{
    std::string path;
    {
        testutil::TempFolder folder("case");
        path = folder.Path();
        ASSERT_TRUE(fs::is_directory(path));
        EXPECT_TRUE(fs::is_empty(path));
        EXPECT_EQ(path.rfind(testutil::TempFolder::ProcessFolder() + "/case", 0), 0u) << path;
        EXPECT_EQ(folder.File("a.txt"), path + "/a.txt");
        fs::create_directories(path + "/deep/er");
        std::ofstream(path + "/deep/er/file.bin") << "bytes";
        std::ofstream(folder.File("a.txt")) << "text";
        testutil::TempFolder other("case");
        EXPECT_NE(other.Path(), path);
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::is_directory(testutil::TempFolder::ProcessFolder()));
}

// What a dying child makes lies below its parent's process folder, whichever way the child was started,
// so the parent's end removes it.
TEST(TempFolderDeathTest, ADyingChildMakesItsFoldersBelowItsParents)
{
    std::string expected = "made ";
    for (char c : testutil::TempFolder::ProcessFolder())
    {
        if (!std::isalnum(c) && c != '/' && c != '_' && c != '-')
        {
            expected += '\\';  // taken as it stands by the death test's pattern
        }
        expected += c;
    }
    expected += "/";
    EXPECT_DEATH(
        {
            testutil::TempFolder folder;
            std::fprintf(stderr, "made %s\n", folder.Path().c_str());
            std::abort();
        },
        expected);
}
