// Load-unit builder: writes the files of a game (images with their header, table directory, item tables
// and sorted hash tables; language and logic-code images with the copy words that join them to the
// general image; the compressed form; "lusizes.tbl"; the folder layout GAME/LU/...). Tests write their
// fixtures with it and the build writes the engine's built-in load units with it.
//
// Benchmark fixture of the streamer: lub::WriteBenchmarkGame (bottom of this header) writes a game with
// one load unit of about 32 MiB in about 50,000 small items, in plain and compressed form.
//
// Builder errors (an item added out of order, a bad type, an offset outside an item) are programming
// errors of the caller and throw std::logic_error; file errors are reported through the results.
//
// Sources by what they write: LoadUnitBuilder.cpp items and images, ImageFiles.cpp the compressed form
// and file bytes, GameBuilder.cpp games, "lusizes.tbl" and the benchmark game, StaticResources.cpp the
// engine's own records (textures, quad palettes, fonts) and the description texts, DamagedImages.cpp
// the damage that tests do to images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"

namespace lub
{

enum ImageKind
{
    kGeneralImage = 0,
    kLanguageImage = 1,   // "L_T.WII": its items are reached through copy words (0) of the general image
    kLogicCodeImage = 2,  // "L.WIL": reached through copy words (0xFFFFFFF1) of the general image
};

// Where a table entry's item lives and what its stored word is.
class Item
{
public:
    uint32_t GetType() const { return mType; }
    uint32_t GetUid() const { return mUid; }
    uint32_t GetNameHash() const { return mHash; }
    const std::string& GetName() const { return mName; }
    ImageKind GetImage() const { return mImage; }

    // Item bytes (the 48-byte head included for items made with AddItem). Zero-filled when created.
    std::vector<uint8_t>& Bytes() { return mBytes; }
    const std::vector<uint8_t>& Bytes() const { return mBytes; }
    size_t GetSize() const { return mBytes.size(); }
    Item& Resize(size_t size);
    // Byte alignment of the item in its image (default 32, a power of two of at least 4).
    Item& SetAlignment(uint32_t alignment);
    uint32_t GetAlignment() const { return mAlignment; }

    Item& SetU8(size_t at, uint8_t value);
    Item& SetU16(size_t at, uint16_t value);
    Item& SetU32(size_t at, uint32_t value);
    Item& SetF32(size_t at, float value);
    Item& SetBytes(size_t at, const void* data, size_t size);
    // Zero-padded text in a field of fieldSize bytes (no terminator when the text fills it).
    Item& SetString(size_t at, const std::string& text, size_t fieldSize);
    // Appends bytes (aligned to `alignment` inside the item first) and returns their item-relative offset.
    uint32_t Append(const void* data, size_t size, uint32_t alignment = 4);

    // An item-relative offset: relocated to item address + target.
    Item& SetOffset(size_t at, uint32_t target);
    // An offset to another item of the same image (+ offsetInOther), fixed when the image is laid out.
    Item& SetOffsetTo(size_t at, const Item& other, uint32_t offsetInOther = 0);
    // The null offset (0xFFFFFFFF).
    Item& SetNull(size_t at);
    // A reference by name hash / by unique id, resolved by the item's constructor through its context.
    Item& SetHashRef(size_t at, uint32_t type, const std::string& name);
    Item& SetUidRef(size_t at, uint32_t uid);

private:
    friend class LoadUnitBuilder;
    struct CrossOffset
    {
        size_t mAt;
        const Item* mOther;
        uint32_t mOffsetInOther;
    };
    void CheckRange(size_t at, size_t size) const;

    uint32_t mType = 0;
    uint32_t mUid = 0;
    uint32_t mHash = 0;
    std::string mName;
    ImageKind mImage = kGeneralImage;
    uint32_t mAlignment = 32;
    bool mHasBytes = true;     // false: an entry with a stored word and no item
    uint32_t mStoredWord = 0;  // for entries without an item
    std::vector<uint8_t> mBytes;
    std::vector<CrossOffset> mCrossOffsets;
};

// One load unit: its general image, optional language image, logic-code image, sound banks and logic
// module. Unique ids are given in the order items are added: per type, the items of the general image
// first, then those of one partner image (language or logic code).
class LoadUnitBuilder
{
public:
    // name: the header's name (and, upper-cased, the load unit's folder and file names).
    LoadUnitBuilder(const std::string& name, uint16_t index, uint16_t parentIndex = lip::kNoParentIndex);

    // An item with the 48-byte head (uid at 12, name at 16), `size` bytes (at least 48), zero-filled.
    Item& AddItem(uint32_t type, const std::string& name, size_t size, ImageKind image = kGeneralImage);
    // An item without a head: exactly these bytes; its name only gives its hash entry.
    Item& AddRawItem(uint32_t type, const std::string& name, const std::vector<uint8_t>& bytes,
                     ImageKind image = kGeneralImage);
    // A data entry of the general image without an item: `word` is stored as is (a null value such as
    // 0xFFFFFFFF or 0x80000001, or 0xFFFFFFFD / 0xFFFFFFF9). Returns its unique id.
    uint32_t AddEntry(uint32_t type, const std::string& name, uint32_t word);
    // The sound reference counter every load unit holds as item 0 of type 19 (56 bytes). Add it first.
    Item& AddSoundRefCounter(const std::string& name);

