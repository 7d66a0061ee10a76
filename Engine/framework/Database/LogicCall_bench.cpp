// One engine-to-logic state-function call through the call frame (flag, timer and state checks, the
// logic-stack entry, the local data written before and restored after), against a plain indirect call
// of the same function in the same run.
#include <benchmark/benchmark.h>

#include <vector>

#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/Database/LogicCodeResource.h"
#include "Engine/framework/LogicStack/EFLogicStack.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Tools/LoadUnitBuilder/LogicCodeWriter.h"

namespace
{
void* gLocal = nullptr;
long gCalls = 0;

// Kept out of line so both benchmarks make a real call, and its result depends on both globals, so
// the body cannot be folded to a constant.
__attribute__((noinline)) long State(void*)
{
    return ++gCalls + (gLocal != nullptr ? 1 : 0);
}

// Builds a one-function logic resource and an object bound to it. mUnit is declared before mBytes
// because the image is built from it, and mBytes must not reallocate while mpCode points into it.
struct Logic
{
    Logic()
        : mUnit("bench", 90),
          mBytes(lub::AddLogicCodeResource(mUnit, "Bench", lub::kLogicEntryNone, lub::kLogicEntryNone,
                                           lub::kLogicEntryNone)
                     .Bytes())
    {
        lip::RelocationContext ctx;
        ctx.SetBaseAddress(mBytes.data());
        // Constructed over the image bytes, so fields the constructor does not set keep their
        // stored values.
        mpCode = new (mBytes.data()) database::LogicCodeResource(ctx);
        mpCode->SetFunction(0, State);
        mObject.SetCodeResource(mpCode);
        mObject.InitLocalData(&gLocal, 32);
        // Selects the index State was stored under above.
        mObject.SetStateIndex(0);
        EFLogicStack::Create();
    }
    ~Logic()
    {
        EFLogicStack::Destroy();
        // Placement new needs an explicit destructor call; the storage itself belongs to mBytes.
        mpCode->~LogicCodeResource();
    }
    lub::LoadUnitBuilder mUnit;
    std::vector<uint8_t> mBytes;
    database::LogicCodeResource* mpCode;
    database::GameObjectInstance mObject{0x2A800001};
};

void BM_StateCallThroughTheCallFrame(benchmark::State& state)
{
    Logic logic;
    EFLogicStack* stack = EFLogicStack::GetInstance();
    for (auto _ : state)
    {
        // Done on every pass, so its cost is part of the measured time.
        stack->SetPreparedGameObject(&logic.mObject);
        benchmark::DoNotOptimize(logic.mObject.CallLogicStateFunc(0.016f));
    }
}
BENCHMARK(BM_StateCallThroughTheCallFrame);

void BM_PlainIndirectCall(benchmark::State& state)
{
    LogicFunc_ fn = State;
    for (auto _ : state)
    {
        // Hides the pointer's value from the optimiser, which could otherwise turn this into a
        // direct call.
        benchmark::DoNotOptimize(fn);
        benchmark::DoNotOptimize(fn(nullptr));
    }
}
BENCHMARK(BM_PlainIndirectCall);
}  // namespace
