// Games: the files of their load units under the folder layout G/L/, and "lusizes.tbl"; the benchmark game.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>

#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

namespace lub
{

namespace
{

// A folder that already exists counts as success, so a game can be written again over an earlier
// one. mkdir makes only the last part of the path, so callers create the parents first.
bool MakeFolder(const std::string& path, std::string* error)
{
    if (mkdir(path.c_str(), 0777) == 0 || errno == EEXIST)
    {
        return true;
    }
    if (error != nullptr)
    {
        *error = "cannot create folder \"" + path + "\": " + std::strerror(errno);
    }
    return false;
}

// One line of the size table and, when mWrite is set, one file on disc. An entry that is only
// listed has no bytes, but its path still matters: WriteGame removes the file found there.
struct GameFile
{
    std::string mRelative;  // "G\L\L.WII": the key of "lusizes.tbl"
    std::string mPath;      // root/G/L/L.WII
    std::vector<uint8_t> mBytes;
    uint32_t mListedSize;
    bool mWrite;
};

// Builds the images anew on each call. Both the size text and the written game come from this
// list, so their names and sizes agree.
std::vector<GameFile> ListFiles(const std::string& game, const LoadUnitBuilder& lu, const std::string& root)
{
    const std::string g = ToUpper(game);
    const std::string l = ToUpper(lu.GetName());
    const std::string relFolder = g + "\\" + l + "\\";
    const std::string folder = root + "/" + g + "/" + l + "/";
    std::vector<GameFile> files;
    auto add = [&](const std::string& file, std::vector<uint8_t> bytes, bool compressed)
    {
        GameFile f;
        f.mRelative = relFolder + file;
        f.mPath = folder + file;
        // Taken while bytes still holds the plain data, before it is compressed or moved away.
        f.mListedSize = static_cast<uint32_t>(bytes.size());
        f.mWrite = true;
        if (compressed)
        {
            // Copied before f gets its bytes, so this entry carries only names and the plain size.
            GameFile plain = f;
            plain.mWrite = false;  // listed with its plain size, written only in compressed form
            files.push_back(plain);
            // The last two letters give way to "cp": "INTRO.WII" becomes "INTRO.Wcp".
            std::string cp = file.substr(0, file.size() - 2) + "cp";
            f.mRelative = relFolder + cp;
            f.mPath = folder + cp;
            f.mBytes = CompressImage(bytes);
            f.mListedSize = static_cast<uint32_t>(f.mBytes.size());
        }
        else
        {
            f.mBytes = std::move(bytes);
        }
        files.push_back(std::move(f));
    };
    add(l + ".WII", lu.BuildImage(kGeneralImage), lu.IsCompressedOnly(kGeneralImage));
    if (lu.HasLanguageImage())
    {
        add(l + "_" + ToUpper(lu.GetLanguage()) + ".WII", lu.BuildImage(kLanguageImage),
            lu.IsCompressedOnly(kLanguageImage));
    }
    // Listed for each load unit and never compressed; the sound banks and the module below appear
    // only when they have data.
    add(l + ".WIL", lu.BuildImage(kLogicCodeImage), false);
    if (!lu.GetSoundBank().empty())
    {
        add(l + ".SBK", lu.GetSoundBank(), false);
    }
    if (!lu.GetLanguageSoundBank().empty())
    {
        add(l + "_" + ToUpper(lu.GetAudioLanguage()) + ".SBK", lu.GetLanguageSoundBank(), false);
    }
    if (!lu.GetLogicModule().empty())
    {
        add(l + ".REL", lu.GetLogicModule(), false);
    }
    return files;
}

// Entries of an existing "lusizes.tbl": quoted path, '=', size; other text is skipped.
void ParseSizes(const std::string& text, std::map<std::string, std::string>* entries,
                std::vector<std::string>* order)
{
    // Reads entries such as "G\L\L.WII" = 1234 until one is incomplete, and keeps those found so
    // far. The digits are copied as text, so a large number cannot overflow.
    size_t at = 0;
    for (;;)
    {
        const size_t open = text.find('"', at);
        if (open == std::string::npos)
        {
            return;
        }
        const size_t close = text.find('"', open + 1);
        if (close == std::string::npos)
        {
            return;
        }
        const size_t eq = text.find('=', close);
        if (eq == std::string::npos)
        {
            return;
        }
        size_t digits = text.find_first_of("0123456789", eq);
        if (digits == std::string::npos)
        {
            return;
        }
        size_t end = text.find_first_not_of("0123456789", digits);
        // The number may be the last thing in the text, with no newline after it.
        if (end == std::string::npos)
        {
            end = text.size();
        }
        const std::string path = text.substr(open + 1, close - open - 1);
        // Keys are upper case, so paths that differ only in case are one entry; the stored line
        // keeps the spelling it had.
        const std::string key = ToUpper(path);
        // The first of two equal entries wins, and the key enters order once, so the table is
        // written back without repeats.
        if (entries->find(key) == entries->end())
        {
            (*entries)[key] = "\"" + path + "\" = " + text.substr(digits, end - digits);
            order->push_back(key);
        }
        at = end;
    }
}

}  // namespace

GameBuilder::GameBuilder(const std::string& game) : mGame(game)
{
    if (game.empty() || game.size() > 8)
    {
        throw std::logic_error("lub: a game name has 1 to 8 characters");
    }
}

LoadUnitBuilder& GameBuilder::AddLoadUnit(const std::string& name, uint16_t index, uint16_t parentIndex)
{
    if (name.empty() || name.size() > 8)
    {
        throw std::logic_error("lub: a load-unit name has 1 to 8 characters");
    }
    // The reference returned points into mLoadUnits, so it must not outlive this GameBuilder.
    mLoadUnits.emplace_back(name, index, parentIndex);
    return mLoadUnits.back();
}

// Compares without regard to case, since the folder and file names are written in upper case.
// Returns the first match, or null when there is none.
LoadUnitBuilder* GameBuilder::FindLoadUnit(const std::string& name)
{
    for (LoadUnitBuilder& lu : mLoadUnits)
    {
        if (ToUpper(lu.GetName()) == ToUpper(name))
        {
            return &lu;
        }
    }
    return nullptr;
}

// Lists this game alone, without merging an existing table as WriteGame does. The root can be
// empty because only the relative names and sizes are used.
std::string GameBuilder::GetLUSizesText() const
{
    std::string text;
    for (const LoadUnitBuilder& lu : mLoadUnits)
    {
        for (const GameFile& file : ListFiles(mGame, lu, ""))
        {
            text += "\"" + file.mRelative + "\" = " + std::to_string(file.mListedSize) + "\n";
        }
    }
    return text;
}

bool GameBuilder::WriteGame(const std::string& root, std::string* error) const
{
    std::map<std::string, std::string> entries;
    std::vector<std::string> order;
    std::vector<uint8_t> existing;
    const std::string sizesPath = root + "/lusizes.tbl";
    // Lines already in the table are kept, so several games can share one root. A table that
    // cannot be read counts as empty.
    if (ReadFileBytes(sizesPath, &existing))
    {
        ParseSizes(std::string(existing.begin(), existing.end()), &entries, &order);
    }
    if (!MakeFolder(root, error) || !MakeFolder(root + "/" + ToUpper(mGame), error))
    {
        return false;
    }
    for (const LoadUnitBuilder& lu : mLoadUnits)
    {
        if (!MakeFolder(root + "/" + ToUpper(mGame) + "/" + ToUpper(lu.GetName()), error))
        {
            return false;
        }
        for (const GameFile& file : ListFiles(mGame, lu, root))
        {
            // A failure stops here: files written so far stay on disc, and the size table is left
            // as it was.
            if (file.mWrite && !WriteFileBytes(file.mPath, file.mBytes, error))
            {
                return false;
            }
            if (!file.mWrite)
            {
                // A plain image left by an earlier write would be read in place of the compressed one.
                std::remove(file.mPath.c_str());
            }
            const std::string key = ToUpper(file.mRelative);
            // A known file keeps its place in the table and only its line is replaced; a new one
            // goes to the end. Each key in entries must also be in order, or its line would be
            // lost.
            if (entries.find(key) == entries.end())
            {
                order.push_back(key);
            }
            entries[key] = "\"" + file.mRelative + "\" = " + std::to_string(file.mListedSize);
        }
    }
    std::string text;
    for (const std::string& key : order)
    {
        text += entries[key] + "\n";
    }
    // Written last, once each file it lists for this game is in place.
    return WriteFileBytes(sizesPath, std::vector<uint8_t>(text.begin(), text.end()), error);
}

// ---------------------------------------------------------------------------------------------------------
// Benchmark fixture

bool WriteBenchmarkGame(const std::string& root, const BenchmarkGame& params, uint32_t* imageSize,
                        std::string* error)
{
    GameBuilder game(params.mGame);
    LoadUnitBuilder& lu = game.AddLoadUnit(params.mLoadUnit, 1);
    lu.AddSoundRefCounter(params.mLoadUnit);
    // Item types that no item class of the engine uses: their items stay raw unless a test registers them.
    static const uint32_t kFreeTypes[] = {20, 21, 22, 25, 26, 27, 28, 29, 30, 31, 33, 35,
                                          37, 45, 46, 47, 48, 49, 52, 53, 54, 55, 56, 57,
                                          61, 62, 63, 64, 65, 66, 68, 71, 72, 74, 75};
    // Keeps the index i / 4096 below inside the list: 35 types with 4096 items each allow 143,360
    // items.
    if (params.mItemCount > sizeof(kFreeTypes) / sizeof(kFreeTypes[0]) * 4096u)
    {
        throw std::logic_error("lub: too many benchmark items");
    }
    char name[32];
    for (uint32_t i = 0; i < params.mItemCount; ++i)
    {
        // Items 0 to 4095 take type 20, item 4096 starts type 21, and so on down the list.
        const uint32_t type = kFreeTypes[i / 4096];
        std::snprintf(name, sizeof(name), "item%u", i);
        // At least 64 bytes, so the words at 48 and 52 and some filler from 56 fit even when a
        // smaller size is asked for.
        Item& item = lu.AddItem(type, name, std::max<uint32_t>(params.mItemBytes, 64));
        item.SetU32(48, i);
        item.SetOffset(52, 56);
        // The filler depends only on position and item number, so equal parameters give equal
        // bytes. A tail shorter than a word is left alone.
        for (size_t at = 56; at + 4 <= item.GetSize(); at += 4)
        {
            item.SetU32(at, static_cast<uint32_t>(at * 2654435761u) ^ i);
        }
    }
    lu.SetCompressedOnly(kGeneralImage, params.mCompressed);
    // This is the size of the plain image even when only the compressed form is written, since
    // compression happens later in ListFiles.
    if (imageSize != nullptr)
    {
        *imageSize = static_cast<uint32_t>(lu.BuildImage(kGeneralImage).size());
    }
    return game.WriteGame(root, error);
}

}  // namespace lub
