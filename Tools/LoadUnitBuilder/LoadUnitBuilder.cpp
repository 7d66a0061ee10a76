// Items and the images that hold them: item bytes and offsets, the table layout, header and directory.
#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace lub
{

namespace
{

// Works only for a power-of-two alignment, whose low bits the mask clears: 50 aligned to 16 is 65
// with the low four bits cleared, 64, while 48 stays 48.
uint32_t AlignUp(uint32_t value, uint32_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

// Stores the word in the host's byte order without a range check; BuildImage sizes the whole image
// before its first call.
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    std::memcpy(&bytes[at], &value, 4);
}

// Clears the whole field first, so a shorter text is zero-padded. A text that fills the field or
// exceeds it is cut there and has no terminator.
void PutText(std::vector<uint8_t>& bytes, size_t at, const std::string& text, size_t field)
{
    std::memset(&bytes[at], 0, field);
    std::memcpy(&bytes[at], text.data(), std::min(text.size(), field));
}

// The text with the ASCII letters from..from+25 moved to the other case (from 'a' or 'A').
std::string ShiftCase(const std::string& text, char from)
{
    const char to = from == 'a' ? 'A' : 'a';
    std::string out = text;
    for (char& c : out)
    {
        if (c >= from && c <= from + 25)
        {
            c = static_cast<char>(c - from + to);
        }
    }
    return out;
}

std::string ToLower(const std::string& text)
{
    return ShiftCase(text, 'A');
}

}  // namespace

std::string ToUpper(const std::string& text)
{
    return ShiftCase(text, 'a');
}

// ---------------------------------------------------------------------------------------------------------
// Item

void Item::CheckRange(size_t at, size_t size) const
{
    // Testing at first keeps the subtraction from wrapping: in a 64-byte item, 4 bytes at 62 fail
    // because only 2 remain. Entries made by AddEntry have no bytes and refuse every write.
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
    // A power of two shares no bit with the number below it; 12 is refused because 12 & 11 is 8.
    if (alignment < 4 || (alignment & (alignment - 1)) != 0)
    {
        throw std::logic_error("lub: item alignment must be a power of two of at least 4");
    }
    mAlignment = alignment;
    return *this;
}

// The scalar setters store the value's bytes as the host holds them and leave the range check to
// SetBytes.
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
    // An empty write may sit exactly at the end of the item, where there is no element to index.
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

// Pads with zeros up to the alignment, which counts from the item's start; it holds in the image
// only if the item's own alignment is at least as large. The bytes may be reallocated, so data
// must not point into this item, and callers keep the returned offset rather than a pointer.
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

// Some values are reserved to mean null, so a real target that has one of them is refused here
// instead of being lost at load time.
Item& Item::SetOffset(size_t at, uint32_t target)
{
    if (lip::IsNullOffset(target))
    {
        throw std::logic_error("lub: offset " + std::to_string(target) + " reads as null");
    }
    return SetU32(at, target);
}

// Item positions are not known until BuildImage lays the image out, so the target is only recorded
// here and the field is filled in there. Both items must end up in the same image.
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

// Stores a hash of type and name without looking the target up, so it may be added later or belong
// to another load unit.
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

// The common path of AddItem, AddRawItem and AddEntry. All checks come before the item is created,
// so a refused call leaves no half-made item behind.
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
    // Each type's table keeps its general items first, followed by the items of a single partner
    // image. After two general items and a language item of one type, with indices 0, 1 and 2,
    // another general item of that type throws.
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
    // The tables and the recorded cross offsets hold pointers to items, so mItems must be a
    // container that does not move its elements when it grows.
    mItems.emplace_back();
    Item& item = mItems.back();
    item.mType = type;
    item.mName = name;
    item.mImage = image;
    // The table's size before the push is the new item's index, so the first item of a type gets 0
    // and FindItemByUid can index the table directly.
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
    // The head keeps at most 32 characters of the name, while the hash made in NewEntry comes from
    // the name as passed, so longer names still hash apart.
    item.SetString(offsetof(lip::LoadUnitItemHead, mName), name, 32);
    return item;
}

