// gApiDllExemple and gApiDllScaleform through their tables: modules from the disc folder listed, loaded
// (into the loader's memory or a caller's buffer), queried, called and unloaded; a module that is missing
// or cannot be bound leaves every bound slot on the stub; the engine's per-frame call of the
// user-interface module.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Libraries/H/Audio/HAMgr.h"
#include "Engine/Libraries/H/Graphics/HGGraphicsMgr.h"
#include "Engine/Libraries/H/Kernel/HKAssembly_BC.h"
#include "Engine/Libraries/H/Kernel/LogicModuleTestUtil.h"
#include "Engine/framework/Controller/EFControllerServices.h"
#include "Engine/framework/Database/EFDynamicLibrary.h"
#include "Engine/framework/Database/MemorySlot.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Platform/DVD/DVDTestDisc.h"
#include "Platform/OS/OSModule.h"
#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

namespace
{
// Views the raw slot array as the table's struct, so that a named entry and a slot number reach
// the same pointer: DllExemple_GetPi and gApiDllExemple[4] are one slot.
const ApiDllExemple_& Ex()
{
    return *reinterpret_cast<const ApiDllExemple_*>(gApiDllExemple);
}
const ApiDllScaleform_& Ui()
{
    return *reinterpret_cast<const ApiDllScaleform_*>(gApiDllScaleform);
}

// The record the test module hands out through slot 34. It is read through a cast, so the fields
// must keep the order and types the module itself uses.
struct UiCounters
{
    EFApiSlot* mpCons;
    // The three arguments of the initialisation call in their order: graphics layer, audio
    // library, texture function.
    void* maInit[3];
    int miInitCalls;
    int miReleaseCalls;
    int miUpdateCalls;
    int miPauseAllCalls;
    int miLastPauseAll;
};
// Slot numbers in the whole table. Four entries come before the bound names, so MovieGetUserData,
// at index 30 of the bound names, is slot 34.
const unsigned kMovieGetUserData = 34;
const unsigned kMovieSetUserData = 35;

// Each test starts with the code modules enabled and fresh tables, and ends with as many linked
// modules as it began with. A test may therefore fail half way with a module loaded and not
// disturb the next one.
class ApiDllTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The disc folder another part of this program set up, or one of this test's own.
        if (platform::dvd::GetRootFolder() == nullptr || platform::dvd::GetRootFolder()[0] == '\0')
        {
            mOwnDisc.reset(new platform::dvd::TestDisc());
        }
        mRoot = platform::dvd::GetRootFolder();
        // Kept because the switch is a static shared with the rest of the program; TearDown puts
        // it back.
        mbWasEnabled = database::MemorySlot::msbEnableLogicCodeDlls;
        database::MemorySlot::msbEnableLogicCodeDlls = true;
        HKAssembly_BC::Terminate();
        Init_cons();
        // The baseline for the check in TearDown: other tests' modules may be linked already, so
        // the count is compared with this and not with 0.
        mLinked = platform::os::LinkedModuleCount();
    }
    void TearDown() override
    {
        // The tables come first, because the user-interface table's unload also calls the module's
        // release. The loader's unload-all then takes whatever is still linked.
        Ex().ApiUnload();
        Ui().ApiUnload();
        EFDynamicLibraryUnloadAll();
        EXPECT_EQ(platform::os::LinkedModuleCount(), mLinked) << "every module was unlinked";
        HKAssembly_BC::Terminate();
        database::MemorySlot::msbEnableLogicCodeDlls = mbWasEnabled;
        std::error_code ec;
        // The error code form does not throw, so a test that put no module on the disc passes here
        // too.
        std::filesystem::remove_all(mRoot + "/Dll", ec);
        mOwnDisc.reset();
    }
    // Writes a test module under the file name the import record leads to: "Exemple" becomes
    // Dll/Exemple_TesmRet.rel. The ASSERT leaves only this helper, and the test itself goes on.
    void Put(const char* module, const char* as)
    {
        std::error_code ec;
        std::filesystem::create_directories(mRoot + "/Dll", ec);
        std::string error;
        ASSERT_TRUE(lub::WriteFileBytes(mRoot + "/Dll/" + as + "_TesmRet.rel", logictest::ReadModuleFile(module),
                                        &error))
            << error;
    }
    // Slots 0 to 3 are the load, unload and query entries, which keep their functions throughout;
    // only the bound slots from 4 on go back to the stub.
    bool ExempleOnStub() const
    {
        for (unsigned s = 4; s < kApiDllExempleSlots; ++s)
        {
            if (gApiDllExemple[s] != reinterpret_cast<EFApiSlot>(dllexemple::ApiNotInit))
            {
                return false;
            }
        }
        return true;
    }
    bool UiOnStub() const
    {
        for (unsigned s = 4; s < kApiDllScaleformSlots; ++s)
        {
            if (gApiDllScaleform[s] != reinterpret_cast<EFApiSlot>(dllscaleform::ApiNotInit))
            {
                return false;
            }
        }
        return true;
    }

    std::unique_ptr<platform::dvd::TestDisc> mOwnDisc;
    std::string mRoot;
    bool mbWasEnabled = false;
    size_t mLinked = 0;
};
}  // namespace

