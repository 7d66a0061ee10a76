// Placed game objects whose stored ids are damaged. A placed object destroyed at the world's kill point
// tells its load unit to forget it by its id; an id that names another entry (the head of another record
// copied over it, or a word of 0x80000000) once left its own entry naming the destroyed record, and the
// unload then destroyed it a second time (the sanitizer build: a call through a destroyed object). Such an
// image is refused at load, and a destroyed item's entry goes by its address whatever its id says.
#include <cstring>

#include "Engine/Libraries/H/Kernel/LogicModuleTestUtil.h"
#include "Engine/framework/World/GameObjectWorld_testutil.h"
#include "Libraries/Base/LoadInPlace/LoadUnit.h"
#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

namespace
{
using gotest::TestWorld;

const unsigned long kExtraSize = 64u << 10;

TEST(PlacedObjectIdsTest, AnImageWhoseObjectCarriesAnotherIdIsRefusedAndNothingIsDestroyedTwice)
{
    const struct
    {
        const char* what;
        lub::ImageDamage damage;
    } cases[] = {
        {"another record's head copied over it", lub::ImageDamage::kItemHeadCopied},
        {"its id word set to 0x80000000", lub::ImageDamage::kItemIdTopBit},
    };
    for (const auto& c : cases)
    {
        TestWorld world(0, {{"EXTRA1", 2, 3}});
        const std::string path = world.mRoot + "/GOBJ/EXTRA1/EXTRA1.WII";
        std::vector<uint8_t> image;
        ASSERT_TRUE(lub::ReadFileBytes(path, &image)) << path;
        ASSERT_TRUE(lub::DamageImage(image, c.damage, UIDTYPE_GAME_OBJECT_INSTANCE)) << c.what;
        std::string error;
        ASSERT_TRUE(lub::WriteFileBytes(path, image, &error)) << error;
        const uint32_t objects = world.mWorld->GetObjectCount();
        logictest::ReportCapture reports;
        world.Load("EXTRA1", kExtraSize);
        EXPECT_EQ(TestWorld::Db()->FindLoadedLoadUnit(2), nullptr) << c.what;
        EXPECT_TRUE(reports.Says("EXTRA1.WII")) << c.what << ": " << logictest::ReportCapture::Text();
        EXPECT_TRUE(reports.Says("id")) << c.what << ": " << logictest::ReportCapture::Text();
        EXPECT_EQ(world.mWorld->GetObjectCount(), objects) << c.what;
    }
}

// The destruction side on its own: a loaded unit whose placed object's id is changed in memory (as a
// damage the check could not see would leave it) forgets that object's entry when the object is destroyed
// at the kill point, and keeps the entry its id names; the unload then destroys each object once.
TEST(PlacedObjectIdsTest, AnObjectDestroyedAheadOfItsUnitForgetsItsOwnEntryWhateverItsId)
{
    TestWorld world(0, {{"EXTRA1", 2, 3}});
    database::MemorySlot* slot = world.Load("EXTRA1", kExtraSize);
    ASSERT_NE(slot, nullptr);
    lip::LoadUnit* lu = slot->GetLoadUnit();
    const unsigned long first = world.Placed(2, 0);
    const unsigned long second = world.Placed(2, 1);
    database::GameObjectInstance* damaged = world.Get(second);
    ASSERT_NE(damaged, nullptr);
    ASSERT_NE(world.Get(first), nullptr);
    // Killed, then the id word of its head names the first object before the kill point destroys it.
    damaged->FinalRelease();
    std::memcpy(reinterpret_cast<uint8_t*>(static_cast<lip::ItemHead*>(damaged)) + 12, &first, 4);
    world.Frame();
    EXPECT_EQ(lu->InternalQueryByUid(second), nullptr) << "the destroyed object's own entry goes";
    EXPECT_NE(lu->InternalQueryByUid(first), nullptr) << "the entry its id names stays";
    EXPECT_NE(world.Get(first), nullptr);
    EXPECT_TRUE(world.UnloadTop());
}
}  // namespace
