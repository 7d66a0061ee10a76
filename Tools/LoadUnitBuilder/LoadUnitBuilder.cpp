#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

#include <zlib.h>

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace lub
{

namespace
{

uint32_t AlignUp(uint32_t value, uint32_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    std::memcpy(&bytes[at], &value, 4);
}

void PutText(std::vector<uint8_t>& bytes, size_t at, const std::string& text, size_t field)
{
    std::memset(&bytes[at], 0, field);
    std::memcpy(&bytes[at], text.data(), std::min(text.size(), field));
}

std::string ToLower(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
    {
        if (c >= 'A' && c <= 'Z')
        {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

}  // namespace

std::string ToUpper(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
    {
        if (c >= 'a' && c <= 'z')
        {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------------
// Item

void Item::CheckRange(size_t at, size_t size) const
{
    if (!mHasBytes || at > mBytes.size() || size > mBytes.size() - at)
    {
        throw std::logic_error("lub: write outside item \"" + mName + "\"");
    }
}

Item& Item::Resize(size_t size)
{
    mBytes.resize(size, 0);
    return *this;
}

Item& Item::SetAlignment(uint32_t alignment)
{
    if (alignment < 4 || (alignment & (alignment - 1)) != 0)
    {
        throw std::logic_error("lub: item alignment must be a power of two of at least 4");
    }
    mAlignment = alignment;
    return *this;
}

Item& Item::SetU8(size_t at, uint8_t value)
{
    return SetBytes(at, &value, 1);
}

Item& Item::SetU16(size_t at, uint16_t value)
{
    return SetBytes(at, &value, 2);
}

Item& Item::SetU32(size_t at, uint32_t value)
{
    return SetBytes(at, &value, 4);
}

Item& Item::SetF32(size_t at, float value)
{
    return SetBytes(at, &value, 4);
}

Item& Item::SetBytes(size_t at, const void* data, size_t size)
{
    CheckRange(at, size);
    if (size != 0)
    {
        std::memcpy(&mBytes[at], data, size);
    }
    return *this;
}

Item& Item::SetString(size_t at, const std::string& text, size_t fieldSize)
{
    CheckRange(at, fieldSize);
    PutText(mBytes, at, text, fieldSize);
    return *this;
}

uint32_t Item::Append(const void* data, size_t size, uint32_t alignment)
{
    const uint32_t at = AlignUp(static_cast<uint32_t>(mBytes.size()), alignment);
    mBytes.resize(at + size, 0);
    if (size != 0)
    {
        std::memcpy(&mBytes[at], data, size);
    }
    return at;
}

Item& Item::SetOffset(size_t at, uint32_t target)
{
    if (lip::IsNullOffset(target))
    {
        throw std::logic_error("lub: offset " + std::to_string(target) + " reads as null");
    }
    return SetU32(at, target);
}

Item& Item::SetOffsetTo(size_t at, const Item& other, uint32_t offsetInOther)
{
    CheckRange(at, 4);
    mCrossOffsets.push_back(CrossOffset{at, &other, offsetInOther});
    return *this;
}

Item& Item::SetNull(size_t at)
{
    return SetU32(at, lip::kStoredNull);
}

Item& Item::SetHashRef(size_t at, uint32_t type, const std::string& name)
{
    return SetU32(at, lip::MakeNameHash(type, name.c_str()));
}

Item& Item::SetUidRef(size_t at, uint32_t uid)
{
    return SetU32(at, uid);
}

// ---------------------------------------------------------------------------------------------------------
// LoadUnitBuilder

LoadUnitBuilder::LoadUnitBuilder(const std::string& name, uint16_t index, uint16_t parentIndex)
    : mName(name), mIndex(index), mParentIndex(parentIndex)
{
    if (index > lip::kBuiltInLoadUnitIndex)
    {
        throw std::logic_error("lub: load-unit index above 2046");
    }
}

Item& LoadUnitBuilder::NewEntry(uint32_t type, const std::string& name, ImageKind image)
{
    if (!lip::IsItemType(type))
    {
        throw std::logic_error("lub: item type " + std::to_string(type) + " is outside 16-109");
    }
    std::vector<Item*>& table = mTables[type];
    if (table.size() >= 4096)
    {
        throw std::logic_error("lub: more than 4096 items of type " + std::to_string(type));
    }
    ImageKind& partner = mPartner[type];
    if (image == kGeneralImage && partner != kGeneralImage)
    {
        throw std::logic_error("lub: general item \"" + name + "\" of type " + std::to_string(type) +
                               " added after items of a partner image");
    }
    if (image != kGeneralImage)
    {
        if (partner != kGeneralImage && partner != image)
        {
            throw std::logic_error("lub: type " + std::to_string(type) +
                                   " has items in both the language and the logic-code image");
        }
        partner = image;
    }
    mItems.emplace_back();
    Item& item = mItems.back();
    item.mType = type;
    item.mName = name;
    item.mImage = image;
    item.mUid = lip::MakeUid(type, mIndex, static_cast<uint32_t>(table.size()));
    item.mHash = lip::MakeNameHash(type, name.c_str());
    table.push_back(&item);
    return item;
}

Item& LoadUnitBuilder::AddItem(uint32_t type, const std::string& name, size_t size, ImageKind image)
{
    if (size < sizeof(lip::LoadUnitItemHead))
    {
        throw std::logic_error("lub: item \"" + name + "\" is smaller than its 48-byte head");
    }
    Item& item = NewEntry(type, name, image);
    item.mBytes.assign(size, 0);
    item.SetU32(offsetof(lip::LoadUnitItemHead, mUid), item.mUid);
    item.SetString(offsetof(lip::LoadUnitItemHead, mName), name, 32);
    return item;
}

Item& LoadUnitBuilder::AddRawItem(uint32_t type, const std::string& name, const std::vector<uint8_t>& bytes,
                                  ImageKind image)
{
    Item& item = NewEntry(type, name, image);
    item.mBytes = bytes;
    return item;
}

uint32_t LoadUnitBuilder::AddEntry(uint32_t type, const std::string& name, uint32_t word)
{
    if (word == lip::kEntryCopyLanguage || word == lip::kEntryCopyLogicCode || !lip::IsNullOffset(word))
    {
        throw std::logic_error("lub: AddEntry takes a null or kept word, not an offset or a copy word");
    }
    Item& item = NewEntry(type, name, kGeneralImage);
    item.mHasBytes = false;
    item.mStoredWord = word;
    return item.mUid;
}

Item& LoadUnitBuilder::AddSoundRefCounter(const std::string& name)
{
    auto table = mTables.find(19);
    if (table != mTables.end() && !table->second.empty())
    {
        throw std::logic_error("lub: the sound reference counter must be item 0 of type 19");
    }
    return AddItem(19, name, 56);
}

Item* LoadUnitBuilder::FindItem(uint32_t type, const std::string& name)
{
    auto it = mTables.find(type);
    if (it == mTables.end())
    {
        return nullptr;
    }
    for (Item* item : it->second)
    {
        if (item->mName == name)
        {
            return item;
        }
    }
    return nullptr;
}

Item* LoadUnitBuilder::FindItemByUid(uint32_t uid)
{
    auto it = mTables.find(lip::UidType(uid));
    if (it == mTables.end() || lip::UidItemIndex(uid) >= it->second.size())
    {
        return nullptr;
    }
    return it->second[lip::UidItemIndex(uid)];
}

void LoadUnitBuilder::SetCompressedOnly(ImageKind image, bool compressed)
{
    if (image == kLogicCodeImage && compressed)
    {
        throw std::logic_error("lub: the logic-code image has no compressed form");
    }
    mCompressedOnly[image] = compressed;
}

void LoadUnitBuilder::SetLanguageSoundBank(const std::string& audioLanguage,
                                           const std::vector<uint8_t>& bytes)
{
    mAudioLanguage = audioLanguage;
    mLanguageSoundBank = bytes;
}

bool LoadUnitBuilder::HasLanguageImage() const
{
    for (const auto& partner : mPartner)
    {
        if (partner.second == kLanguageImage)
        {
            return true;
        }
    }
    return false;
}

std::vector<uint8_t> LoadUnitBuilder::BuildImage(ImageKind image) const
{
    if (image == kLogicCodeImage && mEmptyLogicCodeFile)
    {
        return {};
    }
    struct Table
    {
        uint32_t mType;
        std::vector<const Item*> mEntries;  // data entries in position order
        std::vector<const Item*> mHashed;   // entries whose hashes this table lists
        uint32_t mOffset = 0;
    };
    std::vector<Table> tables;
    for (const auto& typeTable : mTables)
    {
        Table table;
        table.mType = typeTable.first;
        for (const Item* item : typeTable.second)
        {
            if (image == kGeneralImage || item->mImage == image)
            {
                table.mEntries.push_back(item);
            }
        }
        if (!table.mEntries.empty())
        {
            table.mHashed = table.mEntries;
            tables.push_back(table);
        }
    }

    // Layout: header and directory, tables, then items.
    uint32_t size = lip::kLoadUnitDirectoryEnd;
    for (Table& table : tables)
    {
        table.mOffset = size;
        size += static_cast<uint32_t>(table.mEntries.size()) * 16u;
    }
    std::map<const Item*, uint32_t> positions;
    for (const Item& item : mItems)
    {
        if (item.mImage != image || !item.mHasBytes)
        {
            continue;
        }
        size = AlignUp(size, item.mAlignment);
        positions[&item] = size;
        size += static_cast<uint32_t>(item.mBytes.size());
    }
    size = AlignUp(size, lip::kImageAlignment);

    std::vector<uint8_t> bytes(size, 0);
    lip::LoadUnitHeader header;
    std::memset(&header, 0, sizeof(header));
    header.mFormat = lip::kLoadUnitFormatWord;
    header.mVersion = 1;
    header.mIndex = mIndex;
    header.mParentIndex = mParentIndex;
    const std::string headerName = image == kLanguageImage ? mName + ":" + ToLower(mLanguage) : mName;
    std::memcpy(header.mName, headerName.data(), std::min(headerName.size(), sizeof(header.mName)));
    std::memcpy(header.mName2, mSecondName.data(), std::min(mSecondName.size(), sizeof(header.mName2)));
    header.mVersion2 = 1;
    std::memcpy(header.mBuild, "Build", 5);
    std::memcpy(&bytes[0], &header, sizeof(header));

    for (uint32_t t = 0; t < lip::kLoadUnitTableCount; ++t)
    {
        Put32(bytes, lip::kLoadUnitDirectoryOffset + t * 8, 0);
        Put32(bytes, lip::kLoadUnitDirectoryOffset + t * 8 + 4, lip::kEmptyTableOffset);
    }
    for (const Table& table : tables)
    {
        const uint32_t count = static_cast<uint32_t>(table.mEntries.size());
        Put32(bytes, lip::kLoadUnitDirectoryOffset + table.mType * 8, count);
        Put32(bytes, lip::kLoadUnitDirectoryOffset + table.mType * 8 + 4, table.mOffset);
        for (uint32_t i = 0; i < count; ++i)
        {
            const Item* item = table.mEntries[i];
            uint32_t word;
            if (item->mImage != image)
            {
                word = item->mImage == kLanguageImage ? lip::kEntryCopyLanguage : lip::kEntryCopyLogicCode;
            }
            else if (!item->mHasBytes)
            {
                word = item->mStoredWord;
            }
            else
            {
                word = positions.at(item);
            }
            Put32(bytes, table.mOffset + i * 8, item->mUid);
            Put32(bytes, table.mOffset + i * 8 + 4, word);
        }
        std::vector<const Item*> hashed = table.mHashed;
        std::stable_sort(hashed.begin(), hashed.end(),
                         [](const Item* a, const Item* b) { return a->mHash < b->mHash; });
        const uint32_t hashes = table.mOffset + count * 8;
        for (uint32_t i = 0; i < count; ++i)
        {
            Put32(bytes, hashes + i * 8, hashed[i]->mHash);
            Put32(bytes, hashes + i * 8 + 4, hashed[i]->mUid);
        }
    }
    for (const auto& placed : positions)
    {
        const Item& item = *placed.first;
        if (!item.mBytes.empty())
        {
            std::memcpy(&bytes[placed.second], item.mBytes.data(), item.mBytes.size());
        }
        for (const Item::CrossOffset& cross : item.mCrossOffsets)
        {
            auto other = positions.find(cross.mOther);
            if (other == positions.end())
            {
                throw std::logic_error("lub: item \"" + item.mName + "\" points to an item of another image");
            }
            const uint32_t stored = other->second + cross.mOffsetInOther - placed.second;
            if (lip::IsNullOffset(stored))
            {
                throw std::logic_error("lub: offset from \"" + item.mName + "\" reads as null");
            }
            Put32(bytes, placed.second + cross.mAt, stored);
        }
    }
    return bytes;
}

// ---------------------------------------------------------------------------------------------------------
// Compressed form

std::vector<uint8_t> CompressImage(const std::vector<uint8_t>& image, uint32_t chunk, int level)
{
    std::vector<uint8_t> out;
    size_t at = 0;
    while (at < image.size())
    {
        uLong take = static_cast<uLong>(std::min<size_t>(chunk, image.size() - at));
        for (;;)
        {
            uLongf room = compressBound(take);
            std::vector<uint8_t> block(room);
            if (compress2(block.data(), &room, &image[at], take, level) != Z_OK)
            {
                throw std::runtime_error("lub: zlib failed to compress a block");
            }
            if (room + 4 <= lip::kCompressedBlockMax)
            {
                const uint32_t length = static_cast<uint32_t>(room);
                const size_t start = out.size();
                out.resize(start + 4 + room);
                std::memcpy(&out[start], &length, 4);
                std::memcpy(&out[start + 4], block.data(), room);
                break;
            }
            take /= 2;
        }
        at += take;
    }
    return out;
}

bool DecompressImage(const std::vector<uint8_t>& compressed, std::vector<uint8_t>* image)
{
    image->clear();
    size_t at = 0;
    while (at < compressed.size())
    {
        uint32_t length = 0;
        if (compressed.size() - at < 4)
        {
            return false;
        }
        std::memcpy(&length, &compressed[at], 4);
        if (length + 4 > lip::kCompressedBlockMax || length > compressed.size() - at - 4)
        {
            return false;
        }
        z_stream stream;
        std::memset(&stream, 0, sizeof(stream));
        if (inflateInit(&stream) != Z_OK)
        {
            return false;
        }
        stream.next_in = const_cast<Bytef*>(&compressed[at + 4]);
        stream.avail_in = length;
        int result = Z_OK;
        uint8_t buffer[65536];
        while (result == Z_OK)
        {
            stream.next_out = buffer;
            stream.avail_out = sizeof(buffer);
            result = inflate(&stream, Z_NO_FLUSH);
            image->insert(image->end(), buffer, buffer + (sizeof(buffer) - stream.avail_out));
            if (result == Z_OK && stream.avail_in == 0 && stream.avail_out != 0)
            {
                break;
            }
        }
        inflateEnd(&stream);
        if (result != Z_STREAM_END)
        {
            return false;
        }
        at += 4 + length;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Files

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
    {
        if (error != nullptr)
        {
            *error = "cannot create \"" + path + "\": " + std::strerror(errno);
        }
        return false;
    }
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    if (!(written && closed))
    {
        if (error != nullptr)
        {
            *error = "cannot write \"" + path + "\"";
        }
        return false;
    }
    return true;
}

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
    {
        return false;
    }
    bytes->clear();
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) != 0)
    {
        bytes->insert(bytes->end(), buffer, buffer + got);
    }
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

namespace
{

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

struct GameFile
{
    std::string mRelative;  // "G\L\L.WII": the key of "lusizes.tbl"
    std::string mPath;      // root/G/L/L.WII
    std::vector<uint8_t> mBytes;
    uint32_t mListedSize;
    bool mWrite;
};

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
        f.mListedSize = static_cast<uint32_t>(bytes.size());
        f.mWrite = true;
        if (compressed)
        {
            GameFile plain = f;
            plain.mWrite = false;  // listed with its plain size, written only in compressed form
            files.push_back(plain);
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
        if (end == std::string::npos)
        {
            end = text.size();
        }
        const std::string path = text.substr(open + 1, close - open - 1);
        const std::string key = ToUpper(path);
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
    mLoadUnits.emplace_back(name, index, parentIndex);
    return mLoadUnits.back();
}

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
    return WriteFileBytes(sizesPath, std::vector<uint8_t>(text.begin(), text.end()), error);
}

// ---------------------------------------------------------------------------------------------------------
// Records of the engine's own content

uint32_t TexelBits(uint32_t format)
{
    switch (format)
    {
        case 0x0:  // I4
        case 0x8:  // C4
            return 4;
        case 0x1:  // I8
        case 0x2:  // IA4
        case 0x9:  // C8
            return 8;
        case 0x3:  // IA8
        case 0x4:  // RGB565
        case 0x5:  // RGB5A3
        case 0xA:  // C14X2
            return 16;
        case 0x6:  // RGBA8
            return 32;
        default:
            return 0;
    }
}

std::vector<uint8_t> TileTexels(const std::vector<uint8_t>& linear, uint32_t width, uint32_t height, uint32_t format)
{
    const uint32_t bits = TexelBits(format);
    if (bits == 0)
    {
        throw std::logic_error("lub: the builder lays out no texels of format " + std::to_string(format));
    }
    const uint32_t texelBytes = bits <= 8 ? 1 : bits / 8;
    if (linear.size() != (size_t)width * height * texelBytes)
    {
        throw std::logic_error("lub: the linear image has the wrong size");
    }
    const uint32_t tileW = bits == 16 || bits == 32 ? 4 : 8;
    const uint32_t tileH = bits == 4 ? 8 : 4;
    const uint32_t tilesX = (width + tileW - 1) / tileW, tilesY = (height + tileH - 1) / tileH;
    const uint32_t tileBytes = bits == 32 ? 64 : 32;
    std::vector<uint8_t> out((size_t)tilesX * tilesY * tileBytes, 0);
    auto texel = [&](uint32_t x, uint32_t y, uint32_t b) -> uint8_t
    { return x < width && y < height ? linear[((size_t)y * width + x) * texelBytes + b] : 0; };
    size_t at = 0;
    for (uint32_t ty = 0; ty < tilesY; ++ty)
    {
        for (uint32_t tx = 0; tx < tilesX; ++tx)
        {
            for (uint32_t y = 0; y < tileH; ++y)
            {
                for (uint32_t x = 0; x < tileW; ++x)
                {
                    const uint32_t px = tx * tileW + x, py = ty * tileH + y;
                    const uint32_t i = y * tileW + x;
                    if (bits == 4)
                    {
                        const uint8_t v = (uint8_t)(texel(px, py, 0) & 0x0F);
                        out[at + i / 2] |= (uint8_t)(i % 2 == 0 ? v << 4 : v);
                    }
                    else if (bits == 32)
                    {
                        // R, G, B, A texels: alpha and red in the first half, green and blue in the second.
                        out[at + i * 2] = texel(px, py, 3);
                        out[at + i * 2 + 1] = texel(px, py, 0);
                        out[at + 32 + i * 2] = texel(px, py, 1);
                        out[at + 32 + i * 2 + 1] = texel(px, py, 2);
                    }
                    else
                    {
                        for (uint32_t b = 0; b < texelBytes; ++b)
                        {
                            out[at + i * texelBytes + b] = texel(px, py, b);
                        }
                    }
                }
            }
            at += tileBytes;
        }
    }
    return out;
}

Item& AddTexture(LoadUnitBuilder& lu, const std::string& name, uint32_t width, uint32_t height,
                 uint32_t bytesPerPixel, uint32_t hardwareFormat, const std::vector<uint8_t>& pixels,
                 ImageKind image, uint32_t mipLevels, uint32_t paletteUid)
{
    Item& item = lu.AddItem(lip::kItemTypeTexture, name, kTextureRecordSize, image);
    item.SetString(64, name, 32);
    item.SetU32(96, 0);
    item.SetU32(100, mipLevels);
    item.SetU32(108, width);
    item.SetU32(112, height);
    item.SetU32(116, bytesPerPixel);
    item.SetU32(120, paletteUid);
    item.SetU32(156, hardwareFormat);
    item.SetU32(160, 0);
    const uint32_t at = item.Append(pixels.data(), pixels.size(), 32);
    item.SetOffset(104, at);
    item.Resize((item.GetSize() + 31) & ~size_t(31));
    return item;
}

Item& AddPalette(LoadUnitBuilder& lu, const std::string& name, const std::vector<std::vector<uint32_t>>& frames,
                 const std::vector<uint16_t>& tlut, ImageKind image)
{
    const uint32_t perFrame = frames.empty() ? 0 : static_cast<uint32_t>(frames[0].size());
    for (const auto& frame : frames)
    {
        if (frame.size() != perFrame)
        {
            throw std::logic_error("lub: every palette frame has the same number of colours");
        }
    }
    Item& item = lu.AddItem(lip::kItemTypePalette, name, kPaletteRecordSize, image);
    item.SetU32(64, 0);
    item.SetU32(68, static_cast<uint32_t>(frames.size()));
    item.SetU32(72, perFrame);
    item.SetU32(76, 0);
    item.SetU32(88, 0);
    item.SetU32(92, static_cast<uint32_t>(tlut.size()));
    std::vector<uint32_t> table(frames.size(), 0);
    const uint32_t tableAt = item.Append(table.data(), table.size() * 4 + 4, 4);
    item.SetOffset(84, tableAt);
    for (size_t f = 0; f < frames.size(); ++f)
    {
        item.SetOffset(tableAt + f * 4, item.Append(frames[f].data(), frames[f].size() * 4, 4));
    }
    item.SetOffset(96, item.Append(tlut.data(), tlut.size() * 2 + 2, 32));
    item.Resize((item.GetSize() + 31) & ~size_t(31));
    return item;
}

Item& AddQuadPalette(LoadUnitBuilder& lu, const std::string& name, const std::vector<uint32_t>& colours,
                     ImageKind image)
{
    if (colours.size() % 4 != 0)
    {
        throw std::logic_error("lub: a quad palette entry has four colours");
    }
    const uint32_t count = static_cast<uint32_t>(colours.size() / 4);
    Item& item = lu.AddItem(lip::kItemTypeQuadPalette, name, 64 + count * 40, image);
    item.SetU32(48, count);
    item.SetOffset(52, 64);
    for (uint32_t e = 0; e < count; ++e)
    {
        const uint32_t entry = 64 + e * 40;
        for (uint32_t c = 0; c < 4; ++c)
        {
            // Channel bytes 0 to 3 in memory order: R, G, B, A of 0xRRGGBBAA.
            const uint32_t rgba = colours[e * 4 + c];
            const uint8_t channels[4] = {uint8_t(rgba >> 24), uint8_t(rgba >> 16), uint8_t(rgba >> 8),
                                         uint8_t(rgba)};
            item.SetBytes(entry + c * 4, channels, 4);
        }
        item.SetU32(entry + 28, e);
        item.SetU32(entry + 32, e);
        item.SetU32(entry + 36, e);
    }
    return item;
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
    if (params.mItemCount > sizeof(kFreeTypes) / sizeof(kFreeTypes[0]) * 4096u)
    {
        throw std::logic_error("lub: too many benchmark items");
    }
    char name[32];
    for (uint32_t i = 0; i < params.mItemCount; ++i)
    {
        const uint32_t type = kFreeTypes[i / 4096];
        std::snprintf(name, sizeof(name), "item%u", i);
        Item& item = lu.AddItem(type, name, std::max<uint32_t>(params.mItemBytes, 64));
        item.SetU32(48, i);
        item.SetOffset(52, 56);
        for (size_t at = 56; at + 4 <= item.GetSize(); at += 4)
        {
            item.SetU32(at, static_cast<uint32_t>(at * 2654435761u) ^ i);
        }
    }
    lu.SetCompressedOnly(kGeneralImage, params.mCompressed);
    if (imageSize != nullptr)
    {
        *imageSize = static_cast<uint32_t>(lu.BuildImage(kGeneralImage).size());
    }
    return game.WriteGame(root, error);
}

}  // namespace lub
