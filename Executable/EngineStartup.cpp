/*
 * Takes the program from its arguments to a running engine and back to an exit code. EngineMain
 * starts the platform libraries, reads ENGINE.INI into the shared settings store, sets up memory,
 * and merges command line and settings through the option parser into an EFAppContext. The engine
 * starts only once the logic modules' build stamp has passed and the load-unit size table has been
 * read. A refused check is explained through OSReport, and EngineMain then undoes what it has made
 * so far. Variables at namespace scope carry a POWER press and the memory marks between the
 * engine's callbacks and EngineMain.
 */
#include "Executable/EngineStartup.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Libraries/H/Graphics/HGGraphicsMgr.h"
#include "Engine/Libraries/H/Input/HIInputMgr.h"
#include "Engine/Libraries/H/Kernel/HKFileMgr.h"
#include "Engine/framework/Audio/AudioMgr.h"
#include "Engine/framework/Collision/Tesmora/TesmoraRuntimeTypes.h"
#include "Engine/framework/Controller/EFAppContext.h"
#include "Engine/framework/Controller/EFControllerServices.h"
#include "Engine/framework/Controller/EFEngineController.h"
#include "Engine/framework/Database/LoadUnitStreamer.h"
#include "Engine/framework/HardwareLayer/EFHardwareAbstractionLayer.h"
#include "Engine/framework/ParticleEngine/ParticleEngine.h"
#include "Executable/EIOsInterfaceMgr.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/LoadInPlace/LipObjectFactory.h"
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

// Serves as the program name in the usage text and as the name LinkedAgainstEngine must match, so
// changing it turns away logic modules stamped with the old one.
const char gszEngineFileName[] = "eitesmora_ret.elf";
// Month, day, year, time: CheckRelTimeStamp parses this order, which differs from RelTimeStamp
// with its weekday first and year last.
const char gszEngineBuildTime[] = "Apr 18 2011 17:22:28";

namespace
{
const size_t kNameField = 16;  // a context name: 15 characters and the terminator

// Copies at most size - 1 characters and terminates.
void CopyBounded(char* out, size_t size, const char* text)
{
    size_t i = 0;
    // The test on i + 1 keeps a place for the terminator: with size 4, "ENGL" becomes "ENG". Size
    // must be at least 1, as the terminator is written even when nothing is copied.
    for (; text[i] && i + 1 < size; ++i)
    {
        out[i] = text[i];
    }
    out[i] = '\0';
}

// Works in place. The cast to unsigned char is needed because toupper is undefined for negative
// values other than EOF, and a char above 127 is negative where char is signed.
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
    // Nothing after this character is looked at, so "10" reads as true and "on" as false.
    char c = value[0];
    return c == 't' || c == 'T' || c == 'y' || c == 'Y' || c == '1';
}

// Not a first boot when "R" is given without a value or with a true one (the restart service gives "-R").
bool IsFirstBoot(const kyv::CommandLineParser& parser)
{
    const kyv::CommandLineOption* option = parser.GetOption("R");
    if (option == nullptr || !option->IsGiven())
    {
        return true;
    }
    const char* value = option->GetValue();
    // The tests for no value come first, because OptionBool would read it as false and turn a
    // plain "-R" into a first boot. An explicit false, such as the value "0", does count as a
    // first boot.
    return !(value == nullptr || value[0] == '\0' || OptionBool(parser, "R"));
}

// Copies an option's value upper-cased into a context field; false when it does not fit.
bool CopyName(const kyv::CommandLineParser& parser, const char* name, char (&field)[kNameField])
{
    const kyv::CommandLineOption* option = parser.GetOption(name);
    // An undeclared option and one without a value both become the empty text, which fits and
    // leaves the field empty. Whether empty is allowed is for the caller to decide.
    const char* value = option && option->GetValue() ? option->GetValue() : "";
    // A name that is too long is refused, not cut, since a cut name could be that of something
    // else. The unbounded strcpy below relies on this test.
    if (std::strlen(value) >= kNameField)
    {
        // The value may come from either source: name both, as the missing-option message does.
        OSReport("Option \"%s\" (%s) is longer than %u characters: %s (from -%s on the command line or %s in "
                 "ENGINE.INI)\n",
                 name, option->GetLongName(), (unsigned)(kNameField - 1), DTPrintable(value).c_str(), name,
                 option->GetLongName());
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
        // The length is tested first, so the three reads stay inside the text and "June" is not
        // taken for "Jun".
        if (std::strlen(name) == 3 && std::toupper((unsigned char)name[0]) == kMonths[i][0] &&
            std::toupper((unsigned char)name[1]) == kMonths[i][1] &&
            std::toupper((unsigned char)name[2]) == kMonths[i][2])
        {
            return i;
        }
    }
    return -1;
}

