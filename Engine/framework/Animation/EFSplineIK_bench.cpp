// Spline cursor moves and two-joint IK solves per second, each beside a minimal loop of the same math in the
// same run. Cursor: 1,000 cursors on a 16-segment open spline each step 0.37 units along it (wrapping to the
// start at the end); the minimal loop keeps (segment, t) pairs and does the closed-form length, the segment
// walk and the false-position search inline. IK: a three-joint chain solved to alternating seeded targets
// with its world matrices read back; the minimal loop works on bare positions: the law of cosines, the bend
// in the chain's plane and the swing by Rodrigues' formula.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "Engine/framework/Animation/EF2D2JointsIK.h"
#include "Engine/framework/Animation/EFQuadraticSpline.h"

namespace
{
const int kSegments = 16;
const int kCursors = 1000;
const float kStep = 0.37f;

// Both cursor benchmarks build this path from the same fixed seed, so they walk identical
// segments. The spline refers to the records in storage, which therefore lives beside it.
struct Path
{
    std::vector<DTVector3d> points;
    std::vector<EFSplineSegment> storage;
    EFQuadraticSpline spline{};
    Path()
    {
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> d(-3.0f, 3.0f);
        DTVector3d at(0, 0, 0);
        points.push_back(at);
        for (int i = 0; i < 2 * kSegments; ++i)
        {
            // x grows by 1 to 7 at each control point, which rules out the reversed and
            // zero-length segments that Build refuses.
            at += DTVector3d(d(rng) + 4.0f, d(rng), d(rng));
            points.push_back(at);
        }
        storage.resize(kSegments);
        spline.Build(1, 0, points.data(), kSegments, storage.data());
    }
};

void SplineCursor(benchmark::State& state)
{
    Path path;
    std::vector<EFSplineCursor> cursors(kCursors);
    for (int i = 0; i < kCursors; ++i)
    {
        cursors[i].mpSpline = &path.spline;
        // Starting places are spread evenly over the global range, so the cursors work on all 16
        // segments at once.
        cursors[i].MoveTo(static_cast<float>(i) / kCursors);
    }
    for (auto _ : state)
    {
        for (EFSplineCursor& c : cursors)
        {
            c.MoveDistance(kStep, nullptr);
            // Without a next spline a move stops at the end. Unless sent back, the cursors would
            // gather there and the loop would time moves that go nowhere.
            if (c.mfPosition >= 1.0f)
                c.MoveTo(0.0f);
        }
        benchmark::DoNotOptimize(cursors.data());
    }
    state.SetItemsProcessed(state.iterations() * kCursors);
}
BENCHMARK(SplineCursor);

// The squared speed is 4 (a t^2 + b t + c) with a = V.V, b = U.V and c = U.U / 4, so this is twice
// the integral of the root, plus the constant e. It divides by a and by its root d, so it holds
// only for segments whose V is not zero.
float Length(const EFSplineSegment& s, float t)
{
    const float q = s.mfA * t * t + s.mfB * t + s.mfC;
    // Rounding can push q just below 0, where sqrt would give NaN.
    const float root = q > 0.0f ? std::sqrt(q) : 0.0f;
    const float u = (s.mfA * t + 0.5f * s.mfB) / s.mfD + root;
    const float w = root * (2.0f * s.mfA * t + s.mfB) / (4.0f * s.mfA);
    const float l = std::log(u);
    return 2.0f * (w + 0.5f * l * s.mfC / s.mfD - 0.125f * l * s.mfB * s.mfB / (s.mfA * s.mfD)) + s.mfE;
}

void SplineCursorMinimalLoop(benchmark::State& state)
{
    Path path;
    const EFSplineSegment* seg = path.storage.data();
    std::vector<int> segment(kCursors);
    std::vector<float> t(kCursors);
    for (int i = 0; i < kCursors; ++i)
    {
        // Same start as MoveTo(i / 1000): cursor 500 gets 0.5 * 16 = 8, segment 8 at t = 0.
        const float s = static_cast<float>(i) / kCursors * kSegments;
        segment[i] = static_cast<int>(s);
        t[i] = s - segment[i];
    }
    for (auto _ : state)
    {
        for (int i = 0; i < kCursors; ++i)
        {
            int k = segment[i];
            // r is the target's arc length from the start of segment k; the walk takes off whole
            // segments until r fits, but never leaves the last one.
            float r = Length(seg[k], t[i]) + kStep;
            while (r > seg[k].mfLength && k < kSegments - 1)
                r -= seg[k++].mfLength;
            if (r > seg[k].mfLength)
            {
                segment[i] = 0;
                t[i] = 0.0f;
                continue;
            }
            // Length grows with t, so the target stays between the low and high ends. Each guess
            // is where the chord between them reaches r: for length 4 and r = 1, the first is t =
            // 0.25. It ends within 0.001 units or after ten rounds.
            float tLo = 0, lLo = 0, tHi = 1, lHi = seg[k].mfLength, x = 0;
            for (int n = 0; n < 10; ++n)
            {
                x = tLo + (r - lLo) * (tHi - tLo) / (lHi - lLo);
                const float l = Length(seg[k], x);
                if (std::fabs(l - r) < 0.001f)
                    break;
                (l < r ? tLo : tHi) = x;
                (l < r ? lLo : lHi) = l;
            }
            segment[i] = k;
            t[i] = x;
        }
        benchmark::DoNotOptimize(t.data());
    }
    state.SetItemsProcessed(state.iterations() * kCursors);
}
BENCHMARK(SplineCursorMinimalLoop);

std::vector<DTVector3d> Targets()
{
    std::mt19937 rng(6);
    std::uniform_real_distribution<float> d(-2.5f, 2.5f);
    std::vector<DTVector3d> targets(64);
    for (DTVector3d& v : targets)
        v = DTVector3d(d(rng), d(rng), d(rng) + 0.2f);
    return targets;
}

void IKSolve(benchmark::State& state)
{
    DTTransfo root, middle, end;
    middle.GetLMatrix().GetPos() = DTVector3d(1.5f, 0.2f, 0);
    end.GetLMatrix().GetPos() = DTVector3d(1.2f, -0.3f, 0.1f);
    root.AddChild(&middle);
    middle.AddChild(&end);
    const std::vector<DTVector3d> targets = Targets();
    EF2D2JointsIK ik;
    size_t i = 0;
    for (auto _ : state)
    {
        // The mask cycles through the 64 targets, and each solve starts from the pose left by the
        // one before.
        ik.Solve(end, targets[i++ & 63]);
        benchmark::DoNotOptimize(end.GetWMatrix().m[3][0]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(IKSolve);

// k must be a unit vector, with c and s the cosine and sine of the angle. The product k * v of two
// vectors is their dot product.
DTVector3d Turn(const DTVector3d& v, const DTVector3d& k, float c, float s)
{
    return v * c + k.CrossProduct(v) * s + k * ((k * v) * (1.0f - c));
}

void IKSolveMinimalLoop(benchmark::State& state)
{
    // World positions of the chain above: E is the sum of both local offsets, (1.5 + 1.2, 0.2 -
    // 0.3, 0.1).
    DTVector3d R(0, 0, 0), M(1.5f, 0.2f, 0), E(2.7f, -0.1f, 0.1f);
    const float L1 = (M - R).Length(), L2 = (E - M).Length();
    const std::vector<DTVector3d> targets = Targets();
    size_t i = 0;
    for (auto _ : state)
    {
        DTVector3d w = targets[i++ & 63] - R;
        float d = w.Length();
        // The bones reach about 1.51 + 1.24 = 2.75, and some targets lie farther out. Stopping
        // just short of full reach keeps a slight bend, from which the next pass takes its plane.
        d = std::fmin(d, L1 + L2 - 0.0001f);
        w /= w.Length();
        DTVector3d u = E - R;
        u /= u.Length();
        // Cosine of the angle at the root by the law of cosines, clamped so that the square root
        // below never sees a negative value.
        const float cr = std::fmax(-1.0f, std::fmin(1.0f, (L1 * L1 + d * d - L2 * L2) / (2.0f * L1 * d)));
        // The part of the upper bone at right angles to the root-end line; bending along it keeps
        // the chain in its present plane.
        DTVector3d side = (M - R) - u * ((M - R) * u);
        side /= side.Length();
        const DTVector3d bentM = (u * cr + side * std::sqrt(1.0f - cr * cr)) * L1;
        DTVector3d axis = u.CrossProduct(w);
        // u and w are unit vectors, so the length of their cross product is the sine of the swing
        // and their dot product the cosine.
        const float s = axis.Length();
        axis /= s;
        const float c = u * w;
        M = R + Turn(bentM, axis, c, s);
        E = R + Turn(u * d, axis, c, s);
        benchmark::DoNotOptimize(E);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(IKSolveMinimalLoop);
}  // namespace
