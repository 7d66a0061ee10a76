// gApiMath: arithmetic for logic. The standard functions widen to double and call the C library's
// double-precision function (the square root is the engine's own); vector and matrix entries compute on
// the records logic passes; quaternion entries check their pointers and use the base library's
// quaternion; the quick family reads the base library's lookup tables. The logic work matrix is the
// group's only state.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Engine/framework/LogicApi/EFApiEngineServices.h"
#include "Engine/framework/LogicApi/EFApiPlacement.h"
#include "Engine/framework/LogicApi/EFApiReport.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Libraries/Base/Math/DTTable.h"
#include "Libraries/Base/Math/HMMath.h"
#include "Libraries/Base/Memory/MMMemory.h"
#include "Libraries/Base/Memory/ObjectPool.h"

using namespace apiplacement;

// Null until InitMathEntries allocates it and again after DestroyMath, so CMatGetWorkMatrix can
// answer null outside that span.
DTMatrix* gpLogicWorkMatrix = nullptr;

namespace
{
const float kPi = 3.14159274f;
const float kHalfPi = 1.57079637f;
// The exponent is all ones and the fraction non-zero, which makes a NaN, but the top fraction bit
// is clear. Passing the value through a float register may set that bit, so test results for being
// NaN, not for this pattern.
const uint32_t kQuickNaNBits = 0x7FBFFFFFu;

// Copies the bytes because reading the integer through a float pointer would break the aliasing
// rules.
float FromBits(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}
// The result is signed: a negative float gives a negative integer, which the shift in QuickInvSqrt
// and the conversion in QuickLog2 then work on.
int32_t Bits(float f)
{
    int32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}

// --- slots 0-21: the standard functions in single precision ---
float Acos(float x) { return float(std::acos(double(x))); }
float Asin(float x) { return float(std::asin(double(x))); }
float Atan(float x) { return float(std::atan(double(x))); }
float Atan2(float y, float x) { return float(std::atan2(double(y), double(x))); }
float Ceil(float x) { return float(std::ceil(double(x))); }
float Cos(float x) { return float(std::cos(double(x))); }
float Cosh(float x) { return float(std::cosh(double(x))); }
float Exp(float x) { return float(std::exp(double(x))); }
float Fabs(float x) { return std::fabs(x); }
float Floor(float x) { return float(std::floor(double(x))); }
float Fmod(float x, float y) { return float(std::fmod(double(x), double(y))); }
// Splits x into a fraction in 0.5..1 and a power of two, so 12 gives 0.75 and exponent 4. The
// pointer goes straight to the library and must be valid.
float Frexp(float x, int* exponent) { return float(std::frexp(double(x), exponent)); }
float Ldexp(float x, int e) { return float(std::ldexp(double(x), e)); }
float Log(float x) { return float(std::log(double(x))); }
float Log10(float x) { return float(std::log10(double(x))); }
// Both parts carry the sign of x: -3.75 gives -0.75 and stores -3. The library's double version
// needs a double to write to, hence the local.
float Modf(float x, float* whole)
{
    double w = 0.0;
    const double fraction = std::modf(double(x), &w);
    *whole = float(w);
    return float(fraction);
}
float Pow(float x, float y) { return float(std::pow(double(x), double(y))); }
float Sin(float x) { return float(std::sin(double(x))); }
float Sinh(float x) { return float(std::sinh(double(x))); }
float Sqrt(float x) { return sqrtf(x); }
float Tan(float x) { return float(std::tan(double(x))); }
float Tanh(float x) { return float(std::tanh(double(x))); }

// --- slots 22-35: vectors ---
void VectorSet(DTVector3d* out, float x, float y, float z) { *out = DTVector3d(x, y, z); }
void VectorAdd(DTVector3d* out, const DTVector3d* a, const DTVector3d* b) { *out = *a + *b; }
void VectorSub(DTVector3d* out, const DTVector3d* a, const DTVector3d* b) { *out = *a - *b; }
// Between two vectors the operator * is the dot product; between a vector and a float it scales.
// The functions below mix both forms.
float VectorDot(const DTVector3d* a, const DTVector3d* b) { return *a * *b; }
// The product is complete before it is stored, so out may be a or b.
void VectorCross(DTVector3d* out, const DTVector3d* a, const DTVector3d* b) { *out = a->CrossProduct(*b); }
float VectorLength(const DTVector3d* v) { return sqrtf(v->SquaredLength()); }
void VectorNegate(DTVector3d* out, const DTVector3d* v) { *out = -*v; }
void VectorNormalize(DTVector3d* out, const DTVector3d* v)
{
    const float length = sqrtf(v->SquaredLength());
    // Written as a negated comparison so that a NaN length is caught too. The finite test catches
    // overflow: a component of 1e20 squares to 1e40, beyond float range, and the length becomes
    // infinite although the vector is not.
    if (!(length > 0.0f) || !std::isfinite(length))
    {
        ApiReportOnce("CVectorNormalize", "a vector of zero or non-finite length has no direction: (0, 0, 0)");
        *out = DTVector3d(0.0f, 0.0f, 0.0f);
        return;
    }
    *out = *v * (1.0f / length);
}
void VectorScale(DTVector3d* out, const DTVector3d* v, float s) { *out = *v * s; }
// The tolerance is a whole number of units read as a signed 32-bit value: 1 means 1.0, and
// 0x80000000 becomes a negative tolerance that no difference can meet. Each component is compared
// separately, with the limit itself included.
long VectorAreEqualEpsilon(const DTVector3d* a, const DTVector3d* b, unsigned long epsilon)
{
    const float e = float(static_cast<int32_t>(epsilon));
    // The negated form makes a NaN component count as unequal.
    if (!(std::fabs(a->x - b->x) <= e) || !(std::fabs(a->y - b->y) <= e))
    {
        return 0;
    }
    return std::fabs(a->z - b->z) <= e ? 1 : 0;
}
// Takes the dot product as the cosine, so both vectors must already have unit length; (2, 0, 0)
// against (1, 0, 0) gives 2 and is answered as angle 0.
float VectorGetAngleTo(const DTVector3d* a, const DTVector3d* b)
{
    const float d = *a * *b;
    // Rounding can push the dot product of two unit vectors slightly past -1 or 1, where the arc
    // cosine would be NaN; both ends are answered with constants instead.
    if (d <= -1.0f)
    {
        return kPi;
    }
    if (d >= 1.0f)
    {
        return 0.0f;
    }
    return float(std::acos(double(d)));
}
// Dividing by the squared length means onto needs no unit length. For v = (3, 4, 0) and onto = (2,
// 0, 0) the factor is 6 / 4 = 1.5 and the result (3, 0, 0).
void VectorProjectOnto(DTVector3d* out, const DTVector3d* v, const DTVector3d* onto)
{
    const float squared = *onto * *onto;
    if (!(squared > 0.0f) || !std::isfinite(squared))
    {
        ApiReportOnce("CVectorProjectOnto", "a vector of zero or non-finite length spans no line: (0, 0, 0)");
        *out = DTVector3d(0.0f, 0.0f, 0.0f);
        return;
    }
    *out = *onto * ((*v * *onto) / squared);
}
// Subtracts the part of v along the normal a x b. The normal is used as it comes, so a and b must
// be perpendicular unit vectors. With the x and z axes and v = (1, 2, 3), n is (0, -1, 0), n * v
// is -2, and v - (0, 2, 0) leaves (1, 0, 3).
void VectorProjectOntoPlane(DTVector3d* out, const DTVector3d* v, const DTVector3d* a, const DTVector3d* b)
{
    const DTVector3d n = a->CrossProduct(*b);
    *out = *v - n * (n * *v);
}
float VectorGetDirectionAndDistanceTo(DTVector3d* direction, const DTVector3d* from, const DTVector3d* to)
{
    const DTVector3d d = *to - *from;
    const float distance = sqrtf(d.SquaredLength());
    if (!(distance > 0.0f) || !std::isfinite(distance))
    {
        ApiReportOnce("CVectorGetDirectionAndDistanceTo",
                      "two equal (or non-finite) points give no direction: (0, 0, 0)");
        *direction = DTVector3d(0.0f, 0.0f, 0.0f);
        // A distance that is infinite or NaN is returned as 0, so a result of 0 does not prove
        // that the points are equal.
        return std::isfinite(distance) ? distance : 0.0f;
    }
    *direction = d * (1.0f / distance);
    return distance;
}

// --- slots 37-68: matrices ---
memory::ObjectPoolGeneric* MatrixPool()
{
    // Looked up on each call because the services can be exchanged at run time; without any there
    // is no pool, and the callers handle null.
    EFApiEngineServices* engine = GetApiEngineServices();
    return engine != nullptr ? engine->GetMatrixPool() : nullptr;
}
DTMatrix* MatGetWorkMatrix() { return gpLogicWorkMatrix; }
void MatSetIdentity(DTMatrix* m) { *m = DTMatrix::Identity(); }
void MatFromEuler(DTMatrix* m, const DTVector3d* angles) { m->EulerToMatrix(*angles); }
// The matrix belongs to the pool and goes back through MatDestroy. Logic must expect null, both
// when there is no pool and when the pool is used up.
DTMatrix* MatCreateIdentity()
{
    memory::ObjectPoolGeneric* pool = MatrixPool();
    if (pool == nullptr || pool->IsDepleted())
    {
        return nullptr;
    }
    DTMatrix* m = static_cast<DTMatrix*>(pool->Allocate(sizeof(DTMatrix)));
    if (m != nullptr)
    {
        *m = DTMatrix::Identity();
    }
    return m;
}
// The ownership test keeps a matrix from elsewhere, such as the work matrix or a local one, from
// being put on the pool's free list. Null is accepted silently.
void MatDestroy(DTMatrix* m)
{
    memory::ObjectPoolGeneric* pool = MatrixPool();
    if (m != nullptr && pool != nullptr && pool->IsFrom(m))
    {
        pool->Free(m);
    }
    else if (m != nullptr)
    {
        ApiReportOnce("CMatDestroy", "the matrix is not one of the matrix pool's: ignored");
    }
}
// One instance per row: 0 is right, 1 up, 2 at and 3 the position. InitMathEntries binds each to
// its named entry.
template <int kRow>
void MatGetRow(DTVector3d* out, const DTMatrix* m)
{
    *out = DTVector3d((*m)[kRow][0], (*m)[kRow][1], (*m)[kRow][2]);
}
// The fourth element of the row is left alone, so setting the position keeps [3][3] at 1.
template <int kRow>
void MatSetRow(DTMatrix* m, const DTVector3d* v)
{
    (*m)[kRow][0] = v->x;
    (*m)[kRow][1] = v->y;
    (*m)[kRow][2] = v->z;
}
// The scale along each axis is the length of its row, so a mirrored axis reads as a positive
// scale.
void MatGetScale(DTVector3d* out, const DTMatrix* m)
{
    *out = DTVector3d(sqrtf(m->GetRight().SquaredLength()), sqrtf(m->GetUp().SquaredLength()),
                      sqrtf(m->GetAt().SquaredLength()));
}
long MatIsOrthonormal(const DTMatrix* m) { return IsOrthonormal(*m) ? 1 : 0; }
// The at axis keeps its direction; up is rebuilt from at x right, and right from up x at. With at
// = (0, 0, 2) and right = (1, 0, 1), up becomes (0, 1, 0) and right is straightened to (1, 0, 0).
// The old up axis is not read, and the position stays.
void MatOrthonormalize(DTMatrix* m)
{
    DTVector3d a, r, u;
    // All three checks finish before the first write below, which is what leaves a rejected matrix
    // whole.
    if (!Unit(m->GetAt(), a) || !Unit(m->GetRight(), r) || !Unit(a.CrossProduct(r), u))
    {
        ApiReportOnce("CMatOrthonormalize", "zero, parallel or non-finite axes: the matrix is left as it was");
        return;
    }
    m->GetAt() = a;
    m->GetUp() = u;
    m->GetRight() = u.CrossProduct(a);
}
void MatTranspose3x3(DTMatrix* out, const DTMatrix* m)
{
    if (out != m)
    {
        *out = *m;
    }
    // Turns only the 3x3 part, in place; the position row and the fourth column keep the values
    // copied above.
    out->Transpose();
}
void MatTranspose4x4(DTMatrix* out, const DTMatrix* m)
{
    // The copy lets out be the same matrix as m; without it, writing [0][1] would destroy the
    // value needed later for [1][0].
    const DTMatrix s = *m;
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            (*out)[r][c] = s[c][r];
        }
    }
}
void MatInvert(DTMatrix* out, const DTMatrix* m)
{
    if (!Invert(*m, *out))
    {
        ApiReportOnce("CMatInvert", "a singular (or non-finite) matrix has no inverse: the output is left as it was");
    }
}
void MatInvertOrthonormal(DTMatrix* out, const DTMatrix* m) { InvertOrthonormal(*m, *out); }
float MatDeterminant(const DTMatrix* m) { return Determinant3x3(*m); }
void MatTransformVector(DTVector3d* out, const DTVector3d* v, const DTMatrix* m) { *out = Direction(*m, *v); }
void MatTransformPoint(DTVector3d* out, const DTVector3d* v, const DTMatrix* m) { *out = Point(*m, *v); }
void MatMultiply(DTMatrix* out, const DTMatrix* a, const DTMatrix* b)
{
    HMMultiplyMatrices(out->m[0], b->m[0], a->m[0]);  // b x a in its terms: a first, then b
}
void MatRotate(DTMatrix* m, const DTVector3d* axis, float angle)
{
    DTVector3d unit;
    // Unit is used here only to vet the axis. The call below receives the axis as passed and
    // normalises it itself.
    if (!Unit(*axis, unit) || !std::isfinite(angle))
    {
        ApiReportOnce("CMatRotate", "a zero or non-finite axis or angle: the matrix is left as it was");
        return;
    }
    m->Rotate_NormalizeAxis(*axis, angle);
}
// Touches the 3x3 part only, so the position is not scaled. The determinant grows by the cube of
// s: a factor of 2 turns 1 into 8.
void MatUniformScale(DTMatrix* m, float s)
{
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            (*m)[r][c] *= s;
        }
    }
}
// Row 2 is the at axis; MatAlignUpWith does the same with row 1.
void MatAlignAtWith(DTMatrix* m, const DTVector3d* direction)
{
    if (!AlignRowWith(*m, 2, *direction))
    {
        ApiReportOnce("CMatAlignAtWith", "a zero or non-finite direction or axis: the matrix is left as it was");
    }
}
void MatAlignUpWith(DTMatrix* m, const DTVector3d* direction)
{
    if (!AlignRowWith(*m, 1, *direction))
    {
        ApiReportOnce("CMatAlignUpWith", "a zero or non-finite direction or axis: the matrix is left as it was");
    }
}
// The first vector is matched exactly and the second only guides the remaining turn. The last
// argument of LookAlign says which axis comes first: true for at, as here, false for up, as in
// MatLookUpAlignAt.
void MatLookAtAlignUp(DTMatrix* m, const DTVector3d* at, const DTVector3d* up)
{
    if (!LookAlign(*m, *at, *up, true))
    {
        ApiReportOnce("CMatLookAtAlignUp", "zero, parallel or non-finite vectors: the matrix is left as it was");
    }
}
void MatLookUpAlignAt(DTMatrix* m, const DTVector3d* up, const DTVector3d* at)
{
    if (!LookAlign(*m, *up, *at, false))
    {
        ApiReportOnce("CMatLookUpAlignAt", "zero, parallel or non-finite vectors: the matrix is left as it was");
    }
}
void MatCopy(const DTMatrix* source, DTMatrix* destination) { *destination = *source; }
// The source must hold 16 floats, row after row, so element [2][1] comes from index 9.
void MatCopyFromArray(const float* source, DTMatrix* destination) { std::memcpy(destination, source, sizeof(DTMatrix)); }

