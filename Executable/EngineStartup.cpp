#include "Executable/EngineStartup.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Libraries/H/Kernel/HKFileMgr.h"
#include "Engine/framework/Audio/AudioMgr.h"
#include "Engine/framework/Controller/EFAppContext.h"
#include "Engine/framework/Controller/EFControllerServices.h"
#include "Engine/framework/Controller/EFEngineController.h"
#include "Engine/framework/HardwareLayer/EFHardwareAbstractionLayer.h"
#include "Executable/DemoFallingBoxes.h"
#include "Executable/EIOsInterfaceMgr.h"
#include "Libraries/Base/Debug/DTAssert.h"
#include "Libraries/Base/Math/DTRandom.h"
#include "Libraries/Base/Memory/MMMemory.h"
#include "Libraries/Base/Stream/CommandLineParser.h"
#include "Libraries/Base/Stream/DTIniFile.h"
#include "Libraries/Base/Stream/DTLUSizesFile.h"
#include "Platform/DVD/DVD.h"
#include "Platform/NAND/NAND.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSQuantize.h"
#include "Platform/OS/OSReset.h"
#include "Platform/SC/SC.h"
#include "Platform/SI/SI.h"
#include "Platform/VI/VI.h"

const char gszEngineFileName[] = "eitesmora_ret.elf";
const char gszEngineBuildTime[] = "Apr 18 2011 17:22:28";

namespace
{
const size_t kNameField = 16;  // a context name: 15 characters and the terminator

// Copies at most size - 1 characters and terminates.
void CopyBounded(char* out, size_t size, const char* text)
{
    size_t i = 0;
    for (; text[i] && i + 1 < size; ++i)
    {
        out[i] = text[i];
    }
    out[i] = '\0';
}

void UpperCase(char* text)
{
    for (; *text; ++text)
    {
        *text = (char)std::toupper((unsigned char)*text);
    }
}

// A boolean option: true when its value begins with t, y or 1, false for any other first character,
// the declared default (false for every engine option) when empty or absent.
bool OptionBool(const kyv::CommandLineParser& parser, const char* name)
{
    const kyv::CommandLineOption* option = parser.GetOption(name);
    const char* value = option ? option->GetValue() : nullptr;
    if (!value || !*value)
    {
        return false;
    }
    char c = value[0];
    return c == 't' || c == 'T' || c == 'y' || c == 'Y' || c == '1';
}

// Copies an option's value upper-cased into a context field; false when it does not fit.
bool CopyName(const kyv::CommandLineParser& parser, const char* name, char (&field)[kNameField])
{
    const kyv::CommandLineOption* option = parser.GetOption(name);
    const char* value = option && option->GetValue() ? option->GetValue() : "";
    if (std::strlen(value) >= kNameField)
    {
        OSReport("Option \"%s\" is longer than %u characters: %s\n", name, (unsigned)(kNameField - 1), value);
        return false;
    }
    std::strcpy(field, value);
    UpperCase(field);
    return true;
}

// Month index 0 to 11 of a three-letter English month name (any case); -1 when it is none.
int MonthIndex(const char* name)
{
    static const char* const kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                            "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    for (int i = 0; i < 12; ++i)
    {
        if (std::strlen(name) == 3 && std::toupper((unsigned char)name[0]) == kMonths[i][0] &&
            std::toupper((unsigned char)name[1]) == kMonths[i][1] &&
            std::toupper((unsigned char)name[2]) == kMonths[i][2])
        {
            return i;
        }
    }
    return -1;
}

// A disc file opened with the synchronous file calls, closed with the object.
class DiscFile
{
public:
    explicit DiscFile(const char* path) : muiHandle(HKFopen(path, "r")) {}
    ~DiscFile()
    {
        if (IsOpen())
        {
            HKFclose(muiHandle);
        }
    }
    DiscFile(const DiscFile&) = delete;
    DiscFile& operator=(const DiscFile&) = delete;

