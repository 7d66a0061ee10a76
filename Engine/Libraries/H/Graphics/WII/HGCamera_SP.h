// Camera of this platform: the GX view, projection, viewport, scissor and fog of a view, its clear, and
// the copy into a render target.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Graphics/HGCamera_BC.h"
#include "Engine/Libraries/H/Graphics/WII/HGGXTypes.h"

class HGCamera_SP : public HGCamera_BC
{
public:
    HGCamera_SP();
    ~HGCamera_SP() override;

    // View matrix = inverse of the transform's world matrix (a singular one keeps the previous view);
    // projection from view window, clip distances and projection type.
    void UpdateViewMatrix(const DTTransfo* transform) override;
    // Loads view, projection, fog, viewport and scissor, and makes this the current camera.
    void Begin(const DTTransfo* transform);
    // Draws a quad over the display area that clears what the clear flags select.
    void Clear();
    // Copies the frame buffer into the colour target, if any; no camera is current afterwards.
    void End();
    // Screen fractions of a point ((0, 0) top left, y down) and 0; meaningful in front of the camera. A
    // point less than kPlaneDepth units from the camera's own plane (its position among them) gives
    // (kOffScreen, kOffScreen, 0).
    static constexpr float kOffScreen = -1.0f;
    static constexpr float kPlaneDepth = 1e-5f;
    void ProjectPoint(const DTVector3d& in, DTVector3d& out);

    // Limits drawing to the part of the display area inside the rectangle of screen fractions (left, top,
    // right, bottom; (0, 0) top left); RestoreScissor gives it the whole display area again. False, the
    // scissor untouched, when that part is empty.
    bool SetScissorFractions(float left, float top, float right, float bottom) const;
    // Where a world point is drawn while this camera is current (its view and projection as Begin loaded
    // them): screen fractions, (0, 0) top left. False for a point at or behind the camera's plane.
    bool DrawnFraction(const DTVector3d& p, float& x, float& y) const;
    void RestoreScissor() const { SetViewportAndScissor(); }

    static const float (*GetGCViewTransformMatrix())[4] { return sMtxViewTransform; }

    // The view as last loaded by Begin, and the projection, for drawing that must restore them.
    static float sMtxViewTransform[3][4];
    static float sMtxProjectTransform[4][4];
    static GXProjectionType seProjectType;

private:
    void BuildProjection(float out[4][4]) const;
    void SetViewportAndScissor() const;
};
