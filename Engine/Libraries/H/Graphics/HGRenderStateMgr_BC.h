// Render-state manager, platform-independent level: the colour modifiers and the switches that a
// platform may implement.
#pragma once

#include <cstdint>

#include "Libraries/Base/Math/DTColor.h"

class HGRenderStateMgr_BC
{
public:
    // 0 less, 1 equal, any other value less-or-equal; depth writes on in every mode.
    typedef uint32_t eZTestMode;
    enum eCullMode : uint32_t
    {
        kCullNone = 0,
        kCullFront = 1,
        kCullBack = 2,
    };

    // Neutral colour modifiers: multiply (1, 1, 1, 1), add (0, 0, 0, 0).
    HGRenderStateMgr_BC();
    virtual ~HGRenderStateMgr_BC();

    virtual void EnableAutoNoZWrite(uint32_t) {}
    // The modifiers the TEV set-up applies to material colours.
    virtual void SetColorModifiers(const DTColor& multiply, const DTColor& add);
    virtual void GetColorModifiers(DTColor& multiply, DTColor& add) const;
    virtual void EnableZTest(uint32_t) {}
    virtual void SetZTestFunc(eZTestMode) {}
    virtual void SetCullMode(eCullMode) {}
    virtual void EnableTransparencyWithZ() {}
    virtual void DisableTransparencyWithZ() {}
    virtual void EnableTransparency() {}
    virtual void DisableTransparency() {}
    virtual void EnableDepthBias() {}
    virtual void DisableDepthBias() {}
    virtual void EnableAlphaWrite(uint32_t) {}
    virtual void EnableStencilWrite(uint32_t) {}
    virtual void EnableStencilRead(uint32_t) {}
    virtual void EnableColorWrite(uint32_t) {}
    virtual void SetAlphaRef(float) {}

protected:
    DTColor moMultiplyColor;
    DTColor moAddColor;
};
