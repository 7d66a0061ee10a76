#include "Executable/EngineStartup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/framework/Controller/EFEngineController.h"
#include "Libraries/Base/Stream/DTIniFile.h"
#include "Platform/SC/SC.h"

namespace
{
// A settings store filled from key/value pairs, as the reader would fill it (case folded).
void Fill(DTIniFile& store, const std::vector<std::pair<std::string, std::string>>& entries)
{
    for (const auto& e : entries)
    {
        std::string key = e.first;
        std::string value = e.second;
        DTIniFile::UpperCaseString(&key[0]);
        DTIniFile::UpperCaseString(&value[0]);
        store.SetNode(&key[0], &value[0]);
    }
}

struct ConsoleGuard
{
    ~ConsoleGuard()
    {
        platform::sc::ResetSettings();
        EFEngineController::SetConsoleLanguage("");
    }
};

std::string Language(const std::vector<std::pair<std::string, std::string>>& entries, uint8_t console)
{
    platform::sc::SetLanguage(console);
    EFEngineController::SetConsoleLanguage("");
    DTIniFile store;
    Fill(store, entries);
    char out[4] = "??";
    GetEngineStartupLanguage(store, out);
    return out;
}

bool Check(const std::string& linked, const std::string& stamp, const char* buildTime, std::string* why)
{
    DTIniFile store;
    std::vector<std::pair<std::string, std::string>> entries;
    if (!linked.empty())
    {
        entries.push_back({"LinkedAgainstEngine", linked});
    }
    if (!stamp.empty())
    {
        entries.push_back({"RelTimeStamp", stamp});
    }
    Fill(store, entries);
    char text[512] = "";
    bool ok = CheckRelTimeStamp(store, buildTime, text, sizeof(text));
    *why = text;
    return ok;
}
}  // namespace

TEST(EngineStartupLanguage, ConsoleLanguageWinsWhenTheGameListsIt)
{
    ConsoleGuard guard;
    EXPECT_EQ(Language({{"AvailableLanguages", "EN-FR-DE"}}, SC_LANG_FRENCH), "FR");
    EXPECT_STREQ(EFEngineController::mszConsoleLanguage, "FR");
    // Written in lower case in the file: still matches (the reader folds case; so does the split).
    EXPECT_EQ(Language({{"AvailableLanguages", "en-fr-de"}}, SC_LANG_GERMAN), "DE");
    // Not listed: the default language, else EN.
    EXPECT_EQ(Language({{"AvailableLanguages", "EN-FR-DE"}, {"DefaultLanguage", "it"}}, SC_LANG_JAPANESE),
              "IT");
    EXPECT_EQ(Language({{"AvailableLanguages", "EN-FR-DE"}}, SC_LANG_JAPANESE), "EN");
    EXPECT_STREQ(EFEngineController::mszConsoleLanguage, "JA");
    // Empty codes between dashes stay in the list and never match; the last code counts.
    EXPECT_EQ(Language({{"AvailableLanguages", "EN--KO"}}, SC_LANG_KOREAN), "KO");
    // Both Chinese settings map to ZH.
    EXPECT_EQ(Language({{"AvailableLanguages", "ZH"}}, SC_LANG_TRAD_CHINESE), "ZH");
}

TEST(EngineStartupLanguage, WithoutAvailableLanguagesTheConsoleIsNotRecorded)
{
    ConsoleGuard guard;
    EXPECT_EQ(Language({{"DefaultLanguage", "de"}}, SC_LANG_FRENCH), "DE");
    EXPECT_STREQ(EFEngineController::mszConsoleLanguage, "");
    EXPECT_EQ(Language({}, SC_LANG_FRENCH), "EN");
    // A console language without a code is recorded as none and matches nothing.
    EXPECT_EQ(Language({{"AvailableLanguages", "EN-FR"}}, 42), "EN");
    EXPECT_STREQ(EFEngineController::mszConsoleLanguage, "");
}

TEST(EngineStartupLanguage, ALongDefaultLanguageIsBounded)
{
    ConsoleGuard guard;
    EXPECT_EQ(Language({{"DefaultLanguage", "english"}}, SC_LANG_ENGLISH), "ENG");
}

TEST(RelTimeStamp, MustBeStrictlyLaterThanTheBuildTime)
{
    const char* build = "Apr 18 2011 17:22:28";
    std::string why;
    struct Case
    {
        const char* stamp;
        bool ok;
    } cases[] = {
        {"Mon Apr 18 17:22:28 2011", false},  // equal
        {"Mon Apr 18 17:22:29 2011", true},   // one second later
        {"Mon Apr 18 17:22:27 2011", false},  // one second earlier
        {"Mon Apr 18 17:23:00 2011", true},   // a later minute beats an earlier second
        {"Mon Apr 18 18:00:00 2010", false},  // the year decides first
        {"Tue May 01 00:00:00 2011", true},   // month before day
        {"Sun Mar 31 23:59:59 2011", false}, {"Wed apr 19 00:00:00 2011", true},  // month names ignore case
        {"Thu Jan 01 00:00:00 2012", true},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Check("eitesmora_ret.elf", c.stamp, build, &why), c.ok) << c.stamp << ": " << why;
    }
    EXPECT_FALSE(Check("eitesmora_ret.elf", "Mon Apr 18 17:22:28 2011", build, &why));
    EXPECT_NE(why.find("not newer"), std::string::npos) << why;
}

TEST(RelTimeStamp, BadStampsSayWhatIsWrong)
{
    const char* build = "Apr 18 2011 17:22:28";
    std::string why;
    EXPECT_FALSE(Check("", "Mon Apr 18 17:22:29 2011", build, &why));
    EXPECT_NE(why.find("no LinkedAgainstEngine"), std::string::npos) << why;
    EXPECT_FALSE(Check("eitesmora_dbg.elf", "Mon Apr 18 17:22:29 2011", build, &why));
    EXPECT_NE(why.find("EITESMORA_DBG.ELF"), std::string::npos) << why;
    EXPECT_TRUE(Check("EITESMORA_RET.ELF", "Mon Apr 18 17:22:29 2011", build, &why)) << why;
    EXPECT_FALSE(Check("eitesmora_ret.elf", "Mon Xyz 18 17:22:29 2011", build, &why));
    EXPECT_NE(why.find("unknown month"), std::string::npos) << why;
    EXPECT_FALSE(Check("eitesmora_ret.elf", "", build, &why));
    EXPECT_NE(why.find("not a time stamp"), std::string::npos) << why;
    EXPECT_FALSE(Check("eitesmora_ret.elf", "Mon Apr 18 17:22:29 2011", "Foo 18 2011 17:22:28", &why));
    EXPECT_NE(why.find("build time"), std::string::npos) << why;
}

TEST(RelTimeStamp, TheBuildsOwnTimeParses)
{
    // The build stamps the engine in the form the check reads; a stamp a second later passes.
    std::string why;
    EXPECT_FALSE(Check("eitesmora_ret.elf", "Mon Jan 01 00:00:00 2001", gszEngineBuildTime, &why));
    EXPECT_NE(why.find("not newer"), std::string::npos) << why;
    EXPECT_TRUE(Check("eitesmora_ret.elf", "Mon Jan 01 00:00:00 2200", gszEngineBuildTime, &why)) << why;
}
