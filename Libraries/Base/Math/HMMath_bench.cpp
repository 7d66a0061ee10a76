// Hot routines of the math library: matrix product, point transform, quaternion blend and the lazy
// world-matrix rebuild of a transform tree.
#include <benchmark/benchmark.h>

#include <vector>

#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/Math/DTMatrix.h"
#include "Libraries/Base/Math/DTQuaternion.h"
#include "Libraries/Base/Math/HMMath.h"

namespace
{
const int kSet = 64;  // inputs cycled through so nothing is folded into a constant

DTMatrix MakeMatrix(int i)
{
    DTMatrix m = DTMatrix::mIdentity;
    m.EulerToMatrix(DTVector3d(0.01f * i, -0.02f * i, 0.03f * i));
    m.GetPos() = DTVector3d(float(i), float(-i), 0.5f * i);
    return m;
}

void BM_HMMultiplyMatrices(benchmark::State& state)
{
    std::vector<DTMatrix> a(kSet), b(kSet), out(kSet);
    for (int i = 0; i < kSet; ++i)
    {
        a[i] = MakeMatrix(i);
        b[i] = MakeMatrix(kSet - i);
    }
    int i = 0;
    for (auto _ : state)
    {
        HMMultiplyMatrices(out[i].m[0], a[i].m[0], b[i].m[0]);
        benchmark::DoNotOptimize(out[i]);
        i = (i + 1) & (kSet - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HMMultiplyMatrices);

void BM_HMTransformPoint(benchmark::State& state)
{
    const DTMatrix m = MakeMatrix(7);
    std::vector<DTVector3d> in(kSet), out(kSet);
    for (int i = 0; i < kSet; ++i)
        in[i] = DTVector3d(float(i), 0.5f * i, -0.25f * i);
    int i = 0;
    for (auto _ : state)
    {
        HMTransformPoint(&out[i], m.m[0], &in[i]);
        benchmark::DoNotOptimize(out[i]);
        i = (i + 1) & (kSet - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HMTransformPoint);

void BM_HMTransformPoints(benchmark::State& state)
{
    const DTMatrix m = MakeMatrix(7);
    const int count = static_cast<int>(state.range(0));
    std::vector<DTVector3d> in(count), out(count);
    for (int i = 0; i < count; ++i)
        in[i] = DTVector3d(float(i), 0.5f * i, -0.25f * i);
    for (auto _ : state)
    {
        HMTransformPoints(out.data(), m.m[0], in.data(), count);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_HMTransformPoints)->Arg(1024);

// Interpolation between pairs of rotations, cycling through the input set
// so nothing is folded into a constant.
template <void (DTQuaternion::*Interpolate)(const DTQuaternion&, const DTQuaternion&, float)>
void BM_DTQuaternionInterpolate(benchmark::State& state)
{
    std::vector<DTQuaternion> a(kSet), b(kSet), out(kSet);
    for (int i = 0; i < kSet; ++i)
    {
        a[i].EulerToQuat(DTVector3d(0.01f * i, 0.02f * i, -0.03f * i));
        b[i].EulerToQuat(DTVector3d(-0.02f * i, 0.01f * i, 0.05f * i));
    }
    int i = 0;
    float t = 0.0f;
    for (auto _ : state)
    {
        (out[i].*Interpolate)(a[i], b[i], t);
        benchmark::DoNotOptimize(out[i]);
        i = (i + 1) & (kSet - 1);
        t = t < 1.0f ? t + 0.01f : 0.0f;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_TEMPLATE(BM_DTQuaternionInterpolate, &DTQuaternion::NLerp)->Name("BM_DTQuaternionNLerp");
BENCHMARK_TEMPLATE(BM_DTQuaternionInterpolate, &DTQuaternion::QLerp)->Name("BM_DTQuaternionQLerp");

// A tree of `count` transforms, each node's parent an earlier node (fan-out 4), as skeletons and object
// attachments are.
struct Tree
{
    explicit Tree(int count) : nodes(count)
    {
        for (int i = 0; i < count; ++i)
        {
            nodes[i].GetLMatrix() = MakeMatrix(i % 97);
            if (i > 0)
                nodes[(i - 1) / 4].AddChild(&nodes[i]);
        }
        nodes[0].SetDirty();
    }
    std::vector<DTTransfo> nodes;
};

// One frame: the root moves (the whole tree is flagged dirty) and every world matrix is asked for.
void BM_DTTransfoTreeUpdate(benchmark::State& state)
{
    Tree tree(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        tree.nodes[0].SetDirty();
        for (const DTTransfo& t : tree.nodes)
            benchmark::DoNotOptimize(&t.GetWMatrix());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DTTransfoTreeUpdate)->Arg(10000);

// The eager form: the world matrices below the root recomputed in one walk.
void BM_DTTransfoUpdateAllDescendants(benchmark::State& state)
{
    Tree tree(static_cast<int>(state.range(0)));
    tree.nodes[0].GetWMatrix();
    for (auto _ : state)
    {
        tree.nodes[0].UpdateAllDescendants();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DTTransfoUpdateAllDescendants)->Arg(10000);
}  // namespace
