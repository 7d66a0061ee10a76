// A node of a model instance's UV-matrix animation list: two links and the material, followed in the same
// allocation by the UV matrix the animation client fills.
#pragma once

#include "Libraries/Base/Math/DTMatrix.h"

struct sHGMaterial;

class HGUVMatrixAnimEntry
{
public:
    // Links and material cleared; the matrix is left for the client.
    HGUVMatrixAnimEntry() : mpNext(nullptr), mpPrevious(nullptr), mpMaterial(nullptr) {}
    virtual ~HGUVMatrixAnimEntry() {}

    HGUVMatrixAnimEntry* mpNext;
    HGUVMatrixAnimEntry* mpPrevious;
    sHGMaterial* mpMaterial;
    DTMatrix mMatrix;
};