TEST_F(ApiDllTest, TheSampleModuleLoadsBindsAndUnloadsThroughItsTable)
{
    Put("TestDll.rel", "Exemple");
    EXPECT_EQ(Ex().ApiIsLoaded(), 0);
    EXPECT_TRUE(ExempleOnStub()) << "before any load";
    // A bound slot before any load is the stub: it does nothing (what a caller of a float reads is
    // undefined; the stub's own result is 0).
    EXPECT_EQ(reinterpret_cast<long (*)()>(gApiDllExemple[4])(), 0);
    // Asked before any load, as a caller must do to provide a buffer large enough.
    const unsigned long size = Ex().ApiGetSize();
    ASSERT_GT(size, 32u);
    ASSERT_EQ(Ex().ApiLoad(nullptr, 0), 1) << "the loader's own memory";
    EXPECT_EQ(Ex().ApiIsLoaded(), 1);
    EXPECT_FLOAT_EQ(Ex().DllExemple_GetPi(), 3.14159265f);
    EXPECT_FLOAT_EQ(Ex().DllExemple_MultAByB(3.0f, 4.0f), 12.0f);
    EXPECT_FLOAT_EQ(Ex().DllExemple_MultBy2(2.5f), 5.0f);
    EXPECT_FLOAT_EQ(Ex().DllExemple_MultBy3(2.0f), 6.0f);
    EXPECT_EQ(EFDynamicLibraryFirstLoaded(), &dllexemple::go_ImportDll) << "listed as loaded";

    EXPECT_EQ(Ex().ApiLoad(nullptr, 0), 0) << "a second load unloads";
    EXPECT_EQ(Ex().ApiIsLoaded(), 0);
    EXPECT_TRUE(ExempleOnStub());
    // A caller's buffer of ApiGetSize() bytes, at any alignment.
    for (size_t offset : {0u, 1u, 7u, 31u})
    {
        // The vector is longer by the offset, so that exactly size bytes remain behind it: at
        // offset 31 it holds size + 31.
        std::vector<uint8_t> buffer(size + offset);
        ASSERT_EQ(Ex().ApiLoad(buffer.data() + offset, size), 1) << offset;
        EXPECT_FLOAT_EQ(Ex().DllExemple_MultBy3(1.0f), 3.0f);
        // The module lives in the vector, so it must be unloaded before the iteration ends and the
        // memory goes.
        EXPECT_EQ(Ex().ApiUnload(), 1);
        EXPECT_TRUE(ExempleOnStub());
    }
    EXPECT_EQ(Ex().ApiUnload(), 0) << "nothing loaded";
    EXPECT_EQ(Ex().ApiIsLoaded(), 0);
}