    Item* FindItem(uint32_t type, const std::string& name);
    Item* FindItemByUid(uint32_t uid);

    const std::string& GetName() const { return mName; }
    uint16_t GetIndex() const { return mIndex; }
    uint16_t GetParentIndex() const { return mParentIndex; }

    // Text language of the language image: two letters, upper case ("EN"); the header gets "name:en".
    void SetLanguage(const std::string& code) { mLanguage = code; }
    const std::string& GetLanguage() const { return mLanguage; }
    // Second name field of the headers (20 characters, not read by the engine).
    void SetSecondName(const std::string& name) { mSecondName = name; }
    // The image is written only in its compressed form (".Wcp" / "_T.Wcp").
    void SetCompressedOnly(ImageKind image, bool compressed);
    bool IsCompressedOnly(ImageKind image) const { return mCompressedOnly[image]; }
    // Sound banks ("L.SBK", "L_A.SBK") and the logic module ("L.REL"): raw bytes, written when not empty.
    void SetSoundBank(const std::vector<uint8_t>& bytes) { mSoundBank = bytes; }
    void SetLanguageSoundBank(const std::string& audioLanguage, const std::vector<uint8_t>& bytes);
    void SetLogicModule(const std::vector<uint8_t>& bytes) { mLogicModule = bytes; }
    // The logic-code image is always written; without items it is a bare header and directory, unless
    // this asks for an empty (0-byte) file.
    void SetEmptyLogicCodeFile(bool empty) { mEmptyLogicCodeFile = empty; }

    bool HasLanguageImage() const;
    // The image's bytes: header, directory, tables (data entries then hash entries sorted by hash), then
    // the items, each at its alignment; a multiple of 32 bytes. The logic-code image of a unit built
    // with SetEmptyLogicCodeFile(true) is empty.
    std::vector<uint8_t> BuildImage(ImageKind image) const;

    const std::vector<uint8_t>& GetSoundBank() const { return mSoundBank; }
    const std::string& GetAudioLanguage() const { return mAudioLanguage; }
    const std::vector<uint8_t>& GetLanguageSoundBank() const { return mLanguageSoundBank; }
    const std::vector<uint8_t>& GetLogicModule() const { return mLogicModule; }

private:
    Item& NewEntry(uint32_t type, const std::string& name, ImageKind image);

    std::string mName;
    uint16_t mIndex;
    uint16_t mParentIndex;
    std::string mLanguage = "EN";
    std::string mSecondName;
    bool mCompressedOnly[3] = {false, false, false};
    bool mEmptyLogicCodeFile = false;
    std::vector<uint8_t> mSoundBank;
    std::string mAudioLanguage = "EN";
    std::vector<uint8_t> mLanguageSoundBank;
    std::vector<uint8_t> mLogicModule;
    std::deque<Item> mItems;  // stable addresses: callers keep Item references
    // Per type: entries in uid order, and which partner image the type uses (kGeneralImage: none yet).
    std::map<uint32_t, std::vector<Item*>> mTables;
    std::map<uint32_t, ImageKind> mPartner;
};

// Damage of a written image as the engine must refuse it (DamagedImages.cpp), done to the table of
// `type`; false, with the image unchanged, when the image lacks what the damage needs.
enum class ImageDamage
{
    kTablesOverlap,        // the table starts at the second entry of the nearest lower table of 2 entries
    kItemMisaligned,       // entry 0's item offset moved by 2 bytes
    kItemNamedTwice,       // entry 1 names entry 0's item
    kItemsOverlap,         // entry 1's item starts 8 bytes into entry 0's
    kSizeNotWordMultiple,  // the image loses its last 2 bytes (type unused)
    kItemHeadCopied,       // entry 0's item's first 32 bytes copied over entry 1's (its id among them)
    kItemIdTopBit,         // the id word of entry 1's item set to 0x80000000
};
bool DamageImage(std::vector<uint8_t>& image, ImageDamage damage, uint32_t type);

// The compressed form: blocks of {u32 length in host order, one zlib stream}, each block (length
// included) at most 0x20000 bytes. chunk: bytes of image per block (shrunk when a block would not fit).
std::vector<uint8_t> CompressImage(const std::vector<uint8_t>& image, uint32_t chunk = 0x10000,
                                   int level = 6);
// Decodes a compressed form; false when a block is cut, oversized or not a complete zlib stream.
bool DecompressImage(const std::vector<uint8_t>& compressed, std::vector<uint8_t>* image);

// A game: its load units, written under a root folder (the engine's working folder).
class GameBuilder
{
public:
    explicit GameBuilder(const std::string& game);
    LoadUnitBuilder& AddLoadUnit(const std::string& name, uint16_t index,
                                 uint16_t parentIndex = lip::kNoParentIndex);
    LoadUnitBuilder* FindLoadUnit(const std::string& name);
    size_t GetLoadUnitCount() const { return mLoadUnits.size(); }
    LoadUnitBuilder* GetLoadUnit(size_t i) { return i < mLoadUnits.size() ? &mLoadUnits[i] : nullptr; }