// --- slots 69-79: quaternions ---
long QuatMultiply(DTQuaternion* out, const DTQuaternion* a, const DTQuaternion* b)
{
    if (out == nullptr || a == nullptr || b == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    *out = *a * *b;
    return EFR_OK;
}
long QuatFromMat(DTQuaternion* out, const DTMatrix* m)
{
    if (out == nullptr || m == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    out->MatToQuat(m);
    return EFR_OK;
}
long QuatToMat(DTMatrix* m, const DTQuaternion* q)
{
    if (m == nullptr || q == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    q->QuatToMatrix(m);
    return EFR_OK;
}
// The result is a unit direction: the identity quaternion turns (2, 0, 0) into (1, 0, 0). A caller
// that needs the length has to apply it again.
long QuatRotateVector(DTVector3d* out, const DTVector3d* v, const DTQuaternion* q)
{
    if (out == nullptr || v == nullptr || q == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    *out = q->Rotate(*v);
    return EFR_OK;
}
long QuatGetValue(DTVector3d* axis, float* angle, const DTQuaternion* q)
{
    if (axis == nullptr || angle == nullptr || q == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    q->GetValue(*axis, *angle);
    return EFR_OK;
}
long QuatSetValue(DTQuaternion* out, const DTVector3d* axis, float angle)
{
    if (out == nullptr || axis == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    // Holds the vetted axis only for the check; SetValue gets the axis as passed, so (1, 2, 2)
    // need not be divided by 3 first.
    DTVector3d unit;
    if (!Unit(*axis, unit) || !std::isfinite(angle))
    {
        ApiReportOnce("CQuatSetValue", "a zero or non-finite axis or angle: EFR_WORLD_OUT_OF_RANGE");
        return EFR_WORLD_OUT_OF_RANGE;
    }
    out->SetValue(*axis, angle, false);
    return EFR_OK;
}
// Works on the copy in out, so q stays unchanged unless both are the same object.
long QuatNormalize(DTQuaternion* out, const DTQuaternion* q)
{
    if (q == nullptr || out == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    *out = *q;
    out->Normalize();
    return EFR_OK;
}
long QuatSet2Axes(DTQuaternion* out, const DTVector3d* from, const DTVector3d* to)
{
    if (out == nullptr || from == nullptr || to == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    DTVector3d f, t;
    // Both vectors are vetted before out is written, so a refused call leaves the old quaternion
    // in place.
    if (!Unit(*from, f) || !Unit(*to, t))
    {
        ApiReportOnce("CQuatSet2Axes", "a zero or non-finite vector: EFR_WORLD_OUT_OF_RANGE");
        return EFR_WORLD_OUT_OF_RANGE;
    }
    out->SetFromAxes(*from, *to);
    return EFR_OK;
}
// Null pointers first, then the factor, which must lie in 0..1 (a NaN does not).
long InterpolationCheck(const DTQuaternion* out, const DTQuaternion* a, const DTQuaternion* b, float t)
{
    if (out == nullptr || a == nullptr || b == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    return t >= 0.0f && t <= 1.0f ? EFR_OK : EFR_WORLD_OUT_OF_RANGE;
}
// The blend is a template argument, so that each table slot holds a plain function and all of them
// share one check.
template <void (DTQuaternion::*kBlend)(const DTQuaternion&, const DTQuaternion&, float)>
long QuatInterpolate(DTQuaternion* out, const DTQuaternion* a, const DTQuaternion* b, float t)
{
    const long result = InterpolationCheck(out, a, b, t);
    if (result == EFR_OK)
    {
        // The blend writes its own object while it reads a and b; the local one lets out be either
        // input.
        DTQuaternion q;
        (q.*kBlend)(*a, *b, t);
        *out = q;
    }
    return result;
}

// --- slots 80-88: the quick family ---

// The truncation of a non-negative value to its low 32 bits (exact below 2^63; every float above is a
// multiple of 512, so the table index it gives is 0 either way).
uint32_t TruncatedIndex(float v)
{
    // The limit comes first because converting a float beyond the 64-bit range is undefined; a NaN
    // fails it as well and gives 0. Going through 64 bits keeps the low part: 5e9 becomes
    // 705032704.
    return v < 9.2e18f ? static_cast<uint32_t>(static_cast<int64_t>(v)) : 0u;
}
// Views one table slot as value and slope pairs. Slots 4 and 5 serve sine and cosine, 6 and 7 the
// two ranges of the arc cosine.
const DTTablePair* Pairs(int slot)
{
    return reinterpret_cast<const DTTablePair*>(DTTable::mTable[slot]);
}
float QuickSin(float x)
{
    if (!std::isfinite(x))
    {
        return FromBits(kQuickNaNBits);
    }
    // The factor maps 2 pi to 512 steps, and the mask wraps further turns. For x = 7 the index is
    // 570, masked to 58, the same entry that 7 - 2 pi reads. The slope is not used, so the result
    // is a step, not an interpolation.
    const float r = Pairs(4)[TruncatedIndex(std::fabs(x) * 81.4873276f) & 511u].mfValue;
    // The table is read with |x|; sine is odd, so the sign goes back on afterwards. Cosine is even
    // and needs no such step.
    return x < 0.0f ? -r : r;
}
float QuickCos(float x)
{
    if (!std::isfinite(x))
    {
        return FromBits(kQuickNaNBits);
    }
    return Pairs(5)[TruncatedIndex(std::fabs(x) * 81.4873276f) & 511u].mfValue;
}
// The arc cosine of |x| from the two tables; x must lie in -1..1.
float AcosOfMagnitude(float a)
{
    // The arc cosine steepens towards 1, so 0.97..1 has a table of its own with far finer steps.
    // For a = 0.485 the first range gives 512 * 0.5 - 1, which is entry 255 with almost nothing to
    // interpolate.
    const bool first = a <= 0.97f;
    float t = first ? 512.0f * (a / 0.97f) : 768.0f * ((a - 0.97f) / 0.0299999714f);
    t -= 1.0f;
    if (t < 0.0f)
    {
        // Inputs near 0 land below the first entry, a = 0 at -1. Converting a negative float to
        // unsigned would be undefined, so they read entry 0.
        t = 0.0f;
    }
    uint32_t i = static_cast<uint32_t>(t);
    const uint32_t last = first ? DT_TABLE_ACOS1_PAIRS - 1 : DT_TABLE_ACOS2_PAIRS - 1;
    if (i > last)
    {
        i = last;  // |x| = 1 reads the last entry exactly
    }
    const float f = t - float(i);
    const DTTablePair& e = Pairs(first ? 6 : 7)[i];
    return e.mfValue + f * e.mfSlope;
}
float QuickAcos(float x)
{
    // Negating the whole range test rejects NaN along with values outside -1..1.
    if (!(x >= -1.0f && x <= 1.0f))
    {
        return FromBits(kQuickNaNBits);
    }
    const float r = AcosOfMagnitude(std::fabs(x));
    // Uses acos(-x) = pi - acos(x), so the tables need to cover magnitudes only.
    return x < 0.0f ? kPi - r : r;
}
float QuickAsin(float x)
{
    if (!(x >= -1.0f && x <= 1.0f))
    {
        return FromBits(kQuickNaNBits);
    }
    const float r = AcosOfMagnitude(std::fabs(x));
    // The arc sine is pi / 2 minus the arc cosine, with the same mirroring for negative x.
    return kHalfPi - (x < 0.0f ? kPi - r : r);
}
// A float's bits divided by 2^23 are its biased exponent plus its fraction, which is already close
// to the logarithm plus 127. For 8 that is 130 - 127 = 3. The parabola term corrects between
// powers of two and vanishes on them; 1.5 gives 0.5 + 0.0867 = 0.5867. The input must be positive:
// 0 yields -127, not minus infinity.
float QuickLog2(float x)
{
    const float y = float(Bits(x)) * (1.0f / 8388608.0f) - 127.0f;
    const float f = y - float(std::floor(double(y)));
    return y + 0.346607f * (f - f * f);
}
// Reverses QuickLog2 by building the bits of the result: for 3, (3 + 127) * 2^23 is 0x41000000,
// the float 8.
float QuickPow2(float x)
{
    // Without this test a NaN would fail the comparison below and come out as infinity.
    if (std::isnan(x))
    {
        return FromBits(kQuickNaNBits);
    }
    const float f = x - float(std::floor(double(x)));
    const double scaled = double((x + 127.0f - 0.33971f * (f - f * f)) * 8388608.0f);
    // Past the exponent's range the bits would name a NaN or a negative number: infinity and 0 instead.
    if (!(scaled < double(0x7F800000u)))
    {
        return FromBits(0x7F800000u);
    }
    if (scaled < 0.0)
    {
        return 0.0f;
    }
    return FromBits(static_cast<uint32_t>(static_cast<int64_t>(scaled)));
}
// Halving the bits as an integer gives a first guess, and one Newton step refines it: for 4 the
// guess is about 0.4831 and the result about 0.4992.
float QuickInvSqrt(float x)
{
    const float y = FromBits(static_cast<uint32_t>(0x5F3759DF - (Bits(x) >> 1)));
    return y * (1.5f - 0.5f * x * y * y);
}
// Carries over the error of the inverse. For x = 0 the inverse is large but finite, so the result
// is a tiny positive number, not exactly 0.
float QuickSqrt(float x) { return 1.0f / QuickInvSqrt(x); }
// Computes 2^(y * log2 x), so 8 to the power 2 goes through 3 * 2 = 6 to 64. The base must be
// positive, and a large y magnifies the logarithm's error.
float QuickPow(float x, float y) { return QuickPow2(y * QuickLog2(x)); }
}  // namespace

// May be called repeatedly: the table entries are written again, while the work matrix is
// allocated and reset only when there is none, so pointers logic holds and the contents survive.
void InitMathEntries()
{
    if (gpLogicWorkMatrix == nullptr)
    {
        gpLogicWorkMatrix = static_cast<DTMatrix*>(MMMalloc(sizeof(DTMatrix)));
        *gpLogicWorkMatrix = DTMatrix::Identity();
    }
    ApiMath_& t = ApiTable<ApiMath_>(gApiMath);
    t.acosf = Acos;
    t.asinf = Asin;
    t.atanf = Atan;
    t.atan2f = Atan2;
    t.ceilf = Ceil;
    t.cosf = Cos;
    t.coshf = Cosh;
    t.expf = Exp;
    t.fabsf = Fabs;
    t.floorf = Floor;
    t.fmodf = Fmod;
    t.frexpf = Frexp;
    t.ldexpf = Ldexp;
    t.logf = Log;
    t.log10f = Log10;
    t.modff = Modf;
    t.powf = Pow;
    t.sinf = Sin;
    t.sinhf = Sinh;
    t.sqrtf = Sqrt;
    t.tanf = Tan;
    t.tanhf = Tanh;
    t.CVectorSet = VectorSet;
    t.CVectorAdd = VectorAdd;
    t.CVectorSub = VectorSub;
    t.CVectorDot = VectorDot;
    t.CVectorCross = VectorCross;
    t.CVectorLength = VectorLength;
    t.CVectorNegate = VectorNegate;
    t.CVectorNormalize = VectorNormalize;
    t.CVectorScale = VectorScale;
    t.CVectorAreEqualEpsilon = VectorAreEqualEpsilon;
    t.CVectorGetAngleTo = VectorGetAngleTo;
    t.CVectorProjectOnto = VectorProjectOnto;
    t.CVectorProjectOntoPlane = VectorProjectOntoPlane;
    t.CVectorGetDirectionAndDistanceTo = VectorGetDirectionAndDistanceTo;
    t.CMatGetWorkMatrix = MatGetWorkMatrix;
    t.CMatSetIdentity = MatSetIdentity;
    t.CMatFromEuler = MatFromEuler;
    t.CMatCreateIdentity = MatCreateIdentity;
    t.CMatDestroy = MatDestroy;
    t.CMatGetPos = MatGetRow<3>;
    t.CMatGetAt = MatGetRow<2>;
    t.CMatGetUp = MatGetRow<1>;
    t.CMatGetRight = MatGetRow<0>;
    t.CMatGetScale = MatGetScale;
    t.CMatSetPos = MatSetRow<3>;
    t.CMatSetAt = MatSetRow<2>;
    t.CMatSetUp = MatSetRow<1>;
    t.CMatSetRight = MatSetRow<0>;
    t.CMatIsOrthonormal = MatIsOrthonormal;
    t.CMatOrthonormalize = MatOrthonormalize;
    t.CMatTranspose3x3 = MatTranspose3x3;
    t.CMatTranspose4x4 = MatTranspose4x4;
    t.CMatInvert = MatInvert;
    t.CMatInvertOrthonormal = MatInvertOrthonormal;
    t.CMatDeterminant = MatDeterminant;
    t.CMatTransformVector = MatTransformVector;
    t.CMatTransformPoint = MatTransformPoint;
    t.CMatMultiply = MatMultiply;
    t.CMatRotate = MatRotate;
    t.CMatUniformScale = MatUniformScale;
    t.CMatAlignAtWith = MatAlignAtWith;
    t.CMatAlignUpWith = MatAlignUpWith;
    t.CMatLookAtAlignUp = MatLookAtAlignUp;
    t.CMatLookUpAlignAt = MatLookUpAlignAt;
    t.CMatCopy = MatCopy;
    t.CMatCopyFromArray = MatCopyFromArray;
    t.CQuatMultiply = QuatMultiply;
    t.CQuatFromMat = QuatFromMat;
    t.CQuatToMat = QuatToMat;
    t.CQuatRotateVector = QuatRotateVector;
    t.CQuatGetValue = QuatGetValue;
    t.CQuatSetValue = QuatSetValue;
    t.CQuatNormalize = QuatNormalize;
    t.CQuatSet2Axes = QuatSet2Axes;
    t.CQuatSlerp = QuatInterpolate<&DTQuaternion::NLerp>;  // the same interpolation as slot 79
    t.CQuatQLerp = QuatInterpolate<&DTQuaternion::QLerp>;
    t.CQuatNLerp = QuatInterpolate<&DTQuaternion::NLerp>;
    t.QuickSin = QuickSin;
    t.QuickCos = QuickCos;
    t.QuickAcos = QuickAcos;
    t.QuickAsin = QuickAsin;
    t.QuickLog2 = QuickLog2;
    t.QuickPow2 = QuickPow2;
    t.QuickInvSqrt = QuickInvSqrt;
    t.QuickSqrt = QuickSqrt;
    t.QuickPow = QuickPow;
}

void DestroyMath()
{
    MMFree(gpLogicWorkMatrix);
    // Clearing the pointer makes the next InitMathEntries allocate again and keeps
    // CMatGetWorkMatrix from handing out freed memory.
    gpLogicWorkMatrix = nullptr;
}
