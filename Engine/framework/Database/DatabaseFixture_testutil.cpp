/*
 * Writes a small game of sound and deliberately damaged load units to a temporary folder once per
 * test run, and sets the database manager up to load from it. Items of the test types log their
 * construction and destruction, and a fake client records the events that the database commands
 * send. The helpers after that steer the clock, collect printed reports and run the image checks
 * on bytes in memory. Logs, events, clock and reports are globals shared by the tests, so what one
 * test leaves there the next one sees. The game has to be written before the damage is patched
 * into its files.
 */
#include "Engine/framework/Database/DatabaseFixture_testutil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "Engine/Libraries/H/Audio/HAMgr.h"
#include "Engine/framework/Database/DatabaseCommands.h"
#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/EnglishController_testutil.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/Database/GameObjectLookupInterface.h"
#include "Engine/framework/Database/TypeRegistry.h"
#include "Libraries/Base/LoadInPlace/LoadInPlaceBase.h"
#include "Libraries/Base/LoadInPlace/LoadUnit.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/Memory/MMAlign.h"
#include "Libraries/Base/Memory/MMBlockOwners.h"
#include "Libraries/Base/Memory/MMMemory.h"
#include "Libraries/Base/Stream/DTLUSizesFile.h"
#include "Platform/DVD/DVD.h"
#include "Platform/OS/OS.h"
#include "Testing/TempFolder.h"
#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"
#include "Tools/LoadUnitBuilder/SoundWriters.h"