// The bytes are stored as given, head included; the UID assigned here goes into the tables but is
// not written into them.
Item& LoadUnitBuilder::AddRawItem(uint32_t type, const std::string& name, const std::vector<uint8_t>& bytes,
                                  ImageKind image)
{
    Item& item = NewEntry(type, name, image);
    item.mBytes = bytes;
    return item;
}

uint32_t LoadUnitBuilder::AddEntry(uint32_t type, const std::string& name, uint32_t word)
{
    // BuildImage copies this word into the table unchanged, so a word that reads as an offset or
    // as a copy word would claim data this entry does not have.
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
    auto table = mTables.find(UIDTYPE_SOUND_REF_COUNTER);
    if (table != mTables.end() && !table->second.empty())
    {
        throw std::logic_error("lub: the sound reference counter must be item 0 of type 19");
    }
    return AddItem(UIDTYPE_SOUND_REF_COUNTER, name, 56);
}

// Names are compared exactly, and since duplicates are accepted, the item added first wins.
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

// Only the type and item index are taken from the UID, so it should be one this builder gave out.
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
    // NewEntry sets a type's partner with its first partner item and never sets it back, so the
    // items themselves need no scan.
    for (const auto& partner : mPartner)
    {
        if (partner.second == kLanguageImage)
        {
            return true;
        }
    }
    return false;
}

// Fixes every table and item position first, then allocates the image once and writes header,
// directory, tables and items into it. The builder is left unchanged, so the images can be built
// in any order.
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
            // The general image lists every item, including those whose bytes lie in a partner
            // image; a partner image lists only its own.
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
        // Each item takes 16 bytes: 8 for its UID and word, 8 for its hash and UID. A table of 3
        // items takes 48 bytes, with the hash half starting at 24.
        size += static_cast<uint32_t>(table.mEntries.size()) * 16u;
    }
    std::map<const Item*, uint32_t> positions;
    // Items are placed in the order they were added, not by type. Entries without bytes get no
    // position.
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
    // A language image adds its language in lower case: "Town" with "English" becomes
    // "Town:english".
    const std::string headerName = image == kLanguageImage ? mName + ":" + ToLower(mLanguage) : mName;
    std::memcpy(header.mName, headerName.data(), std::min(headerName.size(), sizeof(header.mName)));
    std::memcpy(header.mName2, mSecondName.data(), std::min(mSecondName.size(), sizeof(header.mName2)));
    header.mVersion2 = 1;
    std::memcpy(header.mBuild, "Build", 5);
    std::memcpy(&bytes[0], &header, sizeof(header));

    // Every type starts out as an empty table; the loop below overwrites the entries of the types
    // in use.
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
            // Copy words occur only in the general image, since a partner image's tables hold
            // nothing but its own items.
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
            // i is the place in this image's table, not the item index: after two general items, a
            // partner image's entry 0 carries the UID with index 2.
            Put32(bytes, table.mOffset + i * 8, item->mUid);
            Put32(bytes, table.mOffset + i * 8 + 4, word);
        }
        std::vector<const Item*> hashed = table.mHashed;
        // Sorting a copy leaves the data entries in position order. The stable sort keeps items
        // with equal hashes in the order they were added, so the same input gives the same bytes.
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
        // The offsets are filled in after the item's bytes are copied, as the copy would overwrite
        // them.
        for (const Item::CrossOffset& cross : item.mCrossOffsets)
        {
            auto other = positions.find(cross.mOther);
            // A target has no position when it belongs to another image or is an entry without
            // bytes.
            if (other == positions.end())
            {
                throw std::logic_error("lub: item \"" + item.mName + "\" points to an item of another image");
            }
            // The offset counts from the start of the item that holds it. For a target placed
            // earlier it wraps: from an item at 4096 to one at 2048 it is 0xFFFFF800, which is
            // -2048 in 32 bits.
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

}  // namespace lub
