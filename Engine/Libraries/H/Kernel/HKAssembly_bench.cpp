// Linking a logic-code assembly of 100,000 relocations of every type, with 40 imports looked up among the
// 34 names of the logic API's registry: construction (import binding) and the relocation slices of 500.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/Libraries/H/Kernel/HKAssembly.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Tools/LoadUnitBuilder/LogicCodeWriter.h"

namespace
{
const uint32_t kRelocations = 100000;
const uint32_t kImports = 40;
int gTables[34];

void BM_LinkAssemblyOf100000Relocations(benchmark::State& state)
{
    std::vector<std::string> names;
    for (int i = 0; i < 34; ++i)
    {
        names.push_back("gApiTable" + std::to_string(i));
        HKAssembly_BC::AddUserSymbol(names.back().c_str(), &gTables[i]);
    }
    lub::AssemblyDesc desc;
    desc.mCode.assign(kRelocations * 4, 0);
    // The first 40 slots are filled when the imports are bound; the last 8 belong to no import and
    // keep 0x100, so relocations also run against slots holding stored values.
    desc.mSlots.assign(kImports + 8, 0x100);
    for (uint32_t i = 0; i < kImports; ++i)
    {
        desc.mImports.push_back({names[(i * 7) % 34], static_cast<uint16_t>(i)});
    }
    // Relocation i patches word i alone, so the code is 400,000 bytes. With 5 types and 48 slots,
    // which share no factor, each type meets each slot once in every 240 relocations.
    for (uint32_t i = 0; i < kRelocations; ++i)
    {
        const uint16_t type = static_cast<uint16_t>(1 + i % 5);
        const uint32_t offset = type == 2 || type == 3 ? i * 4 + 2 : i * 4;
        desc.mRelocations.push_back({type, static_cast<uint16_t>(i % desc.mSlots.size()), offset, i & 0xFF});
    }
    const std::vector<uint8_t> record = lub::BuildAssemblyRecord(desc);
    std::vector<uint8_t> memory(record.size() + 32);
    // Rounds up to a 32-byte boundary: an address ending in 0x10 moves on by 16, an aligned one by
    // 0. The 32 spare bytes cover the largest move, 31.
    uint8_t* place = memory.data() + ((32 - (reinterpret_cast<uintptr_t>(memory.data()) & 31)) & 31);
    lip::RelocationContext ctx;
    for (auto _ : state)
    {
        state.PauseTiming();
        // Construction turns offsets into addresses and relocation patches the code, so each
        // iteration needs a fresh copy, made off the clock.
        std::memcpy(place, record.data(), record.size());
        state.ResumeTiming();
        HKAssembly* assembly = new (place) HKAssembly(ctx);
        for (uint32_t first = 0; first < kRelocations; first += 500)
        {
            assembly->ApplyRelocations(first, 500);
        }
        benchmark::DoNotOptimize(place);
    }
    state.counters["relocations/s"] =
        benchmark::Counter(double(kRelocations) * state.iterations(), benchmark::Counter::kIsRate);
    // The registry outlives this function, which the library may call several times; emptying it
    // keeps the records from piling up.
    HKAssembly_BC::Terminate();
}
BENCHMARK(BM_LinkAssemblyOf100000Relocations)->Unit(benchmark::kMicrosecond);
}  // namespace