namespace dbtest
{
namespace
{
// Owns the folder that gRoot names; resetting it comes last in TearDown.
std::unique_ptr<testutil::TempFolder> gDisc;
std::string gRoot;
ItemLog gLog;
std::vector<Event> gEvents;

// Copied with memcpy because the offset need not suit the alignment of a word, and the bytes
// belong to an object of another type.
uint32_t ReadWord(const void* item, uint32_t at)
{
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(item) + at, 4);
    return v;
}

// Picks the fault that test items commit; it is read when an item is constructed and again when it
// is destroyed.
ItemLeak geItemLeak = ItemLeak::kNone;
// Blocks test items made and hold, by item; blocks they left behind.
std::vector<std::pair<const void*, void*>> gItemBlocks;
// Blocks whose item is gone. FreeLeakedBlocks releases them once a test has seen the leak.
std::vector<void*> gLeakedBlocks;

// An item constructed in place over its record: head (uid at 12), reference hash at 48, resolved at 52.
class TestItem : public lip::LoadInPlaceBase
{
public:
    // The loaded record already lies in the storage when this runs, so the words are read from
    // this itself. The class must not gain members of its own, as they would lie over the record.
    explicit TestItem(const lip::RelocationContext& ctx)
    {
        const uint32_t uid = ReadWord(this, 12);
        // Taken before the scope below opens, so the block belongs to the owner that is current
        // while the item is built.
        void* block = geItemLeak == ItemLeak::kNotFreedOnDestroy ? MMMalloc(48) : nullptr;
        {
            const memory::BlockOwnerScope testsOwn(0);  // the log is the test's, not the load unit's
            gLog.mConstructed.push_back(uid);
            // The top byte of a uid is its type: 0x2A800001 gives 0x2A.
            gLog.mConstructedTypes.push_back(uid >> 24);
            if (block != nullptr)
            {
                gItemBlocks.emplace_back(this, block);
            }
        }
        // Offset of a part, counted from the item's own start; 0 means it has none. Whether its 16
        // bytes lie inside the loaded data is logged and left for the test to judge.
        const uint32_t part = ReadWord(this, 60);
        if (part != 0)
        {
            const memory::BlockOwnerScope testsOwn(0);
            gLog.mPartsReachable.push_back(ctx.IsInsideData(reinterpret_cast<const uint8_t*>(this) + part, 16));
        }
        const uint32_t hash = ReadWord(this, 48);
        void* ref = hash != 0 ? ctx.InternalQueryByHash(hash) : nullptr;
        // Stored even when null, so ResolvedRef can tell an unresolved reference. Offset 52 is no
        // multiple of 8, hence memcpy for the pointer.
        std::memcpy(reinterpret_cast<uint8_t*>(this) + 52, &ref, sizeof(ref));
    }
    ~TestItem() override
    {
        // Allocated outside the scope that follows, so that the block is charged to the owner
        // current during the destruction.
        void* made = geItemLeak == ItemLeak::kMadeOnDestroy ? MMMalloc(48) : nullptr;
        const memory::BlockOwnerScope testsOwn(0);
        gLog.mDestroyed.push_back(ReadWord(this, 12));
        if (made != nullptr)
        {
            gLeakedBlocks.push_back(made);
        }
        // Goes by the item and not by geItemLeak, so an item built while the fault was on is still
        // found after a test has switched it off.
        for (auto it = gItemBlocks.begin(); it != gItemBlocks.end(); ++it)
        {
            if (it->first == this)
            {
                gLeakedBlocks.push_back(it->second);  // the fault: the destructor forgets its block
                // The iterator is invalid after the erase, so the loop must end here.
                gItemBlocks.erase(it);
                break;
            }
        }
    }
};

LogicInterface_t_ gClient;
IDatabaseEvents_ gTable;
const unsigned long kClientUid = 0x2A800001u;

// The entry is the callback's position in the table that InstallClient fills, from 0 for load
// progress to 5 for a cancel. Where an event has no state or load unit index, -1 and 0xFFFF are
// recorded.
void Record(int entry, int32_t result, int state, float progress, uint16_t lu)
{
    gEvents.push_back(Event{entry, result, state, progress, lu});
}

int32_t OnLoadProgress(LogicInterface_t_*, database::MemorySlot*, uint16_t lu, float progress)
{
    Record(0, 0, -1, progress, lu);
    return 0;
}
int32_t OnLoadCompleted(LogicInterface_t_*, int32_t result, database::MemorySlot*, uint16_t lu,
                        const LoadUnitParams_*)
{
    Record(1, result, -1, 0.0f, lu);
    return 0;
}
int32_t OnState(LogicInterface_t_*, int32_t result, DatabaseSchedulingStateId_e_ state, database::MemorySlot*,
                uint16_t lu, const LoadUnitParams_*)
{
    Record(2, result, state, 0.0f, lu);
    return 0;
}
int32_t OnUnloadProgress(LogicInterface_t_*, database::MemorySlot*, float progress)
{
    Record(3, 0, -1, progress, 0xFFFF);
    return 0;
}
int32_t OnUnloadCompleted(LogicInterface_t_*, int32_t result, database::MemorySlot*)
{
    Record(4, result, -1, 0.0f, 0xFFFF);
    return 0;
}
int32_t OnCancel(LogicInterface_t_*, int32_t refused, database::MemorySlot*, const LoadUnitParams_*)
{
    // The result field holds the refusal flag here: 0 for a cancelled load, 1 for a refusal.
    Record(5, refused, -1, 0.0f, 0xFFFF);
    return 0;
}

database::GameObjectInstance* gClientObject = nullptr;

// The world as the database sees it: the client's object alone.
class ClientWorld final : public database::GameObjectLookupInterface
{
public:
    database::GameObjectInstance* GetGameObject(unsigned long uid) const override
    {
        // Other uids give null, which the commands take as having no client.
        return uid == kClientUid ? gClientObject : nullptr;
    }
};
ClientWorld gClientWorld;

EnglishController gController;

OSTime gTicks = 0;
OSTime gStep = 0;
// Time moves by one step per reading, so a time budget runs out after a fixed number of readings
// however fast the host is. With a step of 1 ms, ten readings take 10 ms; with a step of 0 the
// clock stands still.
OSTime SteppingClock()
{
    gTicks += gStep;
    return gTicks;
}

void WriteOrDie(const std::string& relative, const std::vector<uint8_t>& bytes)
{
    std::string error;
    // A failed ASSERT_TRUE leaves this function alone; the caller carries on with its next
    // statement.
    ASSERT_TRUE(lub::WriteFileBytes(gRoot + "/" + relative, bytes, &error)) << error;
}

std::vector<uint8_t> ReadOrDie(const std::string& relative)
{
    std::vector<uint8_t> bytes;
    // EXPECT_TRUE because the ASSERT macros need a function that returns void. After a failure the
    // caller gets whatever was read.
    EXPECT_TRUE(lub::ReadFileBytes(gRoot + "/" + relative, &bytes)) << relative;
    return bytes;
}

// Writes in the host's byte order at a byte offset; the caller has to make sure that four bytes
// exist there.
void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v)
{
    std::memcpy(bytes.data() + at, &v, 4);
}

