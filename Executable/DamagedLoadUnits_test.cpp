// The engine executable started on a starting load unit that is damaged, missing or too large: it ends
// with a message that says what is wrong and a failure status, and never by a signal (as it once did on
// two tables that overlap). Each case runs the program on a disc of its own, bounded in time.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Testing/TempFolder.h"
#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

namespace
{
const char* const kGame = "DAMAGED";

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A disc: the demo disc's settings and build stamp, the settings extended by `extraSettings`.
class Disc
{
public:
    explicit Disc(const std::string& extraSettings = "") : mFolder("disc")
    {
        std::string error;
        for (const char* file : {"ENGINE.INI", "RELTIMESTAMP.INI"})
        {
            std::string text = ReadText(std::string(DEMO_DISC) + "/" + file);
            EXPECT_FALSE(text.empty()) << file;
            if (std::string(file) == "ENGINE.INI")
            {
                text += extraSettings;
            }
            EXPECT_TRUE(lub::WriteFileBytes(mFolder.File(file),
                                            std::vector<uint8_t>(text.begin(), text.end()), &error))
                << error;
        }
    }
    const std::string& Root() const { return mFolder.Path(); }
    std::string File(const std::string& relative) const { return mFolder.File(relative); }

    // Runs the engine on the disc with -g DAMAGED -l loadUnit; the output in *output.
    int Run(const std::string& loadUnit, std::string* output) const
    {
        const std::string out = mFolder.File("out.txt");
        const std::string command = "cd '" + Root() + "' && PLATFORM_POWER_AFTER_FRAMES=5 timeout -k 5 30 '" +
                                    ENGINE_EXECUTABLE + "' -g " + kGame + " -l " + loadUnit + " >'" + out +
                                    "' 2>&1";
        const int status = std::system(command.c_str());
        *output = ReadText(out);
        return status;
    }

private:
    testutil::TempFolder mFolder;
};

void Rewrite(const std::string& path, lub::ImageDamage damage, uint32_t type)
{
    std::vector<uint8_t> image;
    ASSERT_TRUE(lub::ReadFileBytes(path, &image)) << path;
    ASSERT_TRUE(lub::DamageImage(image, damage, type)) << path;
    std::string error;
    ASSERT_TRUE(lub::WriteFileBytes(path, image, &error)) << error;
}

// The program ended by itself (no signal, no time-out) with a failure status.
void ExpectRefused(int status, const std::string& output, const std::string& reason, const char* what)
{
    ASSERT_TRUE(WIFEXITED(status)) << what << ": ended by a signal\n" << output;
    const int code = WEXITSTATUS(status);
    EXPECT_NE(code, 0) << what << "\n" << output;
    EXPECT_LT(code, 124) << what << ": a time-out or a signal (" << code << ")\n" << output;
    EXPECT_NE(output.find(reason), std::string::npos) << what << ": no \"" << reason << "\" in\n" << output;
    EXPECT_NE(output.find("loading the starting load unit DAMAGED\\"), std::string::npos) << what << "\n"
                                                                                          << output;
    EXPECT_EQ(output.find("frames ran"), std::string::npos) << what << "\n" << output;
    EXPECT_EQ(output.find("frame ran"), std::string::npos) << what << "\n" << output;
}
}  // namespace

TEST(DamagedLoadUnits, TheEngineRefusesEachWithAReasonAndNeverCrashes)
{
    struct Case
    {
        const char* loadUnit;
        lub::ImageKind image;  // the image damaged
        lub::ImageDamage damage;
        uint32_t type;
        const char* reason;
    } cases[] = {
        {"OVERTBL", lub::kGeneralImage, lub::ImageDamage::kTablesOverlap, 20, "two item tables that overlap"},
        {"MISALGN", lub::kGeneralImage, lub::ImageDamage::kItemMisaligned, 19, "not a multiple of 4"},
        {"TWICE", lub::kGeneralImage, lub::ImageDamage::kItemNamedTwice, 19, "names one item in two table"},
        {"OVERITM", lub::kGeneralImage, lub::ImageDamage::kItemsOverlap, 19,
         "two items whose records or parts overlap"},
        {"ODDGEN", lub::kGeneralImage, lub::ImageDamage::kSizeNotWordMultiple, 0,
         "the language image behind it would lie misaligned"},
        {"DAMLANG", lub::kLanguageImage, lub::ImageDamage::kItemMisaligned, 21,
         "\"DAMAGED\\DAMLANG\\DAMLANG_EN.WII\": load-unit image has an item offset that is not"},
        {"DAMLOGC", lub::kLogicCodeImage, lub::ImageDamage::kItemMisaligned, 21,
         "\"DAMAGED\\DAMLOGC\\DAMLOGC.WIL\": load-unit image has an item offset that is not"},
    };
    for (const Case& c : cases)
    {
        Disc disc;
        lub::GameBuilder game(kGame);
        lub::LoadUnitBuilder& lu = game.AddLoadUnit(c.loadUnit, 1);
        lu.AddSoundRefCounter(c.loadUnit);
        // A second counter; for the tables, a null entry behind it, which relocation turns into the word
        // that would be read as a copy from the language image.
        if (c.damage == lub::ImageDamage::kTablesOverlap)
        {
            lu.AddEntry(UIDTYPE_SOUND_REF_COUNTER, "none", lip::kStoredNull);
        }
        else
        {
            lu.AddItem(UIDTYPE_SOUND_REF_COUNTER, "second", 56);
        }
        lu.AddItem(20, "raw", 64);
        lu.AddItem(21, "partner", 64,
                   c.image == lub::kLogicCodeImage ? lub::kLogicCodeImage : lub::kLanguageImage);
        std::string error;
        ASSERT_TRUE(game.WriteGame(disc.Root(), &error)) << error;
        const std::string folder = disc.File(std::string(kGame) + "/" + c.loadUnit + "/" + c.loadUnit);
        Rewrite(folder + (c.image == lub::kLanguageImage    ? "_EN.WII"
                          : c.image == lub::kLogicCodeImage ? ".WIL"
                                                            : ".WII"),
                c.damage, c.type);
        std::string output;
        const int status = disc.Run(c.loadUnit, &output);
        ExpectRefused(status, output, c.reason, c.loadUnit);
    }
}