// Month runs from 0 to 11 and indexes the table unchecked, so callers must keep it in range. Index
// 1 is February: year 2000 divides by 400 and gets 29 days, while 1900 divides by 100 but not by
// 400 and gets 28.
int DaysInMonth(int month, int year)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 1 && leap ? 29 : kDays[month];
}

// Kept in the order of the stamp arrays, because the index that ImpossibleStampField returns picks
// the name for the message.
const char* const kStampFieldNames[6] = {"year", "month", "day", "hour", "minute", "second"};

// Index of the first field of a time stamp (year, month 0-11, day, hour, minute, second) that no date
// has, or -1; range gets the values that field may take.
int ImpossibleStampField(const int s[6], int range[2])
{
    // A leap second is 60.
    const int low[6] = {1, 0, 1, 0, 0, 0};
    // The last day depends on the month and year of the same stamp. A month out of range is
    // replaced by index 0 here so that DaysInMonth stays inside its table; the stamp is still
    // refused, as the loop tests the month before the day.
    const int high[6] = {9999, 11, DaysInMonth(s[1] >= 0 && s[1] < 12 ? s[1] : 0, s[0]), 23, 59, 60};
    for (int i = 0; i < 6; ++i)
    {
        if (s[i] < low[i] || s[i] > high[i])
        {
            range[0] = low[i];
            range[1] = high[i];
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
    // A copy would close the same handle a second time.
    DiscFile(const DiscFile&) = delete;
    DiscFile& operator=(const DiscFile&) = delete;

    // The constructor cannot return a failure, so a failed open shows as this handle value. Ask
    // before calling GetSize or Read.
    bool IsOpen() const { return muiHandle != 0xFFFFFFFFul; }
    unsigned long GetSize() const { return HKFsize(muiHandle); }
    // Bytes read from the current position, at most size; 0 when none could be read.
    unsigned long Read(void* destination, unsigned long size)
    {
        // A size of 0 makes no call, and a negative result becomes 0; cast to unsigned it would
        // look like a huge length.
        const long got = size != 0 ? HKFread(destination, 1, size, muiHandle) : 0;
        return got > 0 ? static_cast<unsigned long>(got) : 0;
    }

private:
    unsigned long muiHandle;
};

// The host folder the engine runs in: the disc's root.
std::string DiscFolder()
{
    char path[4096];
    // The result goes into messages only, so "." will do when getcwd fails, for example on a path
    // longer than the buffer.
    return getcwd(path, sizeof(path)) != nullptr ? std::string(path) : std::string(".");
}

bool EqualsIgnoringCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
    {
        if (std::toupper((unsigned char)*a) != std::toupper((unsigned char)*b))
        {
            return false;
        }
    }
    // The loop ends with the shorter text, so both must have ended here: "abc" against "abcd"
    // compares the terminator with 'd' and is unequal.
    return *a == *b;
}
}  // namespace

// Each value holds the same number in both halves, so quantised loads and stores through one
// register use the same format, and what is written through it can be read back through it.
// Registers 0 and 1 are not touched.
void SetQuantizationRegisters()
{
    OSSetGQR(2, 0x00040004u);
    OSSetGQR(3, 0x00050005u);
    OSSetGQR(4, 0x00060006u);
    OSSetGQR(5, 0x00070007u);
}

// Must run before any parsing. The one-letter names are the keys that later GetOption calls use,
// and the long names are the keys for ENGINE.INI. Game and load unit are required; the starting
// level has an empty default, the rest have none.
void DeclareEngineOptions(kyv::CommandLineParser& parser)
{
    parser.AddRequiredOption("g", "StartingGameName", "game name");
    parser.AddRequiredOption("l", "StartingLuName", "starting LU name");
    parser.AddOption("d", "EnableLogicDLLs", "enable logic dlls (for pc only)", nullptr, false);
    parser.AddOption("s", "StartingLevelName", "Starting level name", "", false);
    parser.AddOption("q", "QuietAsserts", "Output asserts to file instead of message box", nullptr, false);
    parser.AddOption("R", "Restarted", "started again by the program itself (not a first boot)", nullptr, false);
}

