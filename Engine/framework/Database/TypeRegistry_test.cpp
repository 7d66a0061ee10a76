#include "Engine/framework/Database/TypeRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/framework/Database/DatabaseFixture_testutil.h"
#include "Libraries/Base/LoadInPlace/LoadInPlaceBase.h"
#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

namespace
{
// An item type that no engine class takes: its items stay raw bytes.
constexpr unsigned long kNoClassType = 61;

std::vector<std::string> gEvents;

// Test item classes over the 48-byte head. Their fields are the image's bytes: no member initialisers.
class TestItem : public lip::LoadInPlaceBase
{
public:
    explicit TestItem(const lip::RelocationContext&) { gEvents.push_back(std::string("create ") + mName); }
    ~TestItem() override { gEvents.push_back(std::string("destroy ") + mName); }
    void Destroy() override { gEvents.push_back(std::string("Destroy ") + mName); }

    uint32_t mReserved[2];
    uint32_t mUid;
    char mName[32];
};
static_assert(sizeof(TestItem) == 48, "the item head");
LIP_STATIC_ASSERT_OFFSET(TestItem, mUid, 12)
LIP_STATIC_ASSERT_OFFSET(TestItem, mName, 16)

class TestTexture : public TestItem
{
public:
    explicit TestTexture(const lip::RelocationContext& ctx) : TestItem(ctx) { mLive = 1; }
    uint32_t mLive;
};

// A sub-object whose offset counts from the enclosing item's start.
class TestShape : public lip::LoadInPlaceBase
{
public:
    explicit TestShape(const lip::RelocationContext& ctx) { ctx.RelocateField(mPoints); }
    float* mPoints;
};
static_assert(sizeof(TestShape) == 8, "dispatch then one offset");

// A model: texture reference by name hash at 48, a sub-object at 56 (run-time type id in its first word).
class TestModel : public TestItem
{
public:
    explicit TestModel(const lip::RelocationContext& ctx) : TestItem(ctx)
    {
        mTexture = static_cast<TestTexture*>(ctx.InternalQueryByHash(mTextureHash));
        mTextureWasLive = mTexture != nullptr && mTexture->mLive == 1;
        mShapeMade = lip::LipObjectFactory::GetInstance().CreateAbstractLipObject(&mShape, ctx);
    }
    union
    {
        uint32_t mTextureHash;
        TestTexture* mTexture;
    };
    uint32_t mTextureWasLive;
    alignas(4) uint8_t mShape[8];
    uint32_t mShapeMade;
};
LIP_STATIC_ASSERT_OFFSET(TestModel, mTextureHash, 48)
LIP_STATIC_ASSERT_OFFSET(TestModel, mShape, 56)

// A class with a check of its own, which may read anywhere in the image.
class CheckedItem : public TestItem
{
public:
    using TestItem::TestItem;
    static const char* CheckLipItem(const uint8_t*, unsigned long) { return nullptr; }
};

constexpr lip::RuntimeTypeId kShapeId = 3001;
constexpr unsigned long kTypes[] = {34, 42, 45, 91, 100};

class TypeRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lip::LipObjectFactory& factory = lip::LipObjectFactory::GetInstance();
        for (unsigned long t : kTypes)
        {
            mSaved.push_back(factory.GetItemFactory(t));
        }
        database::RegisterLipItemType<TestTexture>(34);
        database::RegisterLipItemType<TestItem, true>(42);
        database::RegisterLipItemType<TestItem>(45);
        database::RegisterLipItemType<TestModel>(91);
        database::RegisterLipItemType<TestItem>(100);
        database::RegisterLipRuntimeType<TestShape>(kShapeId);
        gEvents.clear();
    }
    void TearDown() override
    {
        for (size_t i = 0; i < mSaved.size(); ++i)
        {
            lip::LipObjectFactory::GetInstance().SetItemFactory(kTypes[i], mSaved[i]);
        }
    }

    // Builds the unit (added out of type order on purpose), then maps and relocates it.
    lip::LoadUnit* Load()
    {
        lub::LoadUnitBuilder lu("unit", 9);
        lu.AddItem(100, "dyn", 64);
        lub::Item& model = lu.AddItem(91, "model", 96);
        model.SetHashRef(48, 34, "wood");
        model.SetU32(56, kShapeId);
        model.SetOffset(60, 80);
        lu.AddEntry(91, "no model", lip::kStoredNull);
        lu.AddItem(34, "wood", 64);
        lu.AddEntry(34, "not an item", lip::kEntryKeepA);
        lu.AddItem(34, "metal", 64);
        lu.AddItem(42, "hero", 64);
        for (int i = 0; i < 12; ++i)
        {
            lu.AddItem(45, "run" + std::to_string(i), 48);
        }
        lu.AddItem(kNoClassType, "raw item", 64);  // no factory: stays raw
        return dbtest::MapImage(lu.BuildImage(lub::kGeneralImage), mMemory);
    }

    std::vector<lip::LipItemFactory<>*> mSaved;
    std::vector<uint8_t> mMemory;
};

