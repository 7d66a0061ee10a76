#include "Libraries/Base/LoadInPlace/LipObjectFactory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Libraries/Base/LoadInPlace/LoadInPlaceBase.h"

namespace
{

int gCreated = 0;

// A sub-object whose first word holds its run-time type id until construction writes its dispatch, and
// whose offset counts from the enclosing item.
struct SubObject : lip::LoadInPlaceBase
{
    explicit SubObject(const lip::RelocationContext& ctx)
    {
        ctx.RelocateField(mData);
        ++gCreated;
    }
    uint32_t* mData;
};
static_assert(sizeof(SubObject) == 8, "dispatch word then one offset");

struct OtherCreator : lip::lipObjectFactoryPrivate::LipObjectRuntimeCreatorBase
{
    void Create(void*, const lip::RelocationContext&) const override { ++mCalls; }
    mutable int mCalls = 0;
};

TEST(LipObjectFactoryTest, CreatesRegisteredSubObjectsInPlace)
{
    static lip::LipObjectRuntimeCreator<SubObject> creator;
    lip::LipObjectFactory& factory = lip::LipObjectFactory::GetInstance();
    factory.RegisterLipObjectRuntimeType(1001, creator);

    alignas(8) uint8_t item[64];
    std::memset(item, 0, sizeof(item));
    const uint32_t id = 1001;
    const uint32_t offset = 32;  // from the item's start
    std::memcpy(item + 16, &id, 4);
    std::memcpy(item + 20, &offset, 4);
    lip::RelocationContext ctx;
    ctx.SetBaseAddress(item);
    gCreated = 0;
    EXPECT_TRUE(factory.CreateAbstractLipObject(item + 16, ctx));
    EXPECT_EQ(1, gCreated);
    EXPECT_EQ(reinterpret_cast<uint32_t*>(item + 32), reinterpret_cast<SubObject*>(item + 16)->mData);

    // An id without a creator (22 has no class) leaves the object as it is.
    const uint32_t unknown = 22;
    std::memcpy(item + 40, &unknown, 4);
    EXPECT_FALSE(factory.CreateAbstractLipObject(item + 40, ctx));
    uint32_t still;
    std::memcpy(&still, item + 40, 4);
    EXPECT_EQ(22u, still);
    EXPECT_FALSE(factory.CreateAbstractLipObject(nullptr, ctx));
    // A creator's own Create does nothing for null.
    creator.Create(nullptr, ctx);
    EXPECT_EQ(1, gCreated);
}

TEST(LipObjectFactoryTest, SecondRegistrationReplacesTheFirst)
{
    static OtherCreator first;
    static OtherCreator second;
    lip::LipObjectFactory& factory = lip::LipObjectFactory::GetInstance();
    // The factory keeps its registrations for the program's life: each run of the test takes two ids of
    // one bucket (modulo 37) that no earlier run registered.
    uint32_t id = 2000;
    while (factory.FindCreator(id) != nullptr || factory.FindCreator(id + 37) != nullptr)
    {
        id += 74;
    }
    const unsigned long before = factory.GetCreatorCount();
    const int firstCalls = first.mCalls;
    const int secondCalls = second.mCalls;
    factory.RegisterLipObjectRuntimeType(id, first);
    factory.RegisterLipObjectRuntimeType(id + 37, first);
    factory.RegisterLipObjectRuntimeType(id, second);
    EXPECT_EQ(before + 2, factory.GetCreatorCount());
    EXPECT_EQ(&second, factory.FindCreator(id));
    EXPECT_EQ(&first, factory.FindCreator(id + 37));

    uint32_t object = id;
    lip::RelocationContext ctx;
    EXPECT_TRUE(factory.CreateAbstractLipObject(&object, ctx));
    EXPECT_EQ(firstCalls, first.mCalls);
    EXPECT_EQ(secondCalls + 1, second.mCalls);
}

TEST(LipObjectFactoryTest, ItemFactoryTable)
{
    static lip::LipItemFactory<SubObject> items;
    lip::LipObjectFactory& factory = lip::LipObjectFactory::GetInstance();
    EXPECT_EQ(nullptr, factory.GetItemFactory(77));
    factory.SetItemFactory(77, &items);
    EXPECT_EQ(&items, factory.GetItemFactory(77));
    factory.SetItemFactory(77, nullptr);
    EXPECT_EQ(nullptr, factory.GetItemFactory(77));
    EXPECT_EQ(nullptr, factory.GetItemFactory(256));
}

TEST(LoadInPlaceBaseTest, DefaultLogicAttributesAreEmpty)
{
    struct Plain : lip::LoadInPlaceBase
    {
    } plain;
    int marker = 0;
    void* data = &marker;
    unsigned long size = 99;
    plain.GetLogicAttributes(&data, &size);
    EXPECT_EQ(nullptr, data);
    EXPECT_EQ(0ul, size);
    data = &marker;
    plain.GetLogicAttributes(&data, nullptr);
    EXPECT_EQ(nullptr, data);
}

}  // namespace
