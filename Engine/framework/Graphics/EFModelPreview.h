// Demo only, until game objects carry model instances and the frame has its render order: draws every model
// resource of the loaded load units in a row before a fixed camera, each turning and bending its joints
// with the frame count (so headless runs draw the same frames). Switched on by "DemoModelPreview" in the
// settings; the graphics manager calls it between the start of a frame and its flip.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Graphics/HGCamera.h"
#include "Engine/Libraries/H/Graphics/HGLight.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/Math/DTMatrix.h"

class DTIniFile;

namespace database
{
class ModelResource;
}

class EFModelPreview
{
public:
    static constexpr uint32_t kMaxJoints = 64;

    // "DemoModelPreview" is true.
    static bool IsEnabled(const DTIniFile& settings);
    EFModelPreview();

    // Clears the frame and draws the models, opaque parts first, then transparent ones.
    void Render(uint32_t frame);

private:
    // The model's joint world matrices posed for the frame, placed at x along the row.
    bool Pose(const database::ModelResource& model, uint32_t frame, float x, DTMatrix* world) const;
    void DrawModel(const database::ModelResource& model, const DTMatrix* world, bool transparent) const;

    DTTransfo mCameraTransform;
    HGCamera mCamera;
    DTMatrix mLightMatrix;
    HGLight mAmbient;
    HGLight mSun;
    bool mbReportedJoints;
};