TEST(DamagedLoadUnits, AMissingUnlistedOrOversizedStartingLoadUnitSaysWhich)
{
    {
        // Not on the disc of a game that exists, and no sizes table at all.
        Disc disc;
        std::string output;
        ExpectRefused(disc.Run("NOSUCH", &output), output, "\"lusizes.tbl\" is missing from the disc folder",
                      "no table");
        lub::GameBuilder game(kGame);
        game.AddLoadUnit("OTHER", 1).AddSoundRefCounter("OTHER");
        std::string error;
        ASSERT_TRUE(game.WriteGame(disc.Root(), &error)) << error;
        ExpectRefused(
            disc.Run("NOSUCH", &output), output,
            "the file is missing (so is \"DAMAGED\\NOSUCH\\NOSUCH.Wcp\") and \"lusizes.tbl\" does not "
            "list it",
            "missing");
    }
    {
        Disc disc;
        lub::GameBuilder game(kGame);
        game.AddLoadUnit("LISTLESS", 1).AddSoundRefCounter("LISTLESS");
        std::string error;
        ASSERT_TRUE(game.WriteGame(disc.Root(), &error)) << error;
        ASSERT_EQ(0, std::remove(disc.File("lusizes.tbl").c_str()));
        ASSERT_TRUE(lub::WriteFileBytes(disc.File("lusizes.tbl"), {'#', '\n'}, &error)) << error;
        std::string output;
        ExpectRefused(disc.Run("LISTLESS", &output), output, "the file is absent from \"lusizes.tbl\"",
                      "unlisted");
    }
    {
        // A load memory smaller than the image (as the 32 MiB benchmark game is larger than the default).
        Disc disc("LoadMemorySize = 512\n");
        lub::GameBuilder game(kGame);
        game.AddLoadUnit("LARGE", 1).AddSoundRefCounter("LARGE");
        std::string error;
        ASSERT_TRUE(game.WriteGame(disc.Root(), &error)) << error;
        std::string output;
        ExpectRefused(disc.Run("LARGE", &output), output,
                      "load unit DAMAGED\\LARGE does not fit: it asks for 1024 bytes of main memory "
                      "(\"lusizes.tbl\" lists \"DAMAGED\\LARGE\\LARGE.WII\" with 1024",
                      "oversized");
        EXPECT_NE(output.find("the root slot has 512 left (ENGINE.INI's \"LoadMemorySize\" sets it)"),
                  std::string::npos)
            << output;
    }
}

// The demo's logic module with a damaged header: uninitialised data larger than the heap is refused
// with the sizes, where it once ran the heap out and ended the engine.
TEST(DamagedLoadUnits, ALogicModuleAskingForMoreThanTheHeapIsRefused)
{
    testutil::TempFolder folder("demo");
    std::filesystem::copy(DEMO_DISC, folder.Path(), std::filesystem::copy_options::recursive);
    std::filesystem::remove_all(folder.File("NAND"));
    const std::string module = folder.File("DEMO/START/START.REL");
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(lub::ReadFileBytes(module, &bytes));
    const uint32_t bss = 100u << 20;  // the header's uninitialised size
    ASSERT_GT(bytes.size(), 36u);
    std::memcpy(&bytes[32], &bss, sizeof(bss));
    std::string error;
    ASSERT_TRUE(lub::WriteFileBytes(module, bytes, &error)) << error;
    const std::string command = "cd '" + folder.Path() + "' && PLATFORM_POWER_AFTER_FRAMES=5 timeout -k 5 30 '" +
                                ENGINE_EXECUTABLE + "' >out.txt 2>&1";
    const int status = std::system(command.c_str());
    const std::string output = ReadText(folder.File("out.txt"));
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 1) << output;
    EXPECT_NE(output.find("START.REL\": logic module asks for too much memory: "), std::string::npos) << output;
    EXPECT_NE(output.find("104857600 bytes of uninitialised data"), std::string::npos) << output;
}