uint32_t GetU32(const std::vector<uint8_t>& bytes, size_t at)
{
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// A small load unit of one test item, damaged afterwards by the caller.
void AddSmall(lub::GameBuilder& game, const std::string& name, uint16_t index, uint16_t parent = 0xFFFF)
{
    lub::LoadUnitBuilder& lu = game.AddLoadUnit(name, index, parent);
    lu.AddSoundRefCounter(name);
    // Two items, so type A's table has two entries of 8 bytes; the damage to DAMTAB and PARTLNG
    // further down counts on the second one.
    lu.AddItem(kTypeA, name + "_a", 64);
    lu.AddItem(kTypeA, name + "_b", 64);
}

// A load unit whose sound bank holds one ADPCM tone, played by a sample and a sound event.
void AddSoundUnit(lub::GameBuilder& game)
{
    lub::LoadUnitBuilder& lu = game.AddLoadUnit("SOUNDS", kSoundsIndex);
    lu.AddSoundRefCounter("sounds");
    std::vector<uint8_t> bank;
    // Half a second at 16000 Hz.
    std::vector<int16_t> tone(8000);
    for (size_t i = 0; i < tone.size(); ++i)
    {
        // A sawtooth of 64 samples from -9600 up to 9300, which is 250 Hz. The subtraction wraps
        // in size_t for the lower values, and the cast to 16 bits brings the negative number back:
        // i = 0 gives -9600.
        tone[i] = static_cast<int16_t>((i % 64) * 300 - 9600);
    }
    lub::SoundBodyDesc body;
    body.mSampleName = "tone";
    // Appends to bank, so the bank is handed to the load unit after this, at the end.
    body.mData = lub::AppendSampleImage(bank, tone, 1, 16000, true);
    body.mFrequency = 16000;
    lub::AddSoundBody(lu, "tone_body", body);
    // The records find each other by name: the event names "tone", which names its body and the
    // counter added above.
    lub::AddSound(lu, "tone", "tone_body", "sounds", lub::SoundDesc());
    lub::SoundEventDesc event;
    event.mEntries.push_back({89, "tone", 100});
    lub::AddSoundEvent(lu, "beep", event);
    lu.SetSoundBank(bank);
}

void BuildFixtureGame()
{
    lub::GameBuilder game(kGame);
    // Parent: general, language and logic-code images.
    lub::LoadUnitBuilder& parent = game.AddLoadUnit("PARENT", kParentIndex);
    parent.AddSoundRefCounter("parent");
    for (int i = 0; i < 12; ++i)
    {
        // The word at 56 differs per item, 0xA0 for pa0 up to 0xAB for pa11, so a test can tell
        // which record it was given.
        parent.AddItem(kTypeA, "pa" + std::to_string(i), 64).SetU32(56, 0xA0 + i);
    }
    parent.AddItem(kTypeB, "pb_gen", 64);
    // Type B is spread over the general and the language image and type C over the general and the
    // logic-code image, so one type's entries come from two files.
    parent.AddItem(kTypeB, "pb_lang0", 64, lub::kLanguageImage);
    parent.AddItem(kTypeB, "pb_lang1", 64, lub::kLanguageImage);
    parent.AddItem(kTypeC, "pc_gen", 64);
    parent.AddItem(kTypeC, "pc_logic0", 64, lub::kLogicCodeImage);
    parent.AddItem(kTypeC, "pc_logic1", 64, lub::kLogicCodeImage);
    parent.SetSoundBank(std::vector<uint8_t>(96, 0x5B));
    parent.SetLanguageSoundBank("EN", std::vector<uint8_t>(64, 0x5C));
    // Child: general image only in its compressed form, a language image, an item referring to the parent.
    lub::LoadUnitBuilder& child = game.AddLoadUnit("CHILD", kChildIndex, kParentIndex);
    child.SetCompressedOnly(lub::kGeneralImage, true);
    child.AddSoundRefCounter("child");
    // Resolves across load units, so the parent has to be loaded first; ca1 below refers to an
    // item of its own load unit instead.
    child.AddItem(kTypeA, "ca0", 64).SetHashRef(48, kTypeA, "pa3");
    child.AddItem(kTypeA, "ca1", 64).SetHashRef(48, kTypeA, "ca0");
    child.AddItem(kTypeB, "cb_lang", 64, lub::kLanguageImage);
    child.AddItem(kTypeC, "cc_logic", 64, lub::kLogicCodeImage);
    // An orphan: its parent index names no loaded load unit.
    AddSmall(game, "ORPHAN", 3, 9);
    // Damaged inputs, patched below.
    AddSmall(game, "DAMTAB", 4);
    AddSmall(game, "DAMOFF", 5);
    lub::LoadUnitBuilder& shortCopy = game.AddLoadUnit("SHORTCP", 6);
    shortCopy.AddSoundRefCounter("shortcp");
    shortCopy.AddItem(kTypeB, "sb_gen", 64);
    shortCopy.AddItem(kTypeB, "sb_lang", 64, lub::kLanguageImage);
    AddSmall(game, "CORRUPT", 7);
    // Without the plain image the load has to go through the .Wcp file, which is the one damaged
    // further down.
    game.FindLoadUnit("CORRUPT")->SetCompressedOnly(lub::kGeneralImage, true);
    AddSmall(game, "TRUNC", 8);
    game.FindLoadUnit("TRUNC")->SetCompressedOnly(lub::kGeneralImage, true);
    AddSmall(game, "BIGBLK", 10);
    game.FindLoadUnit("BIGBLK")->SetCompressedOnly(lub::kGeneralImage, true);
    AddSmall(game, "EMPTY", 11);
    AddSmall(game, "MISSING", 12);
    AddSmall(game, "CONSOLE", 13);
    AddSmall(game, "TAILITM", 14);
    AddSmall(game, "OVERTAB", 15);
    AddSmall(game, "OVERDIR", 16);
    // Damage of the image format that the load refuses before it writes anything in place.
    lub::LoadUnitBuilder& overTables = game.AddLoadUnit("OVERTBL", 17);
    overTables.AddSoundRefCounter("overtbl");
    overTables.AddItem(kTypeA, "a", 64);
    overTables.AddEntry(kTypeA, "nothing", lip::kStoredNull);
    overTables.AddItem(kTypeB, "b", 64);
    AddSmall(game, "MISALGN", 18);
    AddSmall(game, "DUPITEM", 19);
    lub::LoadUnitBuilder& overItems = game.AddLoadUnit("OVERITM", 20);
    overItems.AddSoundRefCounter("overitm");
    // Type 19 is that of the sound reference counter, and 56 bytes is the size of its record. The
    // unit thus has two such records, which the damage below makes overlap.
    overItems.AddItem(19, "second counter", 56);
    AddSmall(game, "ODDGEN", 21);
    game.FindLoadUnit("ODDGEN")->AddItem(kTypeB, "lang", 64, lub::kLanguageImage);
    AddSmall(game, "DAMLANG", 22);
    game.FindLoadUnit("DAMLANG")->AddItem(kTypeB, "lang", 64, lub::kLanguageImage);
    AddSmall(game, "DAMLOGC", 23);
    game.FindLoadUnit("DAMLOGC")->AddItem(kTypeC, "logic", 64, lub::kLogicCodeImage);
    // More items of one type than the streamer builds in one run.
    lub::LoadUnitBuilder& runs = game.AddLoadUnit("RUNS", 24);
    runs.AddSoundRefCounter("runs");
    for (int i = 0; i < 40; ++i)
    {
        runs.AddItem(kTypeA, "r" + std::to_string(i), 64);
    }
    // Parts named in the language image: its table directory, and its item's record.
    AddSmall(game, "PARTLNG", 25);
    game.FindLoadUnit("PARTLNG")->AddItem(kTypeB, "lang", 64, lub::kLanguageImage);
    // A general image of 1.5 MiB: a read that long wakes the disc worker.
    lub::LoadUnitBuilder& large = game.AddLoadUnit("LARGE", 26);
    large.AddSoundRefCounter("large");
    for (int i = 0; i < 24; ++i)
    {
        large.AddItem(kTypeA, "l" + std::to_string(i), 64 * 1024);
    }
    AddSoundUnit(game);
    std::string error;
    // Everything below edits the written files. The size table lusizes.tbl is not touched again,
    // so it goes on listing the sizes from before the damage.
    ASSERT_TRUE(game.WriteGame(gRoot, &error)) << error;
    const struct
    {
        // The type tells DamageImage whose table or items to spoil; the size damage of ODDGEN is
        // given 0.
        const char* file;
        lub::ImageDamage damage;
        uint32_t type;
    } damaged[] = {
        {"FIXT/OVERTBL/OVERTBL.WII", lub::ImageDamage::kTablesOverlap, kTypeB},
        {"FIXT/MISALGN/MISALGN.WII", lub::ImageDamage::kItemMisaligned, kTypeA},
        {"FIXT/DUPITEM/DUPITEM.WII", lub::ImageDamage::kItemNamedTwice, kTypeA},
        {"FIXT/OVERITM/OVERITM.WII", lub::ImageDamage::kItemsOverlap, 19},
        {"FIXT/ODDGEN/ODDGEN.WII", lub::ImageDamage::kSizeNotWordMultiple, 0},
        {"FIXT/DAMLANG/DAMLANG_EN.WII", lub::ImageDamage::kItemMisaligned, kTypeB},
        {"FIXT/DAMLOGC/DAMLOGC.WIL", lub::ImageDamage::kItemMisaligned, kTypeC},
    };
    for (const auto& d : damaged)
    {
        std::vector<uint8_t> image = ReadOrDie(d.file);
        // A damage that could not be applied fails here, so a test cannot pass on an image that is
        // still whole.
        ASSERT_TRUE(lub::DamageImage(image, d.damage, d.type)) << d.file;
        WriteOrDie(d.file, image);
    }

    // The sound reference counter placed in the image's last 8 bytes: its record (56 bytes) would reach
    // past the image, and past the slot, which is as large as the image.
    std::vector<uint8_t> bytes = ReadOrDie("FIXT/TAILITM/TAILITM.WII");
    // The directory starts at 64 with 8 bytes per type, the second word being the offset of the
    // type's table. For type 19 that word is at 64 + 152 + 4 = 220. The table's entries are laid
    // out alike, so 4 bytes into the table lies the offset of its first item.
    PutU32(bytes, GetU32(bytes, 64 + 19 * 8 + 4) + 4, static_cast<uint32_t>(bytes.size()) - 8);
    WriteOrDie("FIXT/TAILITM/TAILITM.WII", bytes);
    // The counter placed over the item table of the first test type.
    bytes = ReadOrDie("FIXT/OVERTAB/OVERTAB.WII");
    PutU32(bytes, GetU32(bytes, 64 + 19 * 8 + 4) + 4, GetU32(bytes, 64 + kTypeA * 8 + 4));
    WriteOrDie("FIXT/OVERTAB/OVERTAB.WII", bytes);
    // The counter placed over the table directory.
    bytes = ReadOrDie("FIXT/OVERDIR/OVERDIR.WII");
    PutU32(bytes, GetU32(bytes, 64 + 19 * 8 + 4) + 4, 64);
    WriteOrDie("FIXT/OVERDIR/OVERDIR.WII", bytes);
    bytes = ReadOrDie("FIXT/PARTLNG/PARTLNG.WII");
    {
        // Part offsets count from the item, and the language image is taken to begin where the
        // general one ends. With a general image of 512 bytes and the first item at 128, the
        // offset is 512 + 64 - 128 = 448, which leads to byte 576, 64 bytes into the language
        // image.
        const std::vector<uint8_t> language = ReadOrDie("FIXT/PARTLNG/PARTLNG_EN.WII");
        const uint32_t general = static_cast<uint32_t>(bytes.size());
        const uint32_t items = GetU32(bytes, 64 + kTypeA * 8 + 4);
        const uint32_t first = GetU32(bytes, items + 4), second = GetU32(bytes, items + 8 + 4);
        // Offset of the language item's record inside its own image, found through the directory
        // and the table as above.
        const uint32_t record = GetU32(language, GetU32(language, 64 + kTypeB * 8 + 4) + 4);
        PutU32(bytes, first + 60, general + 64 - first);
        PutU32(bytes, second + 60, general + record - second);
    }
    WriteOrDie("FIXT/PARTLNG/PARTLNG.WII", bytes);
    // A table beyond the image: the first item type's table offset past the end.
    bytes = ReadOrDie("FIXT/DAMTAB/DAMTAB.WII");
    // The table begins 8 bytes before the end, so its first entry still fits and its second lies
    // outside the image.
    PutU32(bytes, 64 + kTypeA * 8 + 4, static_cast<uint32_t>(bytes.size()) - 8);
    WriteOrDie("FIXT/DAMTAB/DAMTAB.WII", bytes);
    // An item offset beyond the image.
    bytes = ReadOrDie("FIXT/DAMOFF/DAMOFF.WII");
    const uint32_t table = GetU32(bytes, 64 + kTypeA * 8 + 4);
    PutU32(bytes, table + 4, static_cast<uint32_t>(bytes.size()) + 64);
    WriteOrDie("FIXT/DAMOFF/DAMOFF.WII", bytes);
    // The general entry of type B turned into a copy word: two entries copied from a one-entry table.
    bytes = ReadOrDie("FIXT/SHORTCP/SHORTCP.WII");
    PutU32(bytes, GetU32(bytes, 64 + kTypeB * 8 + 4) + 4, 0);
    WriteOrDie("FIXT/SHORTCP/SHORTCP.WII", bytes);
    // A damaged zlib stream.
    bytes = ReadOrDie("FIXT/CORRUPT/CORRUPT.Wcp");
    // Starts at byte 20 to leave the block length at the head of the file as it was, so the damage
    // is met in the data and not in the length.
    for (size_t i = 20; i < 40 && i < bytes.size(); ++i)
    {
        bytes[i] ^= 0x5A;
    }
    WriteOrDie("FIXT/CORRUPT/CORRUPT.Wcp", bytes);
    // Cut short.
    bytes = ReadOrDie("FIXT/TRUNC/TRUNC.Wcp");
    bytes.resize(bytes.size() - 16);
    WriteOrDie("FIXT/TRUNC/TRUNC.Wcp", bytes);
    // A block length over the piece size.
    bytes = ReadOrDie("FIXT/BIGBLK/BIGBLK.Wcp");
    PutU32(bytes, 0, 0x20000);
    WriteOrDie("FIXT/BIGBLK/BIGBLK.Wcp", bytes);
    // A general image of size 0.
    WriteOrDie("FIXT/EMPTY/EMPTY.WII", {});
    // A missing file.
    std::filesystem::remove(gRoot + "/FIXT/MISSING/MISSING.WII");
    // A console image: the format word byte-swapped.
    bytes = ReadOrDie("FIXT/CONSOLE/CONSOLE.WII");
    PutU32(bytes, 0, 0x14140403u);
    WriteOrDie("FIXT/CONSOLE/CONSOLE.WII", bytes);
}

// The manager is given raw pointers into these vectors, so they must not be resized while it
// exists.
std::vector<uint8_t> gLoadMemory;
std::vector<uint8_t> gStaticMemory;
std::vector<uint8_t> gLogicMemory;

class DatabaseEnvironment : public ::testing::Environment
{
public:
    // The disc, the size table, the controller, the memory areas and the item types are all set
    // before GetInstance is called at the end. A failed ASSERT leaves the rest of this setup
    // undone.
    void SetUp() override
    {
        gDisc = std::make_unique<testutil::TempFolder>("dbfixt");
        gRoot = gDisc->Path();
        BuildFixtureGame();
        platform::dvd::SetRootFolder(gRoot.c_str());
        std::vector<uint8_t> table;
        ASSERT_TRUE(lub::ReadFileBytes(gRoot + "/lusizes.tbl", &table));
        DTLUSizesFile::GetInstance().Load(reinterpret_cast<const char*>(table.data()), table.size());
        database::DatabaseManager::SetEngineController(&gController);
        // Load-unit memory is 32-byte aligned, as the engine's (graphics records rely on it).
        gLoadMemory.assign((8u << 20) + 32, 0);
        gStaticMemory.assign((256u << 10) + 32, 0);
        gLogicMemory.assign(64u << 10, 0);
        database::DatabaseManager::SetLoadMemoryInfo(
            reinterpret_cast<signed char*>(memory::RoundUp32(gLoadMemory.data())), 8u << 20,
            reinterpret_cast<signed char*>(memory::RoundUp32(gStaticMemory.data())), 256u << 10);
        database::DatabaseManager::SetLogicMemoryInfo(gLogicMemory.data(), gLogicMemory.size());
        HALibrary::HAMgr_BC::SetAudioRamSize(64u << 10);
        // One class serves the three types; the log tells them apart by the uid's top byte.
        database::RegisterLipItemType<TestItem>(kTypeA);
        database::RegisterLipItemType<TestItem>(kTypeB);
        database::RegisterLipItemType<TestItem>(kTypeC);
        database::DatabaseManager::GetInstance();
        // The client's game object lives for the whole run, so that it counts in no test's heap balance.
        gClient = LogicInterface_t_{kClientUid, kDatabaseEventsInterfaceId, &gTable, 0};
        gClientObject = new database::GameObjectInstance(kClientUid);
        // The table behind the interface is still zeroed at this point, and the commands skip null
        // entries, so no event is recorded before InstallClient has filled it.
        gClientObject->AddLogicInterface(gClient);
    }
    void TearDown() override
    {
        delete gClientObject;
        // Cleared so that ClientWorld answers with null instead of a deleted object if the manager
        // looks up the client while it is being destroyed.
        gClientObject = nullptr;
        database::DatabaseManager::DestroyInstance();
        database::DatabaseManager::SetEngineController(nullptr);
        platform::dvd::SetRootFolder(nullptr);
        gDisc.reset();
    }
};

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new DatabaseEnvironment);
}  // namespace

