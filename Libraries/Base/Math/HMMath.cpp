#include "Libraries/Base/Math/HMMath.h"

#include <emmintrin.h>

// Every routine reads all of its inputs into locals before the first store, so out may alias an input.

void HMMultiplyMatrices(float* out, const float* a, const float* b)
{
    // Four columns at a time; each element is still ((b0 a0j + b1 a1j) + b2 a2j) (+ a3j), the same float
    // operations in the same order as the scalar formula, so the result does not depend on the vector width.
    const __m128 a0 = _mm_loadu_ps(a), a1 = _mm_loadu_ps(a + 4), a2 = _mm_loadu_ps(a + 8);
    const __m128 a3 = _mm_loadu_ps(a + 12);
    __m128 r[4];
    for (int i = 0; i < 4; ++i)
    {
        const float* bi = b + 4 * i;
        r[i] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(bi[0]), a0), _mm_mul_ps(_mm_set1_ps(bi[1]), a1)),
                          _mm_mul_ps(_mm_set1_ps(bi[2]), a2));
    }
    r[3] = _mm_add_ps(r[3], a3);
    // Column 3 of the inputs is not used: the result's is (0, 0, 0, 1).
    const __m128 keepXyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    for (int i = 0; i < 3; ++i)
        _mm_storeu_ps(out + 4 * i, _mm_and_ps(r[i], keepXyz));
    _mm_storeu_ps(out + 12, _mm_or_ps(_mm_and_ps(r[3], keepXyz), _mm_set_ps(1.0f, 0.0f, 0.0f, 0.0f)));
}

void HMMultiplyMatrices4By4(float* out, const float* a, const float* b)
{
    float r[16];
    for (int i = 0; i < 4; ++i)
    {
        const float bi0 = b[4 * i], bi1 = b[4 * i + 1], bi2 = b[4 * i + 2], bi3 = b[4 * i + 3];
        for (int j = 0; j < 4; ++j)
            r[4 * i + j] = bi0 * a[j] + bi1 * a[4 + j] + bi2 * a[8 + j] + bi3 * a[12 + j];
    }
    for (int k = 0; k < 16; ++k)
        out[k] = r[k];
}

void HMTransformPoint(DTVector3d* out, const float* m, const DTVector3d* p)
{
    const float x = p->x, y = p->y, z = p->z;
    out->x = x * m[0] + y * m[4] + z * m[8] + m[12];
    out->y = x * m[1] + y * m[5] + z * m[9] + m[13];
    out->z = x * m[2] + y * m[6] + z * m[10] + m[14];
}

void HMTransformVector(DTVector3d* out, const float* m, const DTVector3d* v)
{
    const float x = v->x, y = v->y, z = v->z;
    out->x = x * m[0] + y * m[4] + z * m[8];
    out->y = x * m[1] + y * m[5] + z * m[9];
    out->z = x * m[2] + y * m[6] + z * m[10];
}

void HMTransformPoints(DTVector3d* out, const float* m, const DTVector3d* in, unsigned long count)
{
    for (unsigned long i = 0; i < count; ++i)
        HMTransformPoint(&out[i], m, &in[i]);
}

void HMTransformVectors(DTVector3d* out, const float* m, const DTVector3d* in, unsigned long count)
{
    for (unsigned long i = 0; i < count; ++i)
        HMTransformVector(&out[i], m, &in[i]);
}
