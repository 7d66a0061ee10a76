// Reading "lusizes.tbl": a table of n entries, one line each in the builder's form, in an order that has
// nothing to do with their hashes. The time per entry stays about flat as n grows (n log n overall).
#include <benchmark/benchmark.h>

#include <string>

#include "Libraries/Base/Stream/DTLUSizesFile.h"

namespace
{
std::string MakeTable(int entries)
{
    std::string text;
    for (int i = 0; i < entries; ++i)
    {
        text += "\"GAME\\LU" + std::to_string(i) + "\\LU" + std::to_string(i) +
                ".WII\" = " + std::to_string(1024 + 32 * i) + "\n";
    }
    return text;
}

void BM_ReadSizesTable(benchmark::State& state)
{
    const std::string text = MakeTable(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        DTLUSizesFile table;
        table.Load(text.data(), text.size());
        benchmark::DoNotOptimize(table.GetEntryCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadSizesTable)->Arg(50000)->Arg(200000)->Arg(800000)->Unit(benchmark::kMillisecond);
}  // namespace
