// A UV-matrix animation: the scalar tracks of a UV-matrix animation resource (item type 104) build the
// texture-coordinate matrices of every material of the connected model that shows one of the resource's
// textures (at most 8 materials). A track's target byte names the materials' channel, its channel byte
// the component (0-2 scale, 3-5 translation, 6-8 Euler angles). The matrices are entries of the model's
// UV-matrix list from Play to Stop. The animation manager owns it and lists it through mpManagerNext.
// Main thread only.
#pragma once

#include "Engine/framework/Animation/EFAnim.h"
#include "Engine/framework/ModelInstance/EFUVMatrixAnimClient.h"

class DTAnimTransfo;
class DTMatrix;
struct sHGMaterial;
namespace database
{
class InstanceBase;
}

class EFUVMatrixAnim : public EFAnim, public EFUVMatrixAnimClient::Driver
{
public:
    static constexpr uint32_t kMaxMaterials = 8;
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    struct AnimatedMaterial
    {
        sHGMaterial* mpMaterial;
        uint32_t muiEntry;    // index of the resource's material entry
        uint32_t muiChannel;  // the entry's channel value
    };

    EFUVMatrixAnim();
    ~EFUVMatrixAnim() override;

    EFAnim* ShallowCopy() const override;
    // Key from the resource's first entry; connected to the model when one is given; 1.
    uint32_t Initialize(EF3dObj* model) override;
    // A matrix in the model's list for each animated material that has none yet.
    void Play(uint32_t flags) override;
    void Update(float dt, DTAlignedWorkMemory<1>& work) override;
    // Removes the entries this animation put into the model's list.
    void Stop() override;
    bool IsAutoPlay() const override;
    bool IsRandomStart() const override;
    // A model instance: its materials of level L - 1 that show the entries' textures are collected.
    virtual void Connect(database::InstanceBase* instance);
    // The model went, with its list: nothing is animated any more.
    void ClientGone() override;

    EF3dObj* GetModel() const { return mpModel; }
    uint32_t GetMaterialCount() const { return muiMaterialCount; }
    const AnimatedMaterial& GetMaterial(uint32_t k) const { return maMaterials[k]; }
    DTMatrix* GetMatrix(uint32_t k) const { return mapMatrices[k]; }
    const void* GetKey() const { return mpKey; }

    EFUVMatrixAnim* mpManagerNext;

private:
    uint32_t Level() const;
    static void BuildMatrix(const DTAnimTransfo& t, DTMatrix& out);

    EF3dObj* mpModel;
    uint32_t muiMaterialCount;
    const void* mpKey;
    AnimatedMaterial maMaterials[kMaxMaterials];
    DTMatrix* mapMatrices[kMaxMaterials];
};