bool RetreiveCommandLineOptions(kyv::CommandLineParser& parser, EFAppContext& context)
{
    const auto& missing = parser.GetMissingRequiredOptions();
    if (missing.GetSize() != 0)
    {
        // Goes through the whole list before refusing, so that one run shows every option still to
        // be given.
        for (unsigned i = 0; i < (unsigned)missing.GetSize(); ++i)
        {
            OSReport(
                "Missing required option \"%s\" (%s): give -%s on the command line or %s in ENGINE.INI\n",
                missing[i].GetShortName(), missing[i].GetLongName(), missing[i].GetShortName(),
                missing[i].GetLongName());
        }
        return false;
    }
    // Stops at the first name that does not fit. The context may then be partly filled, so a
    // caller must not use it after false.
    if (!CopyName(parser, "g", context.mszStartingGameName) ||
        !CopyName(parser, "l", context.mszStartingLuName) ||
        !CopyName(parser, "s", context.mszStartingLevelName))
    {
        return false;
    }
    // An option given without a value names no game: as good as missing.
    if (context.mszStartingGameName[0] == '\0' || context.mszStartingLuName[0] == '\0')
    {
        const bool game = context.mszStartingGameName[0] == '\0';
        OSReport("Missing required option \"%s\": it was given without a value (as -%s on the command line or "
                 "%s in ENGINE.INI)\n",
                 game ? "g" : "l", game ? "g" : "l", game ? "StartingGameName" : "StartingLuName");
        return false;
    }
    // These steps change engine state outside the context, so they wait until the names have
    // passed; a refused start leaves the logic-module switch and the reboot service alone.
    context.mbEnableLogicDLLs = OptionBool(parser, "d");
    EFControllerServices::EnableLogicModules(context.mbEnableLogicDLLs);
    EFHardwareAbstractionLayer::GetHardwareLayer()->GenerateRebootService(IsFirstBoot(parser));
    context.mbQuietAsserts = OptionBool(parser, "q");
    if (parser.GetGameSpecificParser())
    {
        // The context holds a plain pointer obtained from the parser, which is why EngineMain
        // deletes the parser only after StartEngine has returned.
        context.mpGameSpecificParser = parser.GetGameSpecificParser();
    }
    return true;
}

// Works on the shared settings, so ENGINE.INI must have been read before. The buffer needs room
// for four characters.
void GetEngineStartupLanguage(char* out)
{
    GetEngineStartupLanguage(DTIniFile::GetInstance(), out);
}

// Starts from DefaultLanguage, or EN without one, and lets the console's language replace it when
// AvailableLanguages lists it. With default "EN" and a console set to 2 (DE), the list "EN-DE-FR"
// gives "DE" and the list "EN-FR" leaves "EN". The default itself is not checked against the list.
// The caller's buffer must hold four characters, the limit used for copying the default.
void GetEngineStartupLanguage(const DTIniFile& settings, char* out)
{
    std::strcpy(out, "EN");
    if (const IniListNode* node = settings.FindEntry("DefaultLanguage"))
    {
        CopyBounded(out, 4, node->GetValue());
    }
    const IniListNode* available = settings.FindEntry("AvailableLanguages");
    // Without a list the console is not asked at all, and SetConsoleLanguage is not called.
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
        // Each '-' closes a code: "EN-DE" gives "EN" at the dash and "DE" at the terminator. A
        // dash at the end adds nothing, while a doubled one adds an empty code, which the search
        // below cannot accept because it requires a non-empty console code.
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
    // Indexed by the console's language number. Values 7 and 8 share one code, and a number above
    // 9 gives an empty code, which leaves the default in place.
    static const char* const kConsoleCodes[10] = {"JA", "EN", "DE", "FR", "ES", "IT", "NL", "ZH", "ZH", "KO"};
    uint8_t language = SCGetLanguage();
    const char* console = language < 10 ? kConsoleCodes[language] : "";
    // Handed over before the search, so the engine is told the console's language even when the
    // game does not offer it.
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

// Accepts logic modules that name this engine's file and carry a stamp strictly later than
// engineBuildTime. Otherwise it writes one reason to why and returns false; on success why is left
// untouched. Both stamps are turned into six numbers with the year first, so that they can be
// compared field by field.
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
                      DTPrintable(linked->GetValue()).c_str(), gszEngineFileName);
        return false;
    }
    const IniListNode* stampNode = stamps.FindEntry("RelTimeStamp");
    const DTPrintable stampText(stampNode ? stampNode->GetValue() : "");
    char month[16] = "";
    int s[6] = {0, 0, 0, 0, 0, 0};  // year, month, day, hour, minute, second
    int day = 0, hour = 0, minute = 0, second = 0, year = 0;
    // Bounded widths: no number can overflow its field.
    if (std::sscanf(stampNode ? stampNode->GetValue() : "", "%*s %15s %4d %4d:%4d:%4d %6d", month, &day,
                    &hour, &minute, &second, &year) != 6)
    {
        std::snprintf(why, whySize, "RELTIMESTAMP.INI: RelTimeStamp \"%s\" is not a time stamp",
                      stampText.c_str());
        return false;
    }
    // Rearranged from the most to the least significant field; the final comparison depends on
    // this order, while the text has the year last.
    s[0] = year;
    s[1] = MonthIndex(month);
    s[2] = day;
    s[3] = hour;
    s[4] = minute;
    s[5] = second;
    // A month that is no name gets its own message, because the range check could only show it as
    // -1.
    if (s[1] < 0)
    {
        std::snprintf(why, whySize, "RELTIMESTAMP.INI: RelTimeStamp \"%s\" has an unknown month",
                      stampText.c_str());
        return false;
    }
    int range[2] = {0, 0};
    // Without this test a damaged year such as 99999 would pass as newer than the engine.
    const int field = ImpossibleStampField(s, range);
    if (field >= 0)
    {
        std::snprintf(why, whySize,
                      "RELTIMESTAMP.INI: RelTimeStamp \"%s\" has an impossible %s, %d (%d to %d): the logic "
                      "modules' build stamp is damaged",
                      stampText.c_str(), kStampFieldNames[field], s[field], range[0], range[1]);
        return false;
    }
    char buildMonth[16] = "";
    int b[6] = {0, 0, 0, 0, 0, 0};
    // This text has no weekday and puts the year after the day, hence the other order of
    // arguments. The month is looked up only when all six fields were read, because || stops at
    // the first true side.
    if (std::sscanf(engineBuildTime, "%15s %d %d %d:%d:%d", buildMonth, &b[2], &b[0], &b[3], &b[4], &b[5]) !=
            6 ||
        (b[1] = MonthIndex(buildMonth)) < 0)
    {
        std::snprintf(why, whySize, "the engine's build time \"%s\" is not a time stamp", engineBuildTime);
        return false;
    }
    // The first field that differs decides. With equal year and month, day 5 against 4 returns
    // true whatever the hours are, and day 4 against 5 leaves the loop for the refusal. Six equal
    // fields also end there, as an equal stamp is not newer.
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
                  stampText.c_str(), engineBuildTime);
    return false;
}