    bool IsOpen() const { return muiHandle != 0xFFFFFFFFul; }
    unsigned long GetSize() const { return HKFsize(muiHandle); }
    // Bytes read from the current position, at most size; 0 when none could be read.
    unsigned long Read(void* destination, unsigned long size)
    {
        const long got = size != 0 ? HKFread(destination, 1, size, muiHandle) : 0;
        return got > 0 ? static_cast<unsigned long>(got) : 0;
    }

private:
    unsigned long muiHandle;
};

bool EqualsIgnoringCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
    {
        if (std::toupper((unsigned char)*a) != std::toupper((unsigned char)*b))
        {
            return false;
        }
    }
    return *a == *b;
}
}  // namespace

void SetQuantizationRegisters()
{
    OSSetGQR(2, 0x00040004u);
    OSSetGQR(3, 0x00050005u);
    OSSetGQR(4, 0x00060006u);
    OSSetGQR(5, 0x00070007u);
}

void DeclareEngineOptions(kyv::CommandLineParser& parser)
{
    parser.AddRequiredOption("g", "StartingGameName", "game name");
    parser.AddRequiredOption("l", "StartingLuName", "starting LU name");
    parser.AddOption("d", "EnableLogicDLLs", "enable logic dlls (for pc only)", nullptr, false);
    parser.AddOption("s", "StartingLevelName", "Starting level name", "", false);
    parser.AddOption("q", "QuietAsserts", "Output asserts to file instead of message box", nullptr, false);
}

bool RetreiveCommandLineOptions(kyv::CommandLineParser& parser, EFAppContext& context)
{
    const auto& missing = parser.GetMissingRequiredOptions();
    if (missing.GetSize() != 0)
    {
        for (unsigned i = 0; i < (unsigned)missing.GetSize(); ++i)
        {
            OSReport(
                "Missing required option \"%s\" (%s): give -%s on the command line or %s in ENGINE.INI\n",
                missing[i].GetShortName(), missing[i].GetLongName(), missing[i].GetShortName(),
                missing[i].GetLongName());
        }
        return false;
    }
    if (!CopyName(parser, "g", context.mszStartingGameName) ||
        !CopyName(parser, "l", context.mszStartingLuName) ||
        !CopyName(parser, "s", context.mszStartingLevelName))
    {
        return false;
    }
    // An option given without a value names no game: as good as missing.
    if (context.mszStartingGameName[0] == '\0' || context.mszStartingLuName[0] == '\0')
    {
        OSReport("Missing required option \"%s\": it was given without a value\n",
                 context.mszStartingGameName[0] == '\0' ? "g" : "l");
        return false;
    }
    context.mbEnableLogicDLLs = OptionBool(parser, "d");
    EFControllerServices::EnableLogicModules(context.mbEnableLogicDLLs);
    EFHardwareAbstractionLayer::GetHardwareLayer()->GenerateRebootService(true);
    context.mbQuietAsserts = OptionBool(parser, "q");
    if (parser.GetGameSpecificParser())
    {
        context.mpGameSpecificParser = parser.GetGameSpecificParser();
    }
    return true;
}

void GetEngineStartupLanguage(char* out)
{
    GetEngineStartupLanguage(DTIniFile::GetInstance(), out);
}

