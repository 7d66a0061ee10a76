// Fixture game of the database tests, written once per test run with the load-unit builder into a temp
// folder that plays the disc, and the recorders the tests read: items constructed and destroyed, and the
// events the database client hears.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/framework/Database/DatabaseTypes.h"
#include "Libraries/Base/LoadInPlace/LoadUnit.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"

namespace dbtest
{
// Item types no engine class uses; the fixture registers test factories for them.
const uint32_t kTypeA = 20;  // 12 items in the parent's general image
const uint32_t kTypeB = 21;  // general item + items of the language image
const uint32_t kTypeC = 22;  // general item + items of the logic-code image
const uint16_t kParentIndex = 1;
const uint16_t kChildIndex = 2;
const char* const kGame = "FIXT";
const uint16_t kSoundsIndex = 25;  // "SOUNDS": a sound bank and the items that play it

// Test items record their unique id when constructed and destroyed. A non-zero word at 48 is a name hash
// resolved at construction through the context; the address found goes to 52.
struct ItemLog
{
    std::vector<uint32_t> mConstructed;
    std::vector<uint32_t> mDestroyed;
    std::vector<uint32_t> mConstructedTypes;
    // Items whose word 60 names a part (an offset from the item): whether construction may reach it.
    std::vector<bool> mPartsReachable;
};
ItemLog& Log();
// A fault test items are made to have on the unload path: a block made by the destructor, or the block
// the constructor made not freed by it. The blocks left behind are kept for FreeLeakedBlocks.
enum class ItemLeak
{
    kNone,
    kMadeOnDestroy,
    kNotFreedOnDestroy,
};
void SetItemLeak(ItemLeak leak);
void FreeLeakedBlocks();
// The address a test item resolved its reference to (null when none).
void* ResolvedRef(const void* item);

struct Event
{
    int mEntry;       // IDatabaseEvents_ entry 0-5
    int32_t mResult;  // entries 1, 2, 4, 5
    int mState;       // entry 2
    float mProgress;  // entries 0, 3
    uint16_t mLuIndex;
};
std::vector<Event>& Events();
// Makes a game object with a database-events interface the client (events of every entry recorded).
void InstallClient();
// The installed client's table, for tests that leave entries out (null entries are not called).
IDatabaseEvents_& ClientTable();
void RemoveClient();

// The test clock: every reading of the time base advances it by `step` seconds.
void UseSteppingClock(double step);
void UseHostClock();

// Bytes of a written fixture file, relative to the disc root ("FIXT/PARENT/PARENT.WII").
std::string DiscPath(const std::string& relative);

// Params of the fixture's load units.
LoadUnitParams_ Params(const char* loadUnit);
}  // namespace dbtest

namespace dbtest
{
// A relocation context over one load unit, as the streamer's context is over its own image.
class SingleUnitContext : public lip::RelocationContext
{
public:
    explicit SingleUnitContext(const lip::LoadUnit* lu) : mUnit(lu) {}
    void* InternalQueryByUid(unsigned long uid) const override { return mUnit->InternalQueryByUid(uid); }
    void* InternalQueryByHash(unsigned long hash) const override { return mUnit->InternalQueryByHash(hash); }

private:
    const lip::LoadUnit* mUnit;
};

// A built image copied 32-byte aligned into memory (which keeps it), checked and relocated.
lip::LoadUnit* MapImage(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& memory);

// A word of a built image, and its replacement (to damage a copy).
uint32_t ImageWord(const std::vector<uint8_t>& image, size_t at);
void SetImageWord(std::vector<uint8_t>& image, size_t at, uint32_t value);
// Offset in a built image (offsets, not addresses) of item `entry` of a type's table.
uint32_t ItemOffset(const std::vector<uint8_t>& image, uint32_t type, uint32_t entry);
// The reason CheckItemExtents gives for an image as built (null: none).
const char* ExtentsRefusal(const std::vector<uint8_t>& image);
// The reason LoadUnit::Check or else CheckItemExtents gives for an image, and the reason the same checks
// give when they go on as a read brings the image in pieces of `piece` bytes (null: none).
const char* ImageRefusal(const std::vector<uint8_t>& image);
const char* PiecewiseRefusal(const std::vector<uint8_t>& image, size_t piece);
// One word of a built image replaced, and what the refusal of that image must say.
struct WordDamage
{
    const char* mWhat;
    uint32_t mAt;
    uint32_t mWord;
    const char* mRefusal;
};
// Each damage done to a copy of the image on its own: CheckItemExtents refuses it for that reason, and
// so do the checks made while the image is read.
void ExpectEachRefused(const std::vector<uint8_t>& built, const std::vector<WordDamage>& damages);

// Seconds on the test clock.
double ClockSeconds();
// Debug output captured since the last call.
std::string TakeReports();
void CaptureReports(bool on);
}  // namespace dbtest