// Reads the file into the store with a single read. The optional opened flag tells a file that
// could not be opened from one that was opened but gave no settings; the return value alone
// cannot, and DescribeUnreadSettings needs the difference.
bool ReadSettingsFile(DTIniFile& store, const char* path, bool* opened)
{
    DiscFile file(path);
    if (opened != nullptr)
    {
        *opened = file.IsOpen();
    }
    if (!file.IsOpen())
    {
        return false;
    }
    // The store keeps no more than its read buffer: the start of a longer file shows it is too long.
    char text[DTIniFile::kReadBufferSize];
    const unsigned long size = file.GetSize();
    const unsigned long got = file.Read(text, size < sizeof(text) ? size : sizeof(text));
    // Passes the bytes actually read, not the file's size, as the read may be capped or fall
    // short. The text has no terminator, so this length is its only bound.
    return store.Read(path, text, got, false);
}

// Returns true when the store holds no entry, with the likeliest reason in why; with even one
// entry it returns false and leaves why alone. The flag must come from the read that filled this
// store. It is tested first, since the counts of a store that was given no file say nothing about
// that file.
bool DescribeUnreadSettings(const DTIniFile& store, const char* name, bool opened, char* why, size_t whySize)
{
    if (store.GetEntryCount() != 0)
    {
        return false;
    }
    if (!opened)
    {
        std::snprintf(why, whySize, "%s is missing from the disc folder %s (the working folder)", name,
                      DiscFolder().c_str());
    }
    else if (store.GetLinesWithoutEquals() != 0)
    {
        std::snprintf(why, whySize,
                      "%s holds no setting: none of its lines is \"key = value\" (%lu without '=', reported "
                      "above)",
                      name, store.GetLinesWithoutEquals());
    }
    else if (store.GetFileSize() == 0)
    {
        std::snprintf(why, whySize, "%s is empty", name);
    }
    else
    {
        std::snprintf(why, whySize,
                      "%s holds no setting (only comments, blank lines or entries without a value)", name);
    }
    return true;
}

// Prints and refuses nothing, so a misspelt option does not stop the start by itself. It has to
// follow ParseCommandLine, which collects the list.
void ReportUnknownOptions(const kyv::CommandLineParser& parser)
{
    const DTVector<kyv::CommandLineOption>& unknown = parser.GetUnknownOptions();
    for (uint32_t i = 0; i < unknown.GetSize(); ++i)
    {
        std::string key = unknown[i].GetShortName();
        std::string value = unknown[i].GetValue() != nullptr ? unknown[i].GetValue() : "";
        // A key of more than one letter came as "--key", and "--key=value" as one key (the parser then
        // took the next argument for its value: that one is reported as an argument).
        const bool isLong = key.size() > 1;
        const size_t equals = key.find('=');
        if (isLong && equals != std::string::npos)
        {
            // "--level=A" arrives as the key "level=A" and is shown as "--level" with the value
            // "A". The value is copied out before the key is cut, or it would be lost.
            value = key.substr(equals + 1);
            key.resize(equals);
        }
        OSReport(
            "Unknown option \"%s%s\" (value \"%s\") ignored: the engine's options are -g, -l, -s, -d "
            "and -q (long names serve ENGINE.INI only), and -e hands the rest to the game; -h lists them\n",
            isLong ? "--" : "-", DTPrintable(key.c_str()).c_str(), DTPrintable(value.c_str()).c_str());
    }
}

