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

struct Font
{
    int glyphs = 3;
};
}  // namespace

TEST(DPStaticSingleton, CreatedOnFirstUseClearedOnDestruction)
{
    EXPECT_FALSE(Manager::HasInstance());
    Manager* m = Manager::GetInstance();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Manager::GetInstance(), m);
    EXPECT_EQ(Manager::sConstructed, 1);
    EXPECT_EQ(DPStaticSingleton<Manager>::ms_pInstance, m);
    Manager::DestroyInstance();
    EXPECT_EQ(DPStaticSingleton<Manager>::ms_pInstance, nullptr);
    Manager::DestroyInstance();  // nothing left: no effect
    EXPECT_EQ(Manager::GetInstance()->value, 5);
    EXPECT_EQ(Manager::sConstructed, 2);
    Manager::DestroyInstance();
}

TEST(DPStaticSingleton, FirstObjectBuiltFillsTheHolderAtTheRightAddress)
{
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
}

TEST(SingletonPtr, HandedInInstanceIsNotOwned)
{
    Font font;
    kyv::SingletonPtr<Font> ptr;
    EXPECT_EQ(ptr.Get(), nullptr);
    ptr = &font;
    EXPECT_EQ(ptr->glyphs, 3);
    EXPECT_EQ(static_cast<Font*>(ptr), &font);
    ptr = nullptr;
    EXPECT_EQ(ptr.Get(), nullptr);
    EXPECT_EQ(font.glyphs, 3);
}

TEST(SingletonPtr, LazilyCreatedInstanceIsOwned)
{
    kyv::SingletonPtr<Manager> ptr;
    const int before = Manager::sConstructed;
    Manager* m = ptr.GetInstance();
    EXPECT_EQ(ptr.GetInstance(), m);
    EXPECT_EQ(Manager::sConstructed, before + 1);
    ptr.Release();  // destroys it (and so clears the static holder too)
    EXPECT_EQ(ptr.Get(), nullptr);
    EXPECT_FALSE(Manager::HasInstance());
}