void GetEngineStartupLanguage(const DTIniFile& settings, char* out)
{
    std::strcpy(out, "EN");
    if (const IniListNode* node = settings.FindEntry("DefaultLanguage"))
    {
        CopyBounded(out, 4, node->GetValue());
    }
    const IniListNode* available = settings.FindEntry("AvailableLanguages");
    if (!available)
    {
        UpperCase(out);
        return;
    }
    char list[2000];
    CopyBounded(list, sizeof(list), available->GetValue());
    UpperCase(list);
    std::vector<std::string> codes;
    const char* start = list;
    for (const char* p = list;; ++p)
    {
        if (*p == '-')
        {
            codes.emplace_back(start, p - start);
            start = p + 1;
        }
        else if (*p == '\0')
        {
            if (p != start)
            {
                codes.emplace_back(start, p - start);
            }
            break;
        }
    }
    static const char* const kConsoleCodes[10] = {"JA", "EN", "DE", "FR", "ES", "IT", "NL", "ZH", "ZH", "KO"};
    uint8_t language = SCGetLanguage();
    const char* console = language < 10 ? kConsoleCodes[language] : "";
    EFEngineController::SetConsoleLanguage(console);
    for (const std::string& code : codes)
    {
        if (*console && code == console)
        {
            std::strcpy(out, console);
            break;
        }
    }
    UpperCase(out);
}

bool CheckRelTimeStamp(const DTIniFile& stamps, const char* engineBuildTime, char* why, size_t whySize)
{
    const IniListNode* linked = stamps.FindEntry("LinkedAgainstEngine");
    if (!linked || linked->GetValue()[0] == '\0')
    {
        std::snprintf(why, whySize, "RELTIMESTAMP.INI has no LinkedAgainstEngine entry");
        return false;
    }
    if (!EqualsIgnoringCase(linked->GetValue(), gszEngineFileName))
    {
        std::snprintf(why, whySize, "RELTIMESTAMP.INI: the logic modules were linked against %s, not %s",
                      linked->GetValue(), gszEngineFileName);
        return false;
    }
    const IniListNode* stampNode = stamps.FindEntry("RelTimeStamp");
    const char* stampText = stampNode ? stampNode->GetValue() : "";
    char month[16] = "";
    int s[6] = {0, 0, 0, 0, 0, 0};  // year, month, day, hour, minute, second
    int day = 0, hour = 0, minute = 0, second = 0, year = 0;
    if (std::sscanf(stampText, "%*s %15s %d %d:%d:%d %d", month, &day, &hour, &minute, &second, &year) != 6)
    {
        std::snprintf(why, whySize, "RELTIMESTAMP.INI: RelTimeStamp \"%s\" is not a time stamp", stampText);
        return false;
    }
    s[0] = year;
    s[1] = MonthIndex(month);
    s[2] = day;
    s[3] = hour;
    s[4] = minute;
    s[5] = second;
    if (s[1] < 0)
    {
        std::snprintf(why, whySize, "RELTIMESTAMP.INI: RelTimeStamp \"%s\" has an unknown month", stampText);
        return false;
    }
    char buildMonth[16] = "";
    int b[6] = {0, 0, 0, 0, 0, 0};
    if (std::sscanf(engineBuildTime, "%15s %d %d %d:%d:%d", buildMonth, &b[2], &b[0], &b[3], &b[4], &b[5]) !=
            6 ||
        (b[1] = MonthIndex(buildMonth)) < 0)
    {
        std::snprintf(why, whySize, "the engine's build time \"%s\" is not a time stamp", engineBuildTime);
        return false;
    }
    for (int i = 0; i < 6; ++i)
    {
        if (s[i] != b[i])
        {
            if (s[i] > b[i])
            {
                return true;
            }
            break;
        }
    }
    std::snprintf(why, whySize,
                  "RELTIMESTAMP.INI: the logic modules (RelTimeStamp \"%s\") are not newer than this engine "
                  "(built %s); rebuild them",
                  stampText, engineBuildTime);
    return false;
}

bool ReadSettingsFile(DTIniFile& store, const char* path)
{
    DiscFile file(path);
    if (!file.IsOpen())
    {
        return false;
    }
    // The store keeps no more than its read buffer: the start of a longer file shows it is too long.
    char text[DTIniFile::kReadBufferSize];
    const unsigned long size = file.GetSize();
    const unsigned long got = file.Read(text, size < sizeof(text) ? size : sizeof(text));
    return store.Read(path, text, got, false);
}

