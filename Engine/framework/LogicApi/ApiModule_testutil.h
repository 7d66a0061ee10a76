// Helpers of the logic API's tests. LinkedModule: a logic module the build made, linked from a memory slot as a load unit's logic module is, with the
// resolver of its exported names. The tables must be registered (Init_cons) before it is made.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Libraries/H/Kernel/HKAssembly_BC.h"
#include "Engine/Libraries/H/Kernel/LogicModuleTestUtil.h"
#include "Engine/framework/LogicApi/EFApiReport.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/Database/MemorySlot.h"
#include "Libraries/Base/Memory/MMMemory.h"

namespace apitest
{
// The tables registered afresh for each test, every entry free to report once again.
class ApiTablesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HKAssembly_BC::Terminate();
        Init_cons();
        ApiForgetReports();
    }
    void TearDown() override { HKAssembly_BC::Terminate(); }
};

class LinkedModule
{
public:
    explicit LinkedModule(const char* file) : mMain(4096, 0), mSlot(nullptr, mMain.data(), mMain.size(), 0, nullptr, 0)
    {
        database::MemorySlot::msbEnableLogicCodeDlls = true;
        const std::vector<uint8_t> bytes = logictest::ReadModuleFile(file);
        const uint32_t padded = logictest::Padded(bytes.size());
        uint8_t* module = static_cast<uint8_t*>(MMMalloc(padded + 96));
        std::memset(module, 0, padded + 96);
        std::memcpy(module, bytes.data(), bytes.size());
        mSlot.SetLogicModule(module);
        mbLinked = mSlot.LoadRelocatableModule(nullptr, static_cast<int>(padded)) == 0;
        EXPECT_TRUE(mbLinked) << file;
    }
    ~LinkedModule()
    {
        if (mbLinked)
        {
            mSlot.UnloadRelocatableModule();
        }
        database::MemorySlot::msbEnableLogicCodeDlls = false;
    }
    template <class Function>
    Function Get(const char* name)
    {
        void* address = mbLinked ? reinterpret_cast<void*>(mSlot.GetSymbolResolver()(name)) : nullptr;
        EXPECT_NE(address, nullptr) << name;
        return reinterpret_cast<Function>(address);
    }

private:
    std::vector<uint8_t> mMain;
    database::MemorySlot mSlot;
    bool mbLinked = false;
};
}  // namespace apitest
