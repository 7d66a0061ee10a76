// Command-line front end of the load-unit builder; `lubuilder_cli --help` describes its commands and the
// description format.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Libraries/Base/LoadInPlace/LoadUnit.h"
#include "Platform/OS/OSModule.h"
#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

namespace
{

// Adjacent literals join into one string, so each line needs its own \n. Usage writes it with
// fputs and not as a format, so a percent sign added here needs no doubling. The argument counts
// it promises are tested by hand in main, so a changed command has to be changed in both places.
const char kHelp[] =
    "usage: lubuilder_cli game <description> <disc folder> [<module folder>]\n"
    "       lubuilder_cli static <description> <neutral image> <locale image>\n"
    "       lubuilder_cli bench <disc folder> [compressed]\n"
    "       lubuilder_cli check <file>\n"
    "       lubuilder_cli --help\n"
    "\n"
    "game    writes the game a description names into the disc folder: GAME/UNIT/ with each load unit's\n"
    "        images (UNIT.WII, UNIT_<language>.WII, UNIT.WIL) and logic module (UNIT.REL), and lusizes.tbl,\n"
    "        which lists every file's size. A \"logicmodule\" of a relative path is read from the module\n"
    "        folder (default: the working folder). The disc also needs ENGINE.INI and RELTIMESTAMP.INI\n"
    "        (the engine's -h tells what they hold); cmake/GameDisc.cmake does all of it for a game folder.\n"
    "static  writes the engine's built-in load units (one load unit, no game) from their description.\n"
    "bench   writes the streamer's 32 MiB benchmark game (LoadMemorySize = 0x2200000 runs it).\n"
    "check   tells whether a file is a load-unit image (.WII, .WIL) or a logic module (.REL) of this host.\n"
    "\n"
    "A description is a text of one directive a line; '#' starts a comment; words are separated by blanks:\n"
    "  game <G>                                  the game; first line of a game description\n"
    "  loadunit <name> <index> [<parent index>]  starts a load unit; the directives below fill it\n"
    "  refcounter <name>                         its sound reference counter (every load unit has one)\n"
    "  language <LN>                             text language of its language image (default EN)\n"
    "  compressed <general|language>             that image is written only in its compressed form\n"
    "  logicmodule <file>                        its logic module: an i386 shared object that\n"
    "                                            pack_logic_module packed (cmake/LogicModules.cmake builds one)\n"
    "  logiccode <name> [<functions>]            a logic code resource: the module's <name>Constructor,\n"
    "                                            <name>Destructor and <name>Register, or only those that\n"
    "                                            the comma list names (e.g. constructor,destructor)\n"
    "  logiclibrary <name> <code resource>       a logic library, constructed as its load unit loads\n"
    "  definition <name> [<code resource>]       a game-object definition and its proxy of that name\n"
    "  object <name> <definition> <x> <y> <z>    a placed game object running its definition's logic\n"
    "  texture <name> <general|language> <w> <h> checker <RRGGBBAA> <RRGGBBAA>\n"
    "                                            an RGBA8 texture checkered in 4x4 cells\n"
    "  quadpalette <name> <general|language> <RRGGBBAA>...  four colours per entry\n"
    "  glyph <code point> <row>...               a glyph of the next font, rows top down ('X' lit, '.' dark)\n"
    "  font <name> <general|language> <texture> <palette> <cell> <columns> <first> <last>\n"
    "                                            a font with its glyph atlas\n"
    "  item <type> <name> <general|language|logic> <size> [<hex word>...]\n"
    "                                            a raw item of that type: its words from byte 48 on\n"
    "  entry <type> <name> <hex word>            a data entry without an item\n"
    "  secondname <text>                         the images' second name field\n"
    "A game's logic module is built from its source with engine_add_logic_module (cmake/LogicModules.cmake)\n"
    "or by hand: g++ -m32 -fPIC -shared -fvisibility=hidden -fno-gnu-unique -Wl,-z,defs, linked with the\n"
    "build's logic_module_entry object, then pack_logic_module <shared object> <UNIT.rel> 4 0.\n";

// The text is the same either way. Help that was asked for goes to stdout with exit code 0, so it
// can be piped; a command line that main could not match gets it on stderr with 2, which stays
// distinct from the 1 that a command returns when its work fails.
int Usage(bool asked)
{
    std::fputs(kHelp, asked ? stdout : stderr);
    return asked ? 0 : 2;
}

// Both images are built in memory before either is written, so a description that cannot be read
// or built leaves earlier image files as they were.
int Static(const char* descriptionPath, const char* neutralPath, const char* localePath)
{
    std::vector<uint8_t> text;
    if (!lub::ReadFileBytes(descriptionPath, &text))
    {
        std::fprintf(stderr, "lubuilder_cli: cannot read \"%s\"\n", descriptionPath);
        return 1;
    }
    std::vector<uint8_t> neutral;
    std::vector<uint8_t> locale;
    std::string error;
    if (!lub::BuildStaticResources(std::string(text.begin(), text.end()), &neutral, &locale, &error))
    {
        std::fprintf(stderr, "%s: %s\n", descriptionPath, error.c_str());
        return 1;
    }
    // The || stops at the first failure: if the neutral image cannot be written, the locale image
    // is not tried, and error holds the reason for the one that failed. When only the second write
    // fails, the neutral image has already been written.
    if (!lub::WriteFileBytes(neutralPath, neutral, &error) ||
        !lub::WriteFileBytes(localePath, locale, &error))
    {
        std::fprintf(stderr, "lubuilder_cli: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

// moduleFolder is where relative logicmodule paths start; main passes an empty string when the
// command line gives none.
int Game(const char* descriptionPath, const char* root, const char* moduleFolder)
{
    std::vector<uint8_t> text;
    if (!lub::ReadFileBytes(descriptionPath, &text))
    {
        std::fprintf(stderr, "lubuilder_cli: cannot read \"%s\"\n", descriptionPath);
        return 1;
    }
    std::string error;
    if (!lub::WriteGameFromDescription(std::string(text.begin(), text.end()), root, &error, moduleFolder))
    {
        std::fprintf(stderr, "%s: %s\n", descriptionPath, error.c_str());
        return 1;
    }
    return 0;
}

// Only mCompressed is set here; the other parameters keep their defaults, and the names and item
// count in the closing message are read back from params. The image size comes from the writer
// through size.
int Bench(const char* root, bool compressed)
{
    lub::BenchmarkGame params;
    params.mCompressed = compressed;
    uint32_t size = 0;
    std::string error;
    if (!lub::WriteBenchmarkGame(root, params, &size, &error))
    {
        std::fprintf(stderr, "lubuilder_cli: %s\n", error.c_str());
        return 1;
    }
    std::printf("wrote %s/%s/%s: %u items, general image %u bytes\n", root, params.mGame.c_str(),
                params.mLoadUnit.c_str(), params.mItemCount, size);
    return 0;
}

// Ignores case by raising a copy of the last four characters: "UNIT.rel" gives ".rel", then
// ".REL", a match, while "UNIT.WII" gives ".WII" and fails.
bool EndsWithRel(const std::string& path)
{
    // For a shorter path the unsigned size() - 4 would wrap to a huge position and substr would
    // throw std::out_of_range.
    if (path.size() < 4)
    {
        return false;
    }
    std::string end = path.substr(path.size() - 4);
    for (char& c : end)
    {
        // toupper is defined only for EOF and unsigned char values, so a negative char from a
        // non-ASCII path has to be cast first.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return end == ".REL";
}

int Check(const char* path)
{
    std::vector<uint8_t> bytes;
    if (!lub::ReadFileBytes(path, &bytes))
    {
        std::fprintf(stderr, "lubuilder_cli: cannot read \"%s\"\n", path);
        return 1;
    }
    uint32_t magic = 0;
    // A file of fewer than four bytes leaves magic at 0; otherwise memcpy takes the first word in
    // host byte order, whatever the buffer's alignment.
    if (bytes.size() >= sizeof(magic))
    {
        std::memcpy(&magic, bytes.data(), sizeof(magic));
    }
    // Either sign is enough. A module saved under another name is still known by its first word,
    // and a .rel file with other contents is told why it is no module instead of getting a
    // load-unit message.
    if (EndsWithRel(path) || magic == kOSModuleMagic)
    {
        const char* why = platform::os::CheckModule(bytes.data(), bytes.size());
        if (why != nullptr)
        {
            std::printf("%s: not a logic module of this host: %s\n", path, why);
            return 1;
        }
        // The header is copied out only once CheckModule has returned null, its sign of
        // acceptance, because the fields printed below mean nothing in a file it refused.
        OSModuleHeader header;
        std::memcpy(&header, bytes.data(), sizeof(header));
        std::printf("%s: a logic module of this host (version %u, a shared object of %u bytes, %u bytes of "
                    "uninitialised data)\n",
                    path, header.version, header.objectSize, header.bssSize);
        return 0;
    }
    const lip::LoadUnitCheck_e result =
        lip::LoadUnit::Check(bytes.data(), static_cast<unsigned long>(bytes.size()));
    std::printf("%s: %s\n", path, lip::GetLoadUnitCheckMessage(result));
    return result == lip::kLoadUnitOk ? 0 : 1;
}

}  // namespace

// A command must match in argument count as well as in name, and the count includes the program
// itself, so "check a.WII" has argc 3. Testing the count first keeps argv[1] from being compared
// when it is absent. A known command with too many or too few words falls through to the usage
// text.
int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
                      std::strcmp(argv[1], "help") == 0))
    {
        return Usage(true);
    }
    if (argc == 5 && std::strcmp(argv[1], "static") == 0)
    {
        return Static(argv[2], argv[3], argv[4]);
    }
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "game") == 0)
    {
        return Game(argv[2], argv[3], argc == 5 ? argv[4] : "");
    }
    // A word after the folder must be exactly "compressed", or the test fails and the usage text
    // follows; argc == 4 alone can therefore serve as the flag in the call.
    if ((argc == 3 || (argc == 4 && std::strcmp(argv[3], "compressed") == 0)) &&
        std::strcmp(argv[1], "bench") == 0)
    {
        return Bench(argv[2], argc == 4);
    }
    if (argc == 3 && std::strcmp(argv[1], "check") == 0)
    {
        return Check(argv[2]);
    }
    return Usage(false);
}
