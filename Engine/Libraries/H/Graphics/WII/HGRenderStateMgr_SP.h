// Render-state manager of this platform: depth test, culling, transparency, colour and alpha writes and
// fog, each applied to GX when it is set. The frame buffer's destination alpha serves as the stencil:
// stencil write means alpha updates, stencil read is a flag the blending consults.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Graphics/HGRenderStateMgr_BC.h"
#include "Engine/Libraries/H/Graphics/WII/HGGXTypes.h"

class HGRenderStateMgr_SP : public HGRenderStateMgr_BC
{
public:
    struct FogParameters
    {
        // Fog off: type 0, distances 0, colour (0, 0, 0, 255).
        FogParameters();
        uint32_t muType;  // GX fog type
        float mfStart, mfEnd;
        float mfNear, mfFar;
        uint8_t maColor[4];  // R, G, B, A
    };

    HGRenderStateMgr_SP();
    ~HGRenderStateMgr_SP() override;

    // Applies the stored state: stencil read and write, depth mode and culling. Returns 0.
    uint32_t Initialize();
    uint32_t Update() { return 0; }

    void EnableZTest(uint32_t on) override;
    void SetZTestFunc(eZTestMode mode) override;
    void EnableTransparency() override;
    void DisableTransparency() override;
    void EnableAlphaWrite(uint32_t on) override;
    void EnableStencilWrite(uint32_t on) override;
    void EnableStencilRead(uint32_t on) override;
    void EnableColorWrite(uint32_t on) override;

    uint32_t GetStencilTest() const { return muStencilRead; }
    uint32_t GetStencilWrite() const { return muStencilWrite; }
    bool IsTransparencyEnabled() const { return muTransparency != 0; }
    void SetZMode(uint8_t test, GXCompare compare, uint8_t update);
    void GetZMode(uint8_t& test, GXCompare& compare, uint8_t& update) const;
    void SetCullingMode(GXCullMode mode);
    GXCullMode GetCullingMode() const { return meCulling; }
    void SetDstAlpha(uint32_t enable, uint8_t alpha);
    // Sends the fog only when some field differs from the fog sent last.
    void SetFogParams(const FogParameters& fog);
    const FogParameters& GetFogParams() const { return moFog; }

private:
    uint32_t muStencilRead;
    uint32_t muStencilWrite;
    uint32_t muColorWrite;  // last value given, not read back
    uint32_t muTransparency;
    uint8_t mucZTest;
    GXCompare meZCompare;
    uint8_t mucZUpdate;
    GXCullMode meCulling;
    FogParameters moFog;
};