ItemLog& Log()
{
    return gLog;
}

void SetItemLeak(ItemLeak leak)
{
    // kNotFreedOnDestroy must be set before the items are constructed, kMadeOnDestroy before they
    // are destroyed.
    geItemLeak = leak;
}

void FreeLeakedBlocks()
{
    for (void* block : gLeakedBlocks)
    {
        MMFree(block);
    }
    // Emptied and then shrunk, so that the vectors' own storage does not linger in a test's heap
    // balance. gItemBlocks is shrunk but not emptied, because items that are still alive may have
    // entries in it.
    gLeakedBlocks.clear();
    gLeakedBlocks.shrink_to_fit();
    gItemBlocks.shrink_to_fit();
}

// Valid once the item has been constructed, as its constructor writes the pointer there; null if
// the reference was empty or not found.
void* ResolvedRef(const void* item)
{
    void* p;
    std::memcpy(&p, static_cast<const uint8_t*>(item) + 52, sizeof(p));
    return p;
}

std::vector<Event>& Events()
{
    return gEvents;
}

void InstallClient()
{
    // Filled anew on each call, which undoes what an earlier test changed through ClientTable. The
    // order of the entries is the numbering that Record uses.
    gTable = IDatabaseEvents_{OnLoadProgress,   OnLoadCompleted,   OnState,
                              OnUnloadProgress, OnUnloadCompleted, OnCancel};
    database::DatabaseManager::SetGameObjectLookup(&gClientWorld);
    // Needs the lookup set above as well: the id finds the client's object through gClientWorld.
    // The unload commands clear the id when the root slot becomes empty, so a test that goes on
    // after that has to install the client again.
    database::DatabaseCommandBase::RegisterDatabaseClient(kClientUid);
}