// Walks the raw arguments again and imitates how the parser pairs options with values, so that a
// value is not reported as stray. In "-g DEMO extra", "-g" raises the flag, "DEMO" lowers it and
// is passed over, and "extra" is reported.
void ReportPositionalArguments(int argc, char** argv)
{
    bool valueMayFollow = false;  // the argument before was an option without its value
    for (int i = 1; i < argc; ++i)
    {
        const char* argument = argv[i];
        if (argument == nullptr)
        {
            continue;
        }
        if (argument[0] == '-')
        {
            if (argument[1] == 'e')
            {
                return;  // the rest is the game's
            }
            // A long option may take the next argument unless it is a bare "--" or contains '='. A
            // short one may only when nothing follows its letter: "-g" can, "-gDEMO" and a bare
            // "-" cannot.
            valueMayFollow = argument[1] == '-' ? argument[2] != '\0' && std::strchr(argument, '=') == nullptr
                                                : argument[1] != '\0' && argument[2] == '\0';
            continue;
        }
        if (valueMayFollow)
        {
            valueMayFollow = false;
            continue;
        }
        OSReport("Argument \"%s\" ignored: the engine takes options only (-h lists them); it runs the game of "
                 "the disc folder it is started in\n",
                 DTPrintable(argument).c_str());
    }
}

// Searches the raw arguments without the parser, because EngineMain asks this before it has set up
// anything.
bool IsHelpRequest(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
    {
        if (argv[i] == nullptr)
        {
            continue;
        }
        // Whatever follows belongs to the game, so "-e -h" is no request for this text, while "-h
        // -e" is.
        if (std::strcmp(argv[i], "-e") == 0)
        {
            return false;
        }
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0)
        {
            return true;
        }
    }
    return false;
}

// Put together at run time to include the engine's file name and build time. The option and
// setting descriptions are plain text, so a change in DeclareEngineOptions, IsHelpRequest or
// ArmMemoryReport has to be repeated here by hand.
std::string EngineUsage()
{
    std::string text;
    text += "Usage: ";
    text += gszEngineFileName;
    text += " [-g GAME] [-l UNIT] [-s LEVEL] [-d] [-q] [-e GAME'S OPTIONS...]\n"
            "Runs a game from the disc folder it is started in (the working folder) until the game quits or\n"
            "the console's POWER button is pressed: Ctrl-C or SIGTERM press it (a second signal within two\n"
            "seconds is the same press; a later one ends the process at once).\n"
            "\n"
            "Options (ENGINE.INI may give the first three by the long name in brackets; the command line wins):\n"
            "  -g GAME     the starting game: the disc folder's folder of that name (StartingGameName)\n"
            "  -l UNIT     the starting load unit, GAME/UNIT/ (StartingLuName)\n"
            "  -s LEVEL    the name of the starting level, handed to the game (StartingLevelName)\n"
            "  -d          logic modules: link each load unit's UNIT.REL (EnableLogicDLLs)\n"
            "  -q          assertions are written out, never shown in a message box (QuietAsserts)\n"
            "  -e ...      hands every argument after it to the game\n"
            "  -h, --help  this text\n"
            "Names are taken in any case. Unknown options and other arguments are reported and ignored.\n"
            "\n"
            "The disc folder holds:\n"
            "  ENGINE.INI        the settings, \"key = value\" lines (StartingGameName, StartingLuName,\n"
            "                    LoadMemorySize, ...); a value that is wrong is reported and its default used\n"
            "  RELTIMESTAMP.INI  the build stamp of the game's logic modules:\n"
            "                    \"LinkedAgainstEngine = ";
    text += gszEngineFileName;
    text += "\" and \"RelTimeStamp = Www Mmm dd hh:mm:ss yyyy\",\n"
            "                    later than this engine's build (";
    text += gszEngineBuildTime;
    text += ")\n"
            "  lusizes.tbl       \"GAME\\UNIT\\UNIT.WII\" = size: the size of every file of every load unit\n"
            "  GAME/UNIT/        each load unit's files: UNIT.WII (its general image), UNIT_<language>.WII,\n"
            "                    UNIT.WIL (its logic code), UNIT.REL (its logic module), ...\n"
            "The load-unit builder (build/Tools/lubuilder_cli) writes them; the build's demo disc is\n"
            "build/Executable/Demo, and cmake/GameDisc.cmake turns a game folder of one's own into a disc.\n"
            "\n"
            "Settings of the console's stand-ins, from the environment (a value they do not know stops the run):\n"
            "  PLATFORM_POWER_AFTER_FRAMES  N: press POWER when the N-th frame ends (unset: run until POWER)\n"
            "  PLATFORM_VI_RETRACE          realtime (default), immediate or virtual (at once, with game time\n"
            "                               moving a video field per retrace)\n"
            "  PLATFORM_VI_TVFORMAT         NTSC (default), PAL, MPAL or EURGB60\n"
            "  PLATFORM_VI_SCANMODE         interlace (default) or progressive\n"
            "  PLATFORM_VI_CABLE            composite (default) or component\n"
            "  PLATFORM_SC_ASPECT           4:3 (default) or 16:9\n"
            "  PLATFORM_SC_PROGRESSIVE, PLATFORM_SC_EURGB60  0 (default) or 1\n"
            "  PLATFORM_GX_REPORT           none (default), second (a line per second of game time), frame\n"
            "                               (a line per frame) or log (each frame's commands)\n"
            "Of the engine: ENGINE_REPORT_MEMORY=N prints the heaps' state and the resident size every N frames\n";
    return text;
}

