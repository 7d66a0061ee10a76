/*
 * Multiplies 4 by 4 float matrices and transforms points and vectors by them. A matrix is 16
 * floats, row after row, with the translation in elements 12 to 14, and a vector counts as a row
 * on the matrix's left. Both products compute b times a in this convention, so transforming by the
 * result applies b first and then a.
 */
#include "Engine/Libraries/H/Math/HMMath.h"

// Every routine reads all of its inputs into locals before the first store, so out may alias an input.

void HMMultiplyMatrices(float* out, const float* a, const float* b)
{
    // Elements 3, 7, 11 and 15 of both inputs are not read; they are taken as 0, 0, 0 and 1.
    const float a00 = a[0], a01 = a[1], a02 = a[2];
    const float a10 = a[4], a11 = a[5], a12 = a[6];
    const float a20 = a[8], a21 = a[9], a22 = a[10];
    const float a30 = a[12], a31 = a[13], a32 = a[14];
    float r[16];
    for (int i = 0; i < 3; ++i)
    {
        const float bi0 = b[4 * i], bi1 = b[4 * i + 1], bi2 = b[4 * i + 2];
        r[4 * i + 0] = bi0 * a00 + bi1 * a10 + bi2 * a20;
        r[4 * i + 1] = bi0 * a01 + bi1 * a11 + bi2 * a21;
        r[4 * i + 2] = bi0 * a02 + bi1 * a12 + bi2 * a22;
        r[4 * i + 3] = 0.0f;
    }
    const float b30 = b[12], b31 = b[13], b32 = b[14];
    // The translation of b is transformed as a point by a. If b moves x by 1 and a doubles x and
    // then adds 5, r[12] is 1 * 2 + 5 = 7.
    r[12] = b30 * a00 + b31 * a10 + b32 * a20 + a30;
    r[13] = b30 * a01 + b31 * a11 + b32 * a21 + a31;
    r[14] = b30 * a02 + b31 * a12 + b32 * a22 + a32;
    r[15] = 1.0f;
    for (int k = 0; k < 16; ++k)
        out[k] = r[k];
}

// Uses all sixteen elements, so a last column other than 0, 0, 0, 1, as in a projection, is
// carried through.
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

// Leaves out elements 12 to 14, so directions turn and scale but do not move.
void HMTransformVector(DTVector3d* out, const float* m, const DTVector3d* v)
{
    const float x = v->x, y = v->y, z = v->z;
    out->x = x * m[0] + y * m[4] + z * m[8];
    out->y = x * m[1] + y * m[5] + z * m[9];
    out->z = x * m[2] + y * m[6] + z * m[10];
}

void HMTransformPoints(DTVector3d* out, const float* m, const DTVector3d* in, unsigned long count)
{
    // Elements are finished one at a time, so out may equal in, but an out that starts further
    // inside in would overwrite entries not yet read.
    for (unsigned long i = 0; i < count; ++i)
        HMTransformPoint(&out[i], m, &in[i]);
}

void HMTransformVectors(DTVector3d* out, const float* m, const DTVector3d* in, unsigned long count)
{
    for (unsigned long i = 0; i < count; ++i)
        HMTransformVector(&out[i], m, &in[i]);
}
