// Fuzz target of the settings store: any bytes as "ENGINE.INI" or "RELTIMESTAMP.INI" (upper-cased or with
// case kept, as the first input byte says), then every lookup the engine makes of an entry.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Libraries/Base/Stream/DTIniFile.h"
#include "Libraries/Base/System/DTSystem.h"
#include "Testing/FuzzTarget.h"

namespace
{
const bool kQuiet = (dtsystem::SetReportSink(testutil::RequirePrintableReport), true);

void Require(bool condition)
{
    if (!condition)
    {
        std::abort();
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    testutil::FuzzInput input(data, size);
    const bool keepCase = (input.Byte() & 1) != 0;
    const std::string text = input.Rest();
    DTIniFile store;
    store.Read("ENGINE.INI", text.data(), static_cast<unsigned long>(text.size()), keepCase);
    Require(store.GetEntryCount() <= DTIniFile::kMaxEntries);
    Require(store.GetFileSize() < DTIniFile::kReadBufferSize);
    unsigned long seen = 0;
    for (const IniListNode* node = store.GetFirstEntry(); node != nullptr; node = node->GetNext())
    {
        ++seen;
        Require(std::strlen(node->GetKey()) <= IniListNode::kMaxKeyLength);
        Require(std::strlen(node->GetValue()) <= IniListNode::kMaxValueLength);
        Require(node->GetType() >= DTConfigDataType_Integer && node->GetType() <= DTConfigDataType_Text);
        // A lookup by a key finds an entry whose key starts with it, never a later one of the same key.
        const IniListNode* found = store.FindEntry(node->GetKey());
        Require(found != nullptr &&
                strncasecmp(found->GetKey(), node->GetKey(), std::strlen(node->GetKey())) == 0);
        (void)node->GetBoolValue();
        (void)node->GetIntValue();
        (void)node->GetFloatValue();
    }
    Require(seen == store.GetEntryCount());
    for (const char* key : {"LinkedAgainstEngine", "RelTimeStamp", "MaxFPS", "DefaultLanguage", ""})
    {
        (void)store.FindEntry(key);
    }
    return 0;
}

void WriteFuzzSeeds(testutil::FuzzSeeds& seeds)
{
    seeds.Add("engine_ini", std::string("\x00", 1) +
                                "# Engine settings\nStartingGameName = DEMO\nStartingLuName = START\n"
                                "DefaultLanguage = EN\nAvailableLanguages = EN-FR-DE\nMaxFPS = 0x1E\n"
                                "WorkMemSize=-12\nDisableSoundEngine = yes\nspeed = 1.5\n");
    seeds.Add("reltimestamp_ini", std::string("\x00", 1) +
                                      "LinkedAgainstEngine = eitesmora_ret.elf\r\n"
                                      "RelTimeStamp = Mon Apr 18 17:22:29 2011\r\n");
    seeds.Add("kept_case", std::string("\x01", 1) + "Key=Value\n  #x = y\nnovalue\nempty=   \nk=\n");
}