// Fills the shared size table from the working folder. A file that is absent or empty is passed
// over without a message and leaves the table as it was. The buffer comes from MMMalloc, so
// EngineMain calls this after InitializeMemory.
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
    // Load is given the count that Read returns, not the file's size. The buffer is freed right
    // after, so the table must not keep pointers into it.
    DTLUSizesFile::GetInstance().Load(text, file.Read(text, size));
    MMFree(text);
}

bool VerifyRelTimeStamp()
{
    // A store of its own keeps the stamp's keys out of the shared engine settings.
    DTIniFile stamps;
    bool opened = false;
    char why[512];
    // The result can be ignored, because the next call looks at the entries that arrived and at
    // the opened flag.
    ReadSettingsFile(stamps, "RELTIMESTAMP.INI", &opened);
    if (DescribeUnreadSettings(stamps, "RELTIMESTAMP.INI", opened, why, sizeof(why)))
    {
        OSReport("%s: the logic modules' build stamp cannot be checked. Start the engine in a disc folder "
                 "(-h tells what it holds; the build's demo disc is build/Executable/Demo)\n",
                 why);
        return false;
    }
    if (!CheckRelTimeStamp(stamps, gszEngineBuildTime, why, sizeof(why)))
    {
        OSReport("%s (in %s/RELTIMESTAMP.INI)\n", why, DiscFolder().c_str());
        return false;
    }
    return true;
}

namespace
{
// Until the disc-error watch handles the POWER button, a press asks the game to quit. A press that comes
// while the controller is being made is kept until the framework is ready, so that it is not lost.
bool gPowerPressedBeforeController = false;

// Installed by EngineMain as the power callback. OnFrameworkReady picks up the flag raised here
// when there is no controller yet to ask.
void QuitOnPowerButton()
{
    if (gpoEngineController)
    {
        gpoEngineController->QuitGame(0);
    }
    else
    {
        gPowerPressedBeforeController = true;
    }
}

// With ENGINE_REPORT_HELD_MEMORY set (the tests set it), what the engine makes from its start on and
// still holds when it has shut down is a leak: it is reported and the run fails. Off, nothing is counted.
bool gbCheckHeldMemory = false;
// Made by MarkHeldMemory and deleted by HeldMemoryLeaked, so the count needs the mark to have been
// set first.
memory::HeldMemoryMark* gpHeldAtStart = nullptr;

// The mark of the check: the instances that live as long as the process, which the engine's first start
// would make, are made before it, so that the check sees only what a run leaves behind.
void ForgetDiscPaths();
void MarkHeldMemory()
{
    // Done here and again before the count, so that the path table is given back at both points
    // and does not show up as a difference.
    ForgetDiscPaths();
    HGGraphicsMgr::GetInstance();
    particle_engine::ParticleEngine::GetInstance();
    Tesmora::RegisterRuntimeTypes(lip::LipObjectFactory::GetInstance());
    goHIInputMgr.Initialise();  // its devices live as long as the process (a reset keeps them)
    // Has to stay last: what is made above this line is not counted as held by the run.
    gpHeldAtStart = new memory::HeldMemoryMark();
}

// With ENGINE_REPORT_MEMORY=N, every N-th frame prints the heaps' state and the process's resident size,
// so that a long run shows whether they stay flat (scripts/soak-demo.sh reads these lines).
uint32_t guiMemoryReportFrames = 0;
memory::HeldMemoryMark* gpMemoryReportMark = nullptr;

// The second number in statm is the resident set in pages: 100 pages of 4096 bytes give 400 kB.
// The result is 0 when the file cannot be opened or parsed.
unsigned long ResidentKilobytes()
{
    unsigned long pages = 0, resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm != nullptr)
    {
        if (std::fscanf(statm, "%lu %lu", &pages, &resident) != 2)
        {
            resident = 0;
        }
        std::fclose(statm);
    }
    return resident * (static_cast<unsigned long>(sysconf(_SC_PAGESIZE)) / 1024);
}