TEST_F(ApiDllTest, AMissingOrUnbindableModuleLeavesEverySlotOnTheStub)
{
    logictest::ReportCapture report;
    // No module has been put on the disc yet: this is the missing case, for both tables.
    EXPECT_EQ(Ex().ApiLoad(nullptr, 0), 0);
    EXPECT_TRUE(ExempleOnStub());
    EXPECT_EQ(Ui().ApiLoad(nullptr, 0), 0);
    EXPECT_TRUE(UiOnStub());

    // Modules without the names: nothing half bound, nothing the engine would call.
    Put("TestLogic.rel", "Exemple");
    // The sample module is good for the other table, but it has none of the names this one binds.
    Put("TestDll.rel", "Scalfrm");
    EXPECT_EQ(Ex().ApiLoad(nullptr, 0), 0);
    EXPECT_TRUE(ExempleOnStub());
    EXPECT_EQ(Ex().ApiIsLoaded(), 0);
    EXPECT_EQ(reinterpret_cast<long (*)()>(gApiDllExemple[5])(), 0) << "the stub answers";
    EXPECT_EQ(Ui().ApiLoad(nullptr, 0), 0);
    EXPECT_TRUE(UiOnStub());
    EXPECT_EQ(Ui().ApiIsLoaded(), 0);
    EFControllerServices::UpdateUserInterfaceModule();  // calls only slot 2

    // A buffer too small for the module.
    Put("TestDll.rel", "Exemple");
    // A module whose binding failed stays linked, so it is taken off before the load that is to
    // read the new file.
    Ex().ApiUnload();
    std::vector<uint8_t> small(64);
    EXPECT_EQ(Ex().ApiLoad(small.data(), small.size()), 0);
    EXPECT_TRUE(ExempleOnStub());
}

TEST_F(ApiDllTest, TheUserInterfaceModuleIsInitialisedUpdatedEachFrameAndReleased)
{
    Put("TestScaleform.rel", "Scalfrm");
    // Loading makes the audio library when there is none. The test destroys it at the end only in
    // that case.
    const bool hadAudio = HALibrary::HAMgr::HasInstance();
    EFControllerServices::UpdateUserInterfaceModule();  // not loaded: slot 6 is not called
    // ApiLoad passes on what the module's initialisation returns, here 7, and not a plain 1.
    ASSERT_EQ(Ui().ApiLoad(nullptr, 0), 7) << "the module's initialisation answers";
    EXPECT_TRUE(HALibrary::HAMgr::HasInstance()) << "the audio library made for it";
    // maBound begins at slot 4, hence 34 - 4 = 30. The record belongs to the module, so c is not
    // read after the unload below.
    const UiCounters& c = *reinterpret_cast<UiCounters* (*)()>(Ui().maBound[kMovieGetUserData - 4])();
    EXPECT_EQ(c.mpCons, gApiCons) << "DllInit gets gApiCons";
    EXPECT_EQ(c.miInitCalls, 1);
    EXPECT_EQ(c.maInit[0], HGGraphicsMgr::GetInstance());
    EXPECT_EQ(c.maInit[1], HALibrary::HAMgr::GetExistingInstance());
    auto textures = reinterpret_cast<void* (*)(unsigned long)>(c.maInit[2]);
    EXPECT_EQ(textures(0x22FFF777), nullptr) << "an id that names no texture";
    for (int frame = 0; frame < 3; ++frame)
    {
        EFControllerServices::UpdateUserInterfaceModule();
    }
    EXPECT_EQ(c.miUpdateCalls, 3) << "once a frame while loaded";
    reinterpret_cast<void (*)(bool)>(gApiDllScaleform[kApiDllScaleformMovieSetPauseAll])(true);
    EXPECT_EQ(c.miLastPauseAll, 1);
    // The count is the test's own variable, so it can still be read once the module is gone.
    int releases = 0;
    reinterpret_cast<void (*)(int*)>(gApiDllScaleform[kMovieSetUserData])(&releases);
    EXPECT_EQ(Ui().ApiUnload(), 1);
    EXPECT_EQ(releases, 1) << "released before the unload";
    EXPECT_TRUE(UiOnStub());
    EXPECT_EQ(Ui().ApiUnload(), 0) << "the release is the stub while nothing is loaded";
    if (!hadAudio)
    {
        HALibrary::HAMgr::DestroyInstance();  // made for the module; the others' is kept
    }
}