TEST_F(TypeRegistryTest, ConstructsInAscendingTypeAndResolvesReferences)
{
    lip::LoadUnit* lu = Load();
    dbtest::SingleUnitContext ctx(lu);
    database::CreateAllItems(*lu, ctx);

    std::vector<std::string> expected = {"create wood", "create metal", "create hero"};
    for (int i = 0; i < 12; ++i)
    {
        expected.push_back("create run" + std::to_string(i));
    }
    expected.push_back("create model");
    expected.push_back("create dyn");
    EXPECT_EQ(expected, gEvents);

    auto* model = static_cast<TestModel*>(lu->InternalQueryByHash(lip::MakeNameHash(91, "model")));
    ASSERT_NE(nullptr, model);
    EXPECT_EQ(lu->InternalQueryByHash(lip::MakeNameHash(34, "wood")), model->mTexture);
    EXPECT_EQ(1u, model->mTextureWasLive);
    EXPECT_EQ(1u, model->mShapeMade);
    // The sub-object's offset counted from the model's start, not the sub-object's.
    EXPECT_EQ(reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(model) + 80),
              reinterpret_cast<TestShape*>(model->mShape)->mPoints);
    EXPECT_STREQ("raw item",
                 static_cast<char*>(lu->InternalQueryByHash(lip::MakeNameHash(kNoClassType, "raw item"))) + 16);
}

TEST_F(TypeRegistryTest, RunsOfFiveAndUnloadInAscendingType)
{
    lip::LoadUnit* lu = Load();
    dbtest::SingleUnitContext ctx(lu);
    std::vector<unsigned long> runs;
    for (unsigned long cursor = 0;;)
    {
        const unsigned long done = database::CreateItemRun(*lu, 45, cursor, 5, ctx);
        if (done == 0)
        {
            break;
        }
        runs.push_back(done);
        cursor += done;
    }
    EXPECT_EQ((std::vector<unsigned long>{5, 5, 2}), runs);
    EXPECT_EQ(0ul, database::CreateItemRun(*lu, kNoClassType, 0, 5, ctx));  // no factory
    EXPECT_EQ(0ul, database::CreateItemRun(*lu, 33, 0, 5, ctx));  // empty table

    for (unsigned long t : {34ul, 42ul, 91ul, 100ul})
    {
        database::CreateItemRun(*lu, t, 0, 100, ctx);
    }
    gEvents.clear();
    database::DestroyAllItems(*lu);
    std::vector<std::string> expected = {"destroy wood", "destroy metal", "Destroy hero"};
    for (int i = 0; i < 12; ++i)
    {
        expected.push_back("destroy run" + std::to_string(i));
    }
    expected.push_back("destroy model");
    expected.push_back("destroy dyn");
    EXPECT_EQ(expected, gEvents);
    EXPECT_FALSE(database::DestroyItemTable(*lu, kNoClassType));
}

TEST_F(TypeRegistryTest, RegisteringTheDatabaseTypesTwiceChangesNothing)
{
    database::RegisterRuntimeTypes();
    lip::LipObjectFactory& factory = lip::LipObjectFactory::GetInstance();
    const unsigned long creators = factory.GetCreatorCount();
    std::vector<lip::LipItemFactory<>*> slots;
    for (unsigned t = 0; t < lip::LipObjectFactory::kItemFactoryCount; ++t)
    {
        slots.push_back(factory.GetItemFactory(t));
    }
    database::RegisterRuntimeTypes();
    EXPECT_EQ(creators, factory.GetCreatorCount());
    // The sound reference counter is the one database item class built so far.
    ASSERT_NE(nullptr, factory.GetItemFactory(19));
    EXPECT_EQ(56u, factory.GetItemFactory(19)->GetItemSize());
    for (unsigned t = 0; t < lip::LipObjectFactory::kItemFactoryCount; ++t)
    {
        EXPECT_EQ(slots[t], factory.GetItemFactory(t));
    }
}

}  // namespace