void ReportMemory(unsigned long frames)
{
    // The mark is made on the first call even when that frame prints nothing, so all reports of a
    // run count from the same point.
    if (gpMemoryReportMark == nullptr)
    {
        gpMemoryReportMark = new memory::HeldMemoryMark();  // the state after the first frame
    }
    // The divisor cannot be 0 here: ArmMemoryReport refuses 0 and stores the value before it
    // installs this callback.
    if (frames % guiMemoryReportFrames != 0)
    {
        return;
    }
    const memory::HeldMemory held = gpMemoryReportMark->HeldSince();
    OSReport("Memory at frame %lu: heap %u of %u bytes free, %u blocks (%u bytes) held since the first frame, "
             "resident %lu kB\n",
             frames, (unsigned)MMGetFreeHeapSize(), (unsigned)MMGetHeapSize(), (unsigned)held.muiBlocks,
             (unsigned)held.muiBytes, ResidentKilobytes());
}

// True means that the start may go on, with reports or, when the variable is unset, without them.
// False is kept for a malformed value, on which EngineMain stops.
bool ArmMemoryReport()
{
    const char* text = std::getenv("ENGINE_REPORT_MEMORY");
    if (text == nullptr)
    {
        return true;
    }
    char* end = nullptr;
    const unsigned long frames = std::strtoul(text, &end, 10);
    // The first test catches text without digits, the second a tail as in "10x". Overflow yields
    // the largest unsigned long and "-1" wraps to it, so the upper limit refuses both.
    if (end == text || *end != '\0' || frames == 0 || frames > 1000000)
    {
        OSReport("ENGINE_REPORT_MEMORY=\"%s\" is refused: give the frames between reports, 1 to 1000000\n", text);
        return false;
    }
    guiMemoryReportFrames = static_cast<uint32_t>(frames);
    EFEngineController::SetFrameEndCallback(&ReportMemory);
    return true;
}

// Can also be called when no report was armed, as deleting null does nothing. The callback is
// removed first, so that no later frame end makes a new mark.
void EndMemoryReport()
{
    EFEngineController::SetFrameEndCallback(nullptr);
    delete gpMemoryReportMark;
    gpMemoryReportMark = nullptr;
}

// Runs as the framework-ready callback, so the controller must exist by then. The flag is lowered
// before the request, which passes a kept press on once.
void OnFrameworkReady()
{
    if (gPowerPressedBeforeController)
    {
        gPowerPressedBeforeController = false;
        gpoEngineController->QuitGame(0);
    }
}

// The disc stand-in's table of the paths it has seen is the console library's own memory, not the
// engine's: it is given back before each count.
void ForgetDiscPaths()
{
    // Setting the root to what it already is gives the table back. The path is copied first, so
    // that SetRootFolder does not read from storage it may be replacing.
    char root[512];
    std::snprintf(root, sizeof(root), "%s", platform::dvd::GetRootFolder());
    platform::dvd::SetRootFolder(root);
}

// The check of what the run left held (see gbCheckHeldMemory); true (reported) on a leak.
bool HeldMemoryLeaked()
{
    ForgetDiscPaths();
    // The count is taken before the mark is deleted, and the mark goes whether or not something
    // leaked.
    const memory::HeldMemory held = gpHeldAtStart->HeldSince();
    delete gpHeldAtStart;
    gpHeldAtStart = nullptr;
    if (held.muiBlocks == 0)
    {
        return false;
    }
    OSReport(
        "Memory: %u blocks (%u bytes) of the engine's heaps made while it ran are still held after its "
        "shut-down\n",
        held.muiBlocks, held.muiBytes);
    return true;
}
}  // namespace

