// A texture-swap animation: over time, the frames of a texture animation resource (item type 44) replace
// the texture of the one material of the connected model that shows the resource's replaced texture (found
// by name on level 0). The material changes only while the model draws (ApplyText / RestoreText); the model
// lists the playing animations, the animation manager owns them and lists them again through
// mpManagerNext. Main thread only.
#pragma once

#include "Engine/framework/Animation/EFAnim.h"
#include "Engine/framework/ModelInstance/EF3dObjTextureSwap.h"
#include "Engine/framework/ModelInstance/EFUVMatrixAnimClient.h"

class HGTexture;
struct sHGMaterial;
namespace database
{
class InstanceBase;
}

class EFTextureAnim : public EFAnim, public EF3dObjTextureSwap, public EFUVMatrixAnimClient::Driver
{
public:
    EFTextureAnim();
    ~EFTextureAnim() override;

    EFAnim* ShallowCopy() const override;
    // Replaced texture from the resource, connected to the model when one is given; 1.
    uint32_t Initialize(EF3dObj* model) override;
    // Frame 0; on the model's list when connected.
    void Play(uint32_t flags) override;
    void Update(float dt, DTAlignedWorkMemory<1>& work) override;
    void Stop() override;
    bool IsAutoPlay() const override;
    // A model instance whose level 0 shows the replaced texture; anything else leaves it as it was.
    virtual void Connect(database::InstanceBase* instance);

    void ApplyText() override;
    void RestoreText() override;
    // The model went: the animation is unconnected.
    void ClientGone() override;

    EF3dObj* GetModel() const { return mpModel; }
    sHGMaterial* GetMaterial() const { return mpMaterial; }
    uint32_t GetFrame() const { return muiFrame; }

    EFTextureAnim* mpManagerNext;

private:
    // The frame's texture; null when the frame has none or its item is no texture.
    HGTexture* FrameTexture(uint32_t frame) const;

    EF3dObj* mpModel;
    sHGMaterial* mpMaterial;
    HGTexture* mpReplacedTexture;
    uint32_t muiFrame;
};