// The check made while an image is read waits for each item's bytes (for the whole image where the
// item's class checks it too) and gives the answer of the whole check, also for records out of order.
TEST_F(TypeRegistryTest, ACheckFedInPiecesWaitsForTheBytesAndGivesTheWholeAnswer)
{
    database::RegisterLipItemType<CheckedItem>(100);
    lub::LoadUnitBuilder lu("unit", 9);
    for (int i = 0; i < 3; ++i)
    {
        lu.AddItem(45, "run" + std::to_string(i), 48);
    }
    lu.AddItem(100, "checked", 48);
    const std::vector<uint8_t> built = lu.BuildImage(lub::kGeneralImage);
    const unsigned long size = static_cast<unsigned long>(built.size());
    const uint32_t lastRun = dbtest::ItemOffset(built, 45, 2);
    ASSERT_LT(lastRun + 48, size);

    database::ItemExtentCheck check;
    check.Begin(built.data(), size);
    EXPECT_FALSE(check.Continue(lip::kLoadUnitDirectoryEnd - 1));
    EXPECT_FALSE(check.Continue(lastRun + 47));
    EXPECT_FALSE(check.Continue(size - 1));  // the checked class waits for the whole image
    EXPECT_TRUE(check.Continue(size));
    EXPECT_EQ(check.GetResult(), nullptr);

    struct Case
    {
        const char* what;
        uint32_t entry;  // of table 45
        uint32_t item;   // the item its word is made to name, plus `plus`
        uint32_t plus;
        const char* refusal;
    };
    const Case cases[] = {
        {"an earlier item again", 2, 0, 0, "names one item in two table entries"},
        {"into an earlier item", 2, 0, 8, "two items whose records or parts overlap"},
        {"the next item again", 0, 1, 0, "names one item in two table entries"},
        {"into the next item", 0, 1, 16, "two items whose records or parts overlap"},
    };
    const uint32_t table = dbtest::ImageWord(built, lip::kLoadUnitDirectoryOffset + 45 * 8 + 4);
    for (const Case& c : cases)
    {
        std::vector<uint8_t> image = built;
        dbtest::SetImageWord(image, table + c.entry * 8 + 4, dbtest::ItemOffset(built, 45, c.item) + c.plus);
        const char* whole = dbtest::ImageRefusal(image);
        ASSERT_NE(whole, nullptr) << c.what;
        EXPECT_NE(std::string(whole).find(c.refusal), std::string::npos) << c.what << ": " << whole;
        for (size_t piece : {16u, 100u, 4096u})
        {
            EXPECT_STREQ(dbtest::PiecewiseRefusal(image, piece), whole) << c.what << ", pieces of " << piece;
        }
    }
}

// An item counts as in once its record's last byte is; one whose record ends at the image's end passes, one
// whose record would pass it is refused, by the whole check and by one fed in pieces alike.
TEST_F(TypeRegistryTest, AnItemIsInWithItsLastByteAndRefusedPastTheImagesEnd)
{
    lub::LoadUnitBuilder lu("unit", 9);
    for (int i = 0; i < 3; ++i)
    {
        lu.AddItem(45, "run" + std::to_string(i), 48);
    }
    const std::vector<uint8_t> built = lu.BuildImage(lub::kGeneralImage);
    const unsigned long size = static_cast<unsigned long>(built.size());
    const uint32_t lastEnd = dbtest::ItemOffset(built, 45, 2) + 48;
    ASSERT_LT(lastEnd, size);

    database::ItemExtentCheck check;
    check.Begin(built.data(), size);
    EXPECT_FALSE(check.Continue(lastEnd - 1));
    EXPECT_TRUE(check.Continue(lastEnd));
    EXPECT_EQ(check.GetResult(), nullptr);

    struct Case
    {
        const char* what;
        uint32_t word;  // of the last entry of table 45
        const char* refusal;  // null: it passes
    };
    const uint32_t end = static_cast<uint32_t>(size);
    ASSERT_EQ(end % 4, 0u);
    const Case cases[] = {
        {"ending at the end", end - 48, nullptr},
        {"its last word past the end", end - 44, "item that reaches beyond its end"},
        {"starting at the end", end, "offset beyond its end"},
        {"far past the end", 0x7FFFFFF0u, "offset beyond its end"},
    };
    const uint32_t table = dbtest::ImageWord(built, lip::kLoadUnitDirectoryOffset + 45 * 8 + 4);
    for (const Case& c : cases)
    {
        std::vector<uint8_t> image = built;
        dbtest::SetImageWord(image, table + 2 * 8 + 4, c.word);
        if (c.refusal == nullptr)
        {
            std::memmove(&image[c.word], &built[lastEnd - 48], 48);  // the record moves with its word
        }
        const char* whole = dbtest::ImageRefusal(image);
        if (c.refusal == nullptr)
        {
            EXPECT_EQ(whole, nullptr) << c.what << ": " << whole;
        }
        else
        {
            ASSERT_NE(whole, nullptr) << c.what;
            EXPECT_NE(std::string(whole).find(c.refusal), std::string::npos) << c.what << ": " << whole;
        }
        for (size_t piece : {4u, 48u, 4096u})
        {
            EXPECT_STREQ(dbtest::PiecewiseRefusal(image, piece), whole) << c.what << ", pieces of " << piece;
        }
    }
}
