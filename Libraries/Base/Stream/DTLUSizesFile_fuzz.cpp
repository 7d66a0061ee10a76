// Fuzz target of the sizes table: any bytes as "lusizes.tbl", read into a table that already holds an
// entry, then looked up by every path the text quotes.
#include <cstdlib>
#include <cstring>
#include <string>

#include "Libraries/Base/Stream/DTLUSizesFile.h"
#include "Libraries/Base/System/DTSystem.h"
#include "Testing/FuzzTarget.h"
#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

namespace
{
const bool kQuiet = (dtsystem::SetReportSink(testutil::RequirePrintableReport), true);
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    DTLUSizesFile table;
    table.Load("\"KEPT.WII\" = 7", 14);
    table.Load(text, static_cast<unsigned long>(size));
    if (table.GetSize("KEPT.WII") != 7)
    {
        std::abort();  // a later table never changes a size read before
    }
    // Every quoted run of the text is looked up (the lookup copies at most a path's length).
    const char* end = text + size;
    for (const char* p = text; p < end;)
    {
        const char* open = static_cast<const char*>(std::memchr(p, '"', static_cast<size_t>(end - p)));
        if (open == nullptr)
        {
            break;
        }
        const char* close =
            static_cast<const char*>(std::memchr(open + 1, '"', static_cast<size_t>(end - open - 1)));
        if (close == nullptr)
        {
            break;
        }
        (void)table.GetSize(std::string(open + 1, close).c_str());
        p = close + 1;
    }
    return 0;
}

void WriteFuzzSeeds(testutil::FuzzSeeds& seeds)
{
    lub::GameBuilder game("DEMO");
    game.AddLoadUnit("START", 1).AddSoundRefCounter("START");
    lub::LoadUnitBuilder& level = game.AddLoadUnit("LEVEL", 2, 1);
    level.AddSoundRefCounter("LEVEL");
    level.AddItem(20, "lang", 64, lub::kLanguageImage);
    level.SetCompressedOnly(lub::kGeneralImage, true);
    level.SetSoundBank(std::vector<uint8_t>(64, 1));
    seeds.Add("game", game.GetLUSizesText());
    seeds.Add("odd", std::string("head \"A.WII\" x: 12 \"B\" = \"C.WII\"=0004294967295\r\n\"D"));
}