IDatabaseEvents_& ClientTable()
{
    // Handed out for changes: a test may set an entry to null to see a command work without that
    // event.
    return gTable;
}

void RemoveClient()
{
    database::DatabaseCommandBase::RegisterDatabaseClient(0);
    database::DatabaseManager::SetGameObjectLookup(nullptr);
}

void UseSteppingClock(double step)
{
    // Seconds turned into ticks, with the fraction cut off. gTicks is not set back, so tests
    // should compare differences of ClockSeconds and not its absolute value.
    gStep = static_cast<OSTime>(step * OS_TIMER_CLOCK);
    platform::os::SetTestClock(SteppingClock);
}

void UseHostClock()
{
    platform::os::SetTestClock(nullptr);
}

std::string DiscPath(const std::string& relative)
{
    return gRoot + "/" + relative;
}

LoadUnitParams_ Params(const char* loadUnit)
{
    LoadUnitParams_ p;
    // Clears the fields that are not set below, and supplies the terminators, since strncpy adds
    // none to a name of 8 characters or more. The load units built here have names of at most 7.
    std::memset(&p, 0, sizeof(p));
    // Lower case on purpose of the lookup: the load command turns it into FIXT, the folder on the
    // disc.
    std::strncpy(p.mszGameName, "fixt", 8);
    std::strncpy(p.mszLoadUnitName, loadUnit, 8);
    return p;
}
}  // namespace dbtest

