// What a model instance asks of a texture-swap animation playing on it: to put its current texture into its
// material before the model is drawn and the material's own texture back after. The model keeps the playing
// ones in a list linked through mpModelNext; the animation manager owns them.
#pragma once

class EF3dObjTextureSwap
{
public:
    virtual void ApplyText() = 0;
    virtual void RestoreText() = 0;

    EF3dObjTextureSwap* mpModelNext = nullptr;

protected:
    ~EF3dObjTextureSwap() = default;
};
