#include "Libraries/Base/Collections/Singleton.h"

#include <gtest/gtest.h>

namespace
{
struct Manager : DPStaticSingleton<Manager>
{
    static int sConstructed;
    Manager() { ++sConstructed; }
    int value = 5;
};
int Manager::sConstructed = 0;

// The singleton holder as a second base, as the sound framework does.
struct FirstBase
{
    virtual ~FirstBase() {}
    int padding = 1;
};
struct Mixed : FirstBase, DPStaticSingleton<Mixed>
{
    int value = 9;
};
}  // namespace

TEST(DPStaticSingleton, CreatedOnFirstUseClearedOnDestruction)
{
    ASSERT_FALSE(Manager::HasInstance());
    EXPECT_EQ(Manager::GetExistingInstance(), nullptr);  // asking does not create it
    const int before = Manager::sConstructed;
    Manager* m = Manager::GetInstance();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Manager::GetInstance(), m);
    EXPECT_EQ(Manager::GetExistingInstance(), m);
    EXPECT_EQ(Manager::sConstructed, before + 1);
    Manager::DestroyInstance();
    EXPECT_FALSE(Manager::HasInstance());
    Manager::DestroyInstance();  // nothing left: no effect
    EXPECT_EQ(Manager::GetInstance()->value, 5);
    EXPECT_EQ(Manager::sConstructed, before + 2);
    Manager::DestroyInstance();
}

// The holder as a second base of a class with a virtual table: the instance is found at the derived
// object's address, whether it was built directly or by GetInstance.
TEST(DPStaticSingleton, FirstObjectBuiltFillsTheHolderAtTheRightAddress)
{
    ASSERT_FALSE(Mixed::HasInstance());
    {
        Mixed direct;  // not through GetInstance
        EXPECT_EQ(Mixed::GetInstance(), &direct);
        EXPECT_EQ(Mixed::GetInstance()->value, 9);
        {
            Mixed second;  // the holder keeps the first one
            EXPECT_EQ(Mixed::GetInstance(), &direct);
        }
        EXPECT_EQ(Mixed::GetInstance(), &direct);
    }
    EXPECT_FALSE(Mixed::HasInstance());
    Mixed* created = Mixed::GetInstance();
    EXPECT_EQ(created->value, 9);
    EXPECT_EQ(created->padding, 1);
    FirstBase* asFirst = created;
    EXPECT_EQ(dynamic_cast<Mixed*>(asFirst), created);
    Mixed::DestroyInstance();
    EXPECT_FALSE(Mixed::HasInstance());
}

namespace
{
// Counts its destructions; clears the holder that points at it, as the world manager clears its global.
struct Pool
{
    static int sDestroyed;
    static kyv::SingletonPtr<Pool>* spHolder;
    ~Pool()
    {
        ++sDestroyed;
        if (spHolder != nullptr)
            *spHolder = nullptr;
    }
};
int Pool::sDestroyed = 0;
kyv::SingletonPtr<Pool>* Pool::spHolder = nullptr;
}  // namespace

TEST(SingletonPtr, HandedInInstanceIsNotOwned)
{
    Pool::sDestroyed = 0;
    Pool kept;
    {
        kyv::SingletonPtr<Pool> holder;
        EXPECT_EQ(holder.Get(), nullptr);
        holder = &kept;
        EXPECT_EQ(static_cast<Pool*>(holder), &kept);
        holder = nullptr;
        EXPECT_EQ(holder.Get(), nullptr);
        holder = &kept;  // still held when the holder goes: forgotten, not destroyed
    }
    EXPECT_EQ(Pool::sDestroyed, 0);
}

TEST(SingletonPtr, InstanceThatClearsItsHolderIsDestroyedOnce)
{
    Pool::sDestroyed = 0;
    {
        kyv::SingletonPtr<Pool> holder;
        Pool::spHolder = &holder;
        Pool* p = holder.GetInstance();
        EXPECT_EQ(holder.GetInstance(), p);
    }
    Pool::spHolder = nullptr;
    EXPECT_EQ(Pool::sDestroyed, 1);
    // Handing in another instance destroys the one the holder created, once.
    {
        kyv::SingletonPtr<Pool> holder;
        Pool::spHolder = &holder;
        holder.GetInstance();
        Pool other;
        holder = &other;
        EXPECT_EQ(Pool::sDestroyed, 2);
        EXPECT_EQ(holder.Get(), &other);
        Pool::spHolder = nullptr;
    }
    EXPECT_EQ(Pool::sDestroyed, 3);  // other, at the end of its scope
}

TEST(SingletonPtr, LazilyCreatedInstanceIsReleased)
{
    kyv::SingletonPtr<Manager> ptr;
    const int before = Manager::sConstructed;
    Manager* m = ptr.GetInstance();
    EXPECT_EQ(ptr.GetInstance(), m);
    EXPECT_EQ(ptr->value, 5);
    EXPECT_EQ(Manager::sConstructed, before + 1);
    ptr.Release();  // destroys it (and so clears the static holder too)
    EXPECT_EQ(ptr.Get(), nullptr);
    EXPECT_FALSE(Manager::HasInstance());
}