// Returns 0 after a run or the help text, -1 for unusable options or a failed interface manager, 1
// when the build stamp, the memory-report setting or the framework refuses, and 3 when a finished
// run left memory held. Each early return repeats the clean-up for what exists at that point, so
// anything new made here must be added to all exits below it.
int EngineMain(int argc, char** argv)
{
    if (IsHelpRequest(argc, argv))
    {
        std::fputs(EngineUsage().c_str(), stdout);
        return 0;
    }
    // First of all, so that Ctrl-C or SIGTERM in the first moments is a POWER press kept until the
    // framework can quit, not the end of a process that has said nothing.
    platform::os::ArmHostButtons();
    OSInit();
    VIInit();
    DVDInit();
    NANDInit();
    SetQuantizationRegisters();

    bool opened = false;
    // Read ahead of InitializeMemory, because the file may hold settings such as LoadMemorySize. A
    // missing file is reported but does not stop the start, as the required names can come from
    // the command line.
    ReadSettingsFile(DTIniFile::GetInstance(), "ENGINE.INI", &opened);
    char why[512];
    if (DescribeUnreadSettings(DTIniFile::GetInstance(), "ENGINE.INI", opened, why, sizeof(why)))
    {
        OSReport("%s: every setting takes its default%s\n", why,
                 opened ? "" : " (is this a disc folder? -h tells what one holds)");
    }
    MMSetupMicroMemoryManager();
    EFEngineController::SetStaticResLoadUnitId(201, 202);
    EFEngineController::InitializeMemory();

    OSCalendarTime now;
    OSTicksToCalendarTime(OSGetTime(), &now);
    // Seeds the random numbers from the time of day. At 3 h, 5 min and 10 s the seed is 10000 +
    // 300 + 72 = 10372.
    DTSrand((unsigned)(1000 * now.sec + 60 * now.min + 24 * now.hour));
    DVDSetAutoFatalMessaging(1);
    SISetSamplingRate(5);
    // A switch that is already on stays on. Otherwise an entry must have the boolean value 1 to
    // turn sound off, so no entry leaves it on.
    if (!audio_::gbDisableAudio)
    {
        const IniListNode* node = DTIniFile::GetInstance().FindEntry("DisableSoundEngine");
        audio_::gbDisableAudio = node && node->GetBoolValue() == 1;
    }

    EFAppContext context;
    kyv::CommandLineParser* parser = new kyv::CommandLineParser();
    DeclareEngineOptions(*parser);
    // The command line is parsed first and ENGINE.INI only fills in what it did not give, so
    // reversing the two would let the file win.
    parser->ParseCommandLine((unsigned long)argc, argv, true);
    ReportUnknownOptions(*parser);
    ReportPositionalArguments(argc, argv);
    parser->ParseIniFile(DTIniFile::GetInstance(), false);
    if (!RetreiveCommandLineOptions(*parser, context))
    {
        delete parser;
        // Comes last on each failing path, after the objects made since InitializeMemory have been
        // deleted.
        EFEngineController::ReleaseMemory();
        return -1;
    }

    // Three characters and the terminator, the same limit GetEngineStartupLanguage copies with.
    // Audio and text both start in this one language.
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
        EFEngineController::ReleaseMemory();
        return -1;
    }
    if (!VerifyRelTimeStamp())
    {
        delete os;
        delete parser;
        EFEngineController::ReleaseMemory();
        return 1;
    }

    LoadLoadUnitSizes();
    // Cleared before the callback is installed; the other way round, a press arriving in between
    // would be wiped out.
    gPowerPressedBeforeController = false;
    OSSetPowerCallback(QuitOnPowerButton);
    EFEngineController::SetFrameworkReadyCallback(&OnFrameworkReady);
    if (!ArmMemoryReport())
    {
        EFEngineController::SetFrameworkReadyCallback(nullptr);
        OSSetPowerCallback(nullptr);
        delete os;
        delete parser;
        EFEngineController::ReleaseMemory();
        return 1;
    }
    gbCheckHeldMemory = std::getenv("ENGINE_REPORT_HELD_MEMORY") != nullptr;
    if (gbCheckHeldMemory)
    {
        // Set right before the engine starts, so that the parser, the interface manager and the
        // size table made above are not counted against the run.
        MarkHeldMemory();
        database::LoadUnitStreamer::SetHeldMemoryCheck(true);
    }
    // Comes back when the engine has stopped; false means that it never got as far as running.
    bool ran = EFEngineController::StartEngine(context);
    EndMemoryReport();
    EFEngineController::SetFrameworkReadyCallback(nullptr);
    // From here on a POWER press no longer reaches QuitOnPowerButton.
    OSSetPowerCallback(nullptr);
    // Before anything made ahead of the mark is freed, so that no free hides a leak in the count.
    const bool leaked = ran && gbCheckHeldMemory &&
                        (HeldMemoryLeaked() || database::LoadUnitStreamer::GetLeakingUnloadCount() != 0);
    if (gbCheckHeldMemory)
    {
        // Switched off only now, after the count of leaking unloads has been read above. That
        // count is asked for only when HeldMemoryLeaked found nothing, since either one is enough
        // for exit code 3.
        database::LoadUnitStreamer::SetHeldMemoryCheck(false);
    }

    delete os;
    delete parser;
    // Emptied by hand because the context's destructor runs only at the return, which on the
    // failed path is after ReleaseMemory.
    context.moExtraLoadUnits.clear();
    if (!ran)
    {
        OSReport("The engine could not initialise its framework; nothing ran\n");
        // Needed on this path alone among the two left: after a completed run this function makes
        // no such call.
        EFEngineController::ReleaseMemory();
        return 1;
    }
    return leaked ? 3 : 0;
}