void LoadLoadUnitSizes()
{
    char path[256];
    std::snprintf(path, sizeof(path), "%slusizes.tbl", HKGetWorkingFolder());
    DiscFile file(path);
    const unsigned long size = file.IsOpen() ? file.GetSize() : 0;
    if (size == 0)
    {
        return;
    }
    char* text = static_cast<char*>(MMMalloc(size));
    std::memset(text, 0, size);
    DTLUSizesFile::GetInstance().Load(text, file.Read(text, size));
    MMFree(text);
}

void VerifyRelTimeStamp()
{
    DTIniFile stamps;
    if (!ReadSettingsFile(stamps, "RELTIMESTAMP.INI") && stamps.GetEntryCount() == 0)
    {
        DTFATAL("RELTIMESTAMP.INI is missing or empty: the logic modules' build stamp cannot be checked");
    }
    char why[512];
    if (!CheckRelTimeStamp(stamps, gszEngineBuildTime, why, sizeof(why)))
    {
        DTFATAL("%s", why);
    }
}

namespace
{
// Until the disc-error watch handles the POWER button, a press asks the game to quit.
void QuitOnPowerButton()
{
    if (gpoEngineController)
    {
        gpoEngineController->QuitGame(0);
    }
}
}  // namespace

int EngineMain(int argc, char** argv)
{
    OSInit();
    VIInit();
    DVDInit();
    NANDInit();
    SetQuantizationRegisters();

    if (!ReadSettingsFile(DTIniFile::GetInstance(), "ENGINE.INI") &&
        DTIniFile::GetInstance().GetEntryCount() == 0)
    {
        OSReport(
            "ENGINE.INI is missing or empty in the disc folder (the working folder): every setting takes "
            "its default\n");
    }
    MMSetupMicroMemoryManager();
    EFEngineController::SetStaticResLoadUnitId(201, 202);
    EFEngineController::InitializeMemory();

    OSCalendarTime now;
    OSTicksToCalendarTime(OSGetTime(), &now);
    DTSrand((unsigned)(1000 * now.sec + 60 * now.min + 24 * now.hour));
    DVDSetAutoFatalMessaging(1);
    SISetSamplingRate(5);
    if (!audio_::gbDisableAudio)
    {
        const IniListNode* node = DTIniFile::GetInstance().FindEntry("DisableSoundEngine");
        audio_::gbDisableAudio = node && node->GetBoolValue() == 1;
    }

    EFAppContext context;
    kyv::CommandLineParser* parser = new kyv::CommandLineParser();
    DeclareEngineOptions(*parser);
    parser->ParseCommandLine((unsigned long)argc, argv, true);
    parser->ParseIniFile(DTIniFile::GetInstance(), false);
    if (!RetreiveCommandLineOptions(*parser, context))
    {
        delete parser;
        return -1;
    }

    char language[4];
    GetEngineStartupLanguage(language);
    CopyBounded(context.mszAudioLanguage, sizeof(context.mszAudioLanguage), language);
    CopyBounded(context.mszTextLanguage, sizeof(context.mszTextLanguage), language);
    UpperCase(context.mszAudioLanguage);
    UpperCase(context.mszTextLanguage);

    EIOsInterfaceMgr* os = new EIOsInterfaceMgr();
    if (!os->Initialize())
    {
        OSReport("The operating-system interface manager failed to initialise\n");
        delete os;
        delete parser;
        return -1;
    }
    VerifyRelTimeStamp();

    LoadLoadUnitSizes();
    OSSetPowerCallback(QuitOnPowerButton);
    EFEngineController::SetFrameworkReadyCallback(&demo::StartFallingBoxes);
    bool ran = EFEngineController::StartEngine(context);
    EFEngineController::SetFrameworkReadyCallback(nullptr);
    OSSetPowerCallback(nullptr);

    delete os;
    delete parser;
    context.moExtraLoadUnits.clear();
    if (!ran)
    {
        OSReport("The engine could not initialise its framework; nothing ran\n");
        return 1;
    }
    return 0;
}
