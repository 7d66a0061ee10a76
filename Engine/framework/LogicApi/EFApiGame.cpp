// gApiGame, gApiConsole and gApiMetrics: the running game as a whole over the engine controller and the
// world; the console and metrics groups are placeholders that keep their slots callable.
#include <cmath>
#include <cstring>

#include "Engine/Libraries/H/HomeMenu/HomeMenu.h"
#include "Engine/Libraries/H/Kernel/HKClock.h"
#include "Engine/framework/LogicApi/EFApiEngineServices.h"
#include "Engine/framework/LogicApi/EFApiReport.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/World/WorldManager.h"
#include "Libraries/Base/Stream/DTIniFile.h"

namespace
{
// The ISO language table, in IsoLanguage_e_ order.
const IsoLanguageInfo_ kIsoLanguages[kIsoLanguageCount] = {
    {"Abkhazian", "AB"}, {"Afar", "AA"}, {"Afrikaans", "AF"}, {"Albanian", "SQ"}, {"Amharic", "AM"},
    {"Arabic", "AR"}, {"Armenian", "HY"}, {"Assamese", "AS"}, {"Aymara", "AY"}, {"Azerbaijani", "AZ"},
    {"Bashkir", "BA"}, {"Basque", "EU"}, {"Bengali", "BN"}, {"Bhutani", "DZ"}, {"Bihari", "BH"},
    {"Bislama", "BI"}, {"Breton", "BR"}, {"Bulgarian", "BG"}, {"Burmese", "MY"}, {"Byelorussian", "BE"},
    {"Cambodian", "KM"}, {"Catalan", "CA"}, {"Chinese", "ZH"}, {"Corsican", "CO"}, {"Croatian", "HR"},
    {"Czech", "CS"}, {"Danish", "DA"}, {"Dutch", "NL"}, {"English", "EN"}, {"English UK", "EK"},
    {"Esperanto", "EO"}, {"Estonian", "ET"}, {"Faeroese", "FO"}, {"Farsi", "FA"}, {"Fiji", "FJ"},
    {"Finnish", "FI"}, {"French", "FR"}, {"Frisian", "FY"}, {"Galician", "GL"}, {"Gaelic (Scottish)", "GD"},
    {"Gaelic (Manx)", "GV"}, {"Georgian", "KA"}, {"German", "DE"}, {"Greek", "EL"}, {"Greenlandic", "KL"},
    {"Guarani", "GN"}, {"Gujarati", "GU"}, {"Hausa", "HA"}, {"Hebrew", "HE"}, {"Hindi", "HI"},
    {"Hungarian", "HU"}, {"Icelandic", "IS"}, {"Indonesian", "ID"}, {"Interlingua", "IA"}, {"Interlingue", "IE"},
    {"Inuktitut", "IU"}, {"Inupiak", "IK"}, {"Irish", "GA"}, {"Italian", "IT"}, {"Japanese", "JA"},
    {"Javanese", "JV"}, {"Kannada", "KN"}, {"Kashmiri", "KS"}, {"Kazakh", "KK"}, {"Kinyarwanda", "RW"},
    {"Kirghiz", "KY"}, {"Kirundi", "RN"}, {"Korean", "KO"}, {"Kurdish", "KU"}, {"Laothian", "LO"},
    {"Latin", "LA"}, {"Latvian", "LV"}, {"Limburgish", "LI"}, {"Lingala", "LN"}, {"Lithuanian", "LT"},
    {"Macedonian", "MK"}, {"Malagasy", "MG"}, {"Malay", "MS"}, {"Malayalam", "ML"}, {"Maltese", "MT"},
    {"Maori", "MI"}, {"Marathi", "MR"}, {"Moldavian", "MO"}, {"Mongolian", "MN"}, {"Nauru", "NA"},
    {"Nepali", "NE"}, {"Norwegian", "NO"}, {"Occitan", "OC"}, {"Oriya", "OR"}, {"Oromo", "OM"},
    {"Pashto", "PS"}, {"Polish", "PL"}, {"Portuguese", "PT"}, {"Punjabi", "PA"}, {"Quechua", "QU"},
    {"Rhaeto-Romance", "RM"}, {"Romanian", "RO"}, {"Russian", "RU"}, {"Samoan", "SM"}, {"Sangro", "SG"},
    {"Sanskrit", "SA"}, {"Serbian", "SR"}, {"Serbo-Croatian", "SH"}, {"Sesotho", "ST"}, {"Setswana", "TN"},
    {"Shona", "SN"}, {"Sindhi", "SD"}, {"Sinhalese", "SI"}, {"Siswati", "SS"}, {"Slovak", "SK"},
    {"Slovenian", "SL"}, {"Somali", "SO"}, {"Spanish", "ES"}, {"Sundanese", "SU"}, {"Swahili", "SW"},
    {"Swedish", "SV"}, {"Tagalog", "TL"}, {"Tajik", "TG"}, {"Tamil", "TA"}, {"Tatar", "TT"},
    {"Telugu", "TE"}, {"Thai", "TH"}, {"Tibetan", "BO"}, {"Tigrinya", "TI"}, {"Tonga", "TO"},
    {"Tsonga", "TS"}, {"Turkish", "TR"}, {"Turkmen", "TK"}, {"Twi", "TW"}, {"Uighur", "UG"},
    {"Ukrainian", "UK"}, {"Urdu", "UR"}, {"Uzbek", "UZ"}, {"Vietnamese", "VI"}, {"Volap\xFCk", "VO"},
    {"Welsh", "CY"}, {"Wolof", "WO"}, {"Xhosa", "XH"}, {"Yiddish", "YI"}, {"Yoruba", "YO"},
    {"Zulu", "ZU"},
};

// Values logic stores and reads back; the engine does not use them.
unsigned long guiCheatStatus = 0;
// Kept apart from the world's pause flags: setting it pauses nothing by itself.
long giGameLogicPaused = 0;
// Storage behind the pointer that GetSupportedLanguages hands out. It stays empty until the ini
// entry has been found once.
char gszSupportedLanguages[256] = "";

// Null while there is no world, so the pause entries test it; their setters then do nothing and
// their getters give 0.
world::WorldManager* World()
{
    return gpoWorldMgr.Get();
}
// Null while no engine services are set. The entries below then fall back to an empty string, a
// zero time or a speed factor of 1.
EFApiEngineServices* Controller()
{
    return GetApiEngineServices();
}

// Works on all 32 pause bits at once. Pause(0) therefore also clears bits that were set one by one
// through SetGlobalPauseFlag.
void Pause(int on)
{
    if (world::WorldManager* w = World())
    {
        if (on != 0)
        {
            w->SetGlobalPauseFlag(0xFFFFFFFFul);
        }
        else
        {
            w->ResetGlobalPauseFlag(0xFFFFFFFFul);
        }
    }
}
// Passes on just the given bits, so several callers can hold the game paused, each with its own
// bit.
void SetGlobalPauseFlag(unsigned long bits)
{
    if (world::WorldManager* w = World())
    {
        w->SetGlobalPauseFlag(bits);
    }
}
void ResetGlobalPauseFlag(unsigned long bits)
{
    if (world::WorldManager* w = World())
    {
        w->ResetGlobalPauseFlag(bits);
    }
}
// The result is made exactly 0 or 1 for logic; without a world nothing counts as paused.
int IsGlobalPauseFlagSet(unsigned long bits)
{
    return World() != nullptr && World()->IsGlobalPauseFlagSet(bits) ? 1 : 0;
}
unsigned long GetGlobalPauseFlag()
{
    return World() != nullptr ? World()->GetGlobalPauseFlag() : 0;
}
// An empty string, not null, stands for no controller, so logic can compare or print the result
// without a check.
const char* GetAudioLanguage()
{
    return Controller() != nullptr ? Controller()->GetAudioLanguage() : "";
}
const char* GetTextLanguage()
{
    return Controller() != nullptr ? Controller()->GetTextLanguage() : "";
}
// Both codes are checked before either is passed on, so the pair changes together or not at all.
// The check comes before the controller test, so bad codes are reported even when there is no
// controller.
void SetLanguages(const char* audio, const char* text)
{
    if (audio == nullptr || text == nullptr || audio[0] == '\0' || text[0] == '\0')
    {
        // An empty language would name no file of the language images and sound banks.
        ApiReportOnce("SetLanguages", "a null or empty language code: the languages are kept");
        return;
    }
    if (Controller() != nullptr)
    {
        Controller()->SetLanguages(audio, text);
    }
}
const char* GetStartupLevelName()
{
    return Controller() != nullptr ? Controller()->GetStartupLevelName() : "";
}
const char* GetConsoleLanguage()
{
    return Controller() != nullptr ? Controller()->GetConsoleLanguage() : "";
}
// Only passes the request on; without a controller it has no effect, and nothing tells the caller.
void ResetGame()
{
    if (Controller() != nullptr)
    {
        Controller()->ResetGame();
    }
}
// The cast keeps the low 32 bits of the clock, so the result falls back to 0 when they wrap. A
// caller that subtracts two readings must allow for a negative difference.
float GetSecondsFromTick()
{
    // The 32-bit tick counter: seconds since it last wrapped.
    const uint32_t ticks = static_cast<uint32_t>(HKGetTime());
    // Divided in double because a float holds only 24 significant bits and would round a large
    // tick count before the division.
    return float(double(ticks) / double(HKGetTicksPerSecond()));
}
// The three frame times come from one record of the controller and differ only in the member read.
// Without a controller they are 0, as if no time had passed.
float GetFrameDeltaTime()
{
    return Controller() != nullptr ? Controller()->GetLastDeltaTime().mfDeltaTime : 0.0f;
}
float GetFrameRealDeltaTime()
{
    return Controller() != nullptr ? Controller()->GetLastDeltaTime().mfRealDeltaTime : 0.0f;
}
float GetFrameUnalteredDeltaTime()
{
    return Controller() != nullptr ? Controller()->GetLastDeltaTime().mfUnalteredDeltaTime : 0.0f;
}
// Zero is accepted. NaN fails the first test because a comparison with it is false, and infinity
// passes that test but fails the second. A valid factor returns EFR_OK even when there is no
// controller to take it.
long SetGlobalSpeedFactor(float factor)
{
    // A negative or non-finite factor would hand logic negative or non-finite frame times.
    if (!(factor >= 0.0f) || !std::isfinite(factor))
    {
        ApiReportOnce("SetGlobalSpeedFactor", "a negative or non-finite speed factor: refused, the factor is kept");
        return EFR_OUT_OF_RANGE;
    }
    if (Controller() != nullptr)
    {
        Controller()->SetGlobalSpeedFactor(factor);
    }
    return EFR_OK;
}
// Without a controller the caller gets 1, the factor that leaves time unchanged, and still EFR_OK;
// only a null pointer is an error.
long GetGlobalSpeedFactor(float* out)
{
    if (out == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    *out = Controller() != nullptr ? Controller()->GetGlobalSpeedFactor() : 1.0f;
    return EFR_OK;
}
void QuitGame(unsigned long reason)
{
    if (Controller() != nullptr)
    {
        Controller()->QuitGame(reason);
    }
}
ApiDemoLaunchParams_ GetDemoLaunchData()
{
    ApiDemoLaunchParams_ out;
    // Fills every byte with 0xFF first, so without a controller each word reads as 0xFFFFFFFF and
    // not as leftover stack contents.
    std::memset(&out, 0xFF, sizeof(out));
    if (Controller() != nullptr)
    {
        Controller()->GetDemoLaunchData(out.mauiWords);
    }
    return out;
}
// A constant, whatever console the game runs on; logic cannot tell regions apart through this
// entry.
long GetSystemRegion()
{
    return 0;
}
// Copies the ini value into the shared buffer on each call, so a pointer from an earlier call
// shows the newest text. When the entry is missing, the last copy is returned, or an empty string
// if there was none.
const char* GetSupportedLanguages()
{
    if (const IniListNode* node = DTIniFile::GetInstance().FindEntry("AvailableLanguages"))
    {
        std::strncpy(gszSupportedLanguages, node->GetValue(), sizeof(gszSupportedLanguages) - 1);
        // strncpy writes no terminator when the value has 255 characters or more, so the last byte
        // is set by hand and a longer list is cut.
        gszSupportedLanguages[sizeof(gszSupportedLanguages) - 1] = '\0';
    }
    return gszSupportedLanguages;
}
// Index 0 gives Abkhazian and 140, the last one, Zulu. The argument is unsigned, so a negative
// number from logic arrives as a huge index and is refused too. The pointer refers to a constant
// table and stays valid for the whole run.
const IsoLanguageInfo_* GetLanguageInfo(unsigned long language)
{
    if (language >= kIsoLanguageCount)
    {
        ApiReportOnce("GetLanguageInfo", "an index past the 141 languages: null");
        return nullptr;
    }
    return &kIsoLanguages[language];
}
// The value is only kept for GetCheatStatus and acts on nothing here.
void SetCheatStatus(unsigned long value)
{
    guiCheatStatus = value;
}
unsigned long GetCheatStatus()
{
    return guiCheatStatus;
}
// Accepts the call and drops the code, so logic may call the slot without effect.
void GenerateUserMessageError(unsigned long) {}
void SetGameLogicPausedFlag(long value)
{
    giGameLogicPaused = value;
}
long GetGameLogicPausedFlag()
{
    return giGameLogicPaused;
}

// The flag is dropped, so the getter below returns 0 whatever was set.
void SetPrimDisplayFlag(unsigned long) {}
unsigned long GetPrimDisplayFlag()
{
    return 0;
}

// One empty body serves all the record types. The record is left untouched, so a caller that reads
// it afterwards sees its own earlier contents.
template <class Record>
void MetricsGet(Record*)
{
}
// Fails openly so the caller knows that its metric was not taken; neither the name nor the data
// pointer is kept.
long MetricsAddMetric(char*, void*, unsigned long)
{
    return EFR_FAILURE;
}
long MetricsRemoveMetric(char*)
{
    return EFR_FAILURE;
}
void RetailMetricsSetHero(unsigned long) {}
void RetailMetricsSaveFile(const char*) {}
}  // namespace

// The HOME-button menu's switches, shared with gApiHud.
void ApiSetAllowedHomeMenu(long allowed)
{
    // Logic passes a long, and any non-zero value counts as allowed.
    GetApiEngineServices()->SetAllowedHomeMenu(allowed != 0);
}

void ApiSetHomeMenuClassicCtr(long on)
{
    goHomeMenu.SetClassicControllerSupport(on != 0);
}

// ApiTable views the raw table as its typed record, and each slot then gets its function. Logic
// calls through these slots, so this has to run before logic uses the table.
void InitGameEntries()
{
    ApiGame_& t = ApiTable<ApiGame_>(gApiGame);
    // The left name is the table's slot and the right one the function of the same name above, so
    // a mismatch in signature fails to compile.
    t.Pause = Pause;
    t.SetGlobalPauseFlag = SetGlobalPauseFlag;
    t.ResetGlobalPauseFlag = ResetGlobalPauseFlag;
    t.IsGlobalPauseFlagSet = IsGlobalPauseFlagSet;
    t.GetGlobalPauseFlag = GetGlobalPauseFlag;
    t.GetAudioLanguage = GetAudioLanguage;
    t.GetTextLanguage = GetTextLanguage;
    t.SetLanguages = SetLanguages;
    t.GetStartupLevelName = GetStartupLevelName;
    t.GetConsoleLanguage = GetConsoleLanguage;
    t.ResetGame = ResetGame;
    t.GetSecondsFromTick = GetSecondsFromTick;
    t.GetFrameDeltaTime = GetFrameDeltaTime;
    t.GetFrameRealDeltaTime = GetFrameRealDeltaTime;
    t.GetFrameUnalteredDeltaTime = GetFrameUnalteredDeltaTime;
    t.SetGlobalSpeedFactor = SetGlobalSpeedFactor;
    t.GetGlobalSpeedFactor = GetGlobalSpeedFactor;
    t.QuitGame = QuitGame;
    t.GetDemoLaunchData = GetDemoLaunchData;
    t.GetSystemRegion = GetSystemRegion;
    t.GetSupportedLanguages = GetSupportedLanguages;
    t.GetLanguageInfo = GetLanguageInfo;
    t.SetCheatStatus = SetCheatStatus;
    t.GetCheatStatus = GetCheatStatus;
    t.GenerateUserMessageError = GenerateUserMessageError;
    t.SetGameLogicPausedFlag = SetGameLogicPausedFlag;
    t.GetGameLogicPausedFlag = GetGameLogicPausedFlag;
    // These two are outside the unnamed namespace because the HUD table uses the same functions.
    t.SetAllowedHomeMenuFlag = ApiSetAllowedHomeMenu;
    t.SetHomeMenuClassicCtr = ApiSetHomeMenuClassicCtr;
}

void InitConsoleEntries()
{
    ApiConsole_& t = ApiTable<ApiConsole_>(gApiConsole);
    t.SetPrimDisplayFlag = SetPrimDisplayFlag;
    t.GetPrimDisplayFlag = GetPrimDisplayFlag;
}

void InitMetricsEntries()
{
    ApiMetrics_& t = ApiTable<ApiMetrics_>(gApiMetrics);
    // Each slot takes a pointer to its own record type, so each needs its own instance of the
    // template.
    t.MetricsGetAudio = MetricsGet<_MetricsAudio>;
    t.MetricsGetMemory = MetricsGet<_MetricsMemory>;
    t.MetricsGetUpdate = MetricsGet<_MetricsUpdate>;
    t.MetricsGetRender = MetricsGet<_MetricsRender>;
    t.MetricsGetLevel = MetricsGet<_MetricsLevel>;
    t.MetricsGetPhysic = MetricsGet<_MetricsPhysic>;
    t.MetricsGetClipping = MetricsGet<_MetricsClipping>;
    t.MetricsGetGameObj = MetricsGet<_MetricsGameObj>;
    t.MetricsGetLoad = MetricsGet<_MetricsLoad>;
    t.MetricsGetCollision = MetricsGet<_MetricsCollision>;
    t.MetricsAddMetric = MetricsAddMetric;
    t.MetricsRemoveMetric = MetricsRemoveMetric;
    t.RetailMetricsSetHero = RetailMetricsSetHero;
    t.RetailMetricsSaveFile = RetailMetricsSaveFile;
}