    // Writes root/G/L/ files for every load unit (G and L upper-cased) and root/"lusizes.tbl" with the
    // sizes of every file, keyed by the path relative to root with backslashes ("G\L\L.WII"). The sizes
    // of images are their plain sizes, also for images written only compressed (a plain image left
    // from an earlier write is removed then). Entries already in
    // root's "lusizes.tbl" for other paths are kept. Returns false with a message on a file error.
    bool WriteGame(const std::string& root, std::string* error = nullptr) const;
    // The "lusizes.tbl" lines of this game.
    std::string GetLUSizesText() const;

    const std::string& GetName() const { return mGame; }

private:
    std::string mGame;
    std::deque<LoadUnitBuilder> mLoadUnits;
};

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes);
std::string ToUpper(const std::string& text);

// Records of the engine's own content, written as the item classes read them.
// Texture (UIDTYPE_TEXTURE, 164 bytes): head; name 64; flags 96; mip levels 100; pixels offset 104; width
// 108; height 112; bytes per pixel 116; palette uid 120 (0xFFFFFFFF none); texture object 124 (zero);
// hardware format 156; 160 zero; the pixels, in the hardware's layout, from the first 32-byte boundary after
// it.
constexpr uint32_t kTextureRecordSize = 164;
Item& AddTexture(LoadUnitBuilder& lu, const std::string& name, uint32_t width, uint32_t height,
                 uint32_t bytesPerPixel, uint32_t hardwareFormat, const std::vector<uint8_t>& pixels,
                 ImageKind image = kGeneralImage, uint32_t mipLevels = 1, uint32_t paletteUid = lip::kStoredNull);
// Bits per texel of a hardware texture format (4, 8, 16 or 32); 0 for a format the builder does not lay out.
uint32_t TexelBits(uint32_t hardwareFormat);
// A linear image (rows top down; one byte per texel for 4-bit formats, the texel's bytes otherwise) in the
// hardware's tiled layout: 32-byte tiles of 8 x 8 (4-bit), 8 x 4 (8-bit) or 4 x 4 (16-bit) texels, and
// 4 x 4 texels in two 32-byte halves (alpha and red, then green and blue) for RGBA8; partial tiles are
// padded with zeros.
std::vector<uint8_t> TileTexels(const std::vector<uint8_t>& linear, uint32_t width, uint32_t height,
                                uint32_t hardwareFormat);
// Palette (UIDTYPE_PALETTE, 112 bytes): head; changed 64; frame count 68; colours per frame 72; current frame 76;
// frame table offset 84 (one item offset per frame, each to its colours); blend buffer 88 (zero); TLUT
// entry count 92; TLUT offset 96 (16-bit RGB5A3 entries); TLUT object 100 (zero).
constexpr uint32_t kPaletteRecordSize = 112;
Item& AddPalette(LoadUnitBuilder& lu, const std::string& name, const std::vector<std::vector<uint32_t>>& frames,
                 const std::vector<uint16_t>& tlut, ImageKind image = kGeneralImage);
// Quad palette (UIDTYPE_QUAD_PALETTE): head; entry count 48; entries offset 52; entries (40 bytes, 4 RGBA8 colours then
// fade state) from 64.
Item& AddQuadPalette(LoadUnitBuilder& lu, const std::string& name, const std::vector<uint32_t>& colours,
                     ImageKind image = kGeneralImage);

// Description texts (their directives are listed in StaticResources.cpp, and named by
// kDescriptionDirectives). The engine's built-in load units: one load unit whose general and language
// images become *neutral and *locale.
extern const char kDescriptionDirectives[];
bool BuildStaticResources(const std::string& description, std::vector<uint8_t>* neutral,
                          std::vector<uint8_t>* locale, std::string* error);
// A whole game ("game" first, then its load units), written under root as GameBuilder::WriteGame does;
// a "logicmodule" of a relative path is read from moduleFolder (else from the working folder). Errors
// name the description's line.
bool WriteGameFromDescription(const std::string& description, const std::string& root, std::string* error,
                              const std::string& moduleFolder = std::string());

// Benchmark fixture: game "BENCH", load unit "BIG" (index 1, no parent) with itemCount items of
// itemBytes bytes each, spread over item types that no engine class uses (at most 4096 per type; a
// test registers factories for them to measure construction), written under root in
// plain form and, when compressed, as "BIG.Wcp" only. Returns the general image's size in *imageSize.
struct BenchmarkGame
{
    std::string mGame = "BENCH";
    std::string mLoadUnit = "BIG";
    uint32_t mItemCount = 50000;
    uint32_t mItemBytes = 640;  // 50,000 x 640 bytes plus tables: about 32 MiB
    bool mCompressed = false;
};
bool WriteBenchmarkGame(const std::string& root, const BenchmarkGame& params, uint32_t* imageSize,
                        std::string* error = nullptr);

}  // namespace lub