namespace dbtest
{
namespace
{
std::string gReports;
void Sink(const char* text)
{
    // Appended, so several reports run together into one text until TakeReports fetches them.
    gReports += text;
}
}  // namespace

double ClockSeconds()
{
    return static_cast<double>(gTicks) / OS_TIMER_CLOCK;
}

std::string TakeReports()
{
    std::string r;
    // The swap hands the text over and leaves gReports empty, so the next call returns just what
    // was printed since.
    r.swap(gReports);
    return r;
}

void CaptureReports(bool on)
{
    // Turning the capture off keeps the text collected so far.
    platform::os::SetReportSink(on ? Sink : nullptr);
}
uint32_t ImageWord(const std::vector<uint8_t>& image, size_t at)
{
    return lip::StoredWordAt(image.data(), at);
}

void SetImageWord(std::vector<uint8_t>& image, size_t at, uint32_t value)
{
    std::memcpy(&image[at], &value, 4);
}

uint32_t ItemOffset(const std::vector<uint8_t>& image, uint32_t type, uint32_t entry)
{
    // The inner read gives the table's offset from the directory, the outer one the item's offset
    // from the table. For type 19 and entry 1 these are the words at 220 and at the table's offset
    // + 12.
    return ImageWord(image, ImageWord(image, lip::kLoadUnitDirectoryOffset + type * 8 + 4) + entry * 8 + 4);
}

// Returns null when the extents are accepted, otherwise the reason. The bytes are viewed as a load
// unit without being relocated, so the stored offsets stay as they are in the file.
const char* ExtentsRefusal(const std::vector<uint8_t>& image)
{
    return database::CheckItemExtents(*reinterpret_cast<const lip::LoadUnit*>(image.data()),
                                      static_cast<unsigned long>(image.size()));
}

const char* ImageRefusal(const std::vector<uint8_t>& image)
{
    const lip::LoadUnitCheck_e checked = lip::LoadUnit::Check(image.data(), image.size());
    // The format check goes first, and the item extents are looked at once the format has passed,
    // so the text returned is that of the first check to refuse.
    return checked != lip::kLoadUnitOk ? lip::GetLoadUnitCheckMessage(checked) : ExtentsRefusal(image);
}

const char* PiecewiseRefusal(const std::vector<uint8_t>& image, size_t piece)
{
    database::ItemExtentCheck check;
    check.Begin(image.data(), static_cast<unsigned long>(image.size()));
    size_t ready = 0;
    // Tells the check how many bytes have arrived so far until it has its answer. A 200-byte image
    // in pieces of 64 is offered as 64, 128, 192 and 256, so the last count may exceed the size.
    // The piece must not be 0, or the count would not grow.
    while (!check.Continue(static_cast<unsigned long>(ready += piece)))
    {
    }
    return check.GetResult();
}

void ExpectEachRefused(const std::vector<uint8_t>& built, const std::vector<WordDamage>& damages)
{
    // The undamaged image has to pass both ways first, so that a later refusal can be put down to
    // the one changed word.
    ASSERT_EQ(ExtentsRefusal(built), nullptr);
    ASSERT_EQ(PiecewiseRefusal(built, 64), nullptr);
    for (const WordDamage& d : damages)
    {
        // A new copy per damage, so that the changes do not add up.
        std::vector<uint8_t> image = built;
        SetImageWord(image, d.mAt, d.mWord);
        const char* why = ExtentsRefusal(image);
        // Must stop on null, since the next line builds a string from the pointer; the damages
        // after it are then not tried.
        ASSERT_NE(why, nullptr) << d.mWhat;
        EXPECT_NE(std::string(why).find(d.mRefusal), std::string::npos) << d.mWhat << ": " << why;
        // Checking in pieces has to give the same text as checking the whole image, not merely
        // refuse it too.
        EXPECT_STREQ(PiecewiseRefusal(image, 64), ImageRefusal(image)) << d.mWhat;
    }
}

// Makes a usable load unit out of file bytes. The returned view points into memory, which the
// caller must keep alive and unchanged; a second call with the same vector invalidates the first
// view.
lip::LoadUnit* MapImage(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& memory)
{
    memory.assign(bytes.size() + 32, 0);
    uint8_t* image = memory::RoundUp32(memory.data());
    std::memcpy(image, bytes.data(), bytes.size());
    // Checked before Relocate, which works on the copy in place; the caller's bytes stay as they
    // were.
    EXPECT_EQ(lip::kLoadUnitOk, lip::LoadUnit::Check(image, bytes.size()));
    lip::LoadUnit* view = reinterpret_cast<lip::LoadUnit*>(image);
    lip::RelocationContext ctx;
    ctx.SetBaseAddress(image);
    EXPECT_TRUE(view->Relocate(ctx, nullptr, nullptr));
    return view;
}
}  // namespace dbtest
