// Command-line front end of the load-unit builder.
//   lubuilder_cli static <description> <neutral image> <locale image>
//       writes the engine's built-in load units from their description
//   lubuilder_cli game <description> <root folder>
//       writes the files of the game that the description names under the folder
//   lubuilder_cli bench <root folder> [compressed]
//       writes the streamer's benchmark game under the folder
//   lubuilder_cli check <image>
//       tells whether an image file is a sound load-unit image of this host
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Libraries/Base/LoadInPlace/LoadUnit.h"
#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

namespace
{

int Usage()
{
    std::fprintf(stderr,
                 "usage: lubuilder_cli static <description> <neutral image> <locale image>\n"
                 "       lubuilder_cli game <description> <root folder>\n"
                 "       lubuilder_cli bench <root folder> [compressed]\n"
                 "       lubuilder_cli check <image>\n");
    return 2;
}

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
    if (!lub::WriteFileBytes(neutralPath, neutral, &error) ||
        !lub::WriteFileBytes(localePath, locale, &error))
    {
        std::fprintf(stderr, "lubuilder_cli: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

int Game(const char* descriptionPath, const char* root)
{
    std::vector<uint8_t> text;
    if (!lub::ReadFileBytes(descriptionPath, &text))
    {
        std::fprintf(stderr, "lubuilder_cli: cannot read \"%s\"\n", descriptionPath);
        return 1;
    }
    std::string error;
    if (!lub::WriteGameFromDescription(std::string(text.begin(), text.end()), root, &error))
    {
        std::fprintf(stderr, "%s: %s\n", descriptionPath, error.c_str());
        return 1;
    }
    return 0;
}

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

int Check(const char* path)
{
    std::vector<uint8_t> image;
    if (!lub::ReadFileBytes(path, &image))
    {
        std::fprintf(stderr, "lubuilder_cli: cannot read \"%s\"\n", path);
        return 1;
    }
    const lip::LoadUnitCheck_e result =
        lip::LoadUnit::Check(image.data(), static_cast<unsigned long>(image.size()));
    std::printf("%s: %s\n", path, lip::GetLoadUnitCheckMessage(result));
    return result == lip::kLoadUnitOk ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "static") == 0)
    {
        return Static(argv[2], argv[3], argv[4]);
    }
    if (argc == 4 && std::strcmp(argv[1], "game") == 0)
    {
        return Game(argv[2], argv[3]);
    }
    if ((argc == 3 || (argc == 4 && std::strcmp(argv[3], "compressed") == 0)) &&
        std::strcmp(argv[1], "bench") == 0)
    {
        return Bench(argv[2], argc == 4);
    }
    if (argc == 3 && std::strcmp(argv[1], "check") == 0)
    {
        return Check(argv[2]);
    }
    return Usage();
}
