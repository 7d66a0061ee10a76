/*
 * Keeps a copy of the depth, culling, transparency and fog settings and passes changes on to GX.
 * Depth changes, including those made by the transparency switches, go through SetZMode, so the
 * stored copy follows what was sent. The constructor only fills in the copy; Initialize must run
 * once GX is up to send it.
 */
#include "Engine/Libraries/H/Graphics/WII/HGRenderStateMgr_SP.h"

#include <cstring>

#include "Platform/GX/GX.h"

HGRenderStateMgr_SP::FogParameters::FogParameters()
    : muType(GX_FOG_NONE), mfStart(0.0f), mfEnd(0.0f), mfNear(0.0f), mfFar(0.0f), maColor{0, 0, 0, 255}
{
}

// Built with the program's static objects: no GX call here.
HGRenderStateMgr_SP::HGRenderStateMgr_SP()
    : muStencilRead(0),
      muStencilWrite(0),
      muColorWrite(1),
      muTransparency(0),
      mucZTest(1),
      meZCompare(GX_LEQUAL),
      mucZUpdate(1),
      meCulling(GX_CULL_NONE)
{
}

HGRenderStateMgr_SP::~HGRenderStateMgr_SP() {}

uint32_t HGRenderStateMgr_SP::Initialize()
{
    EnableStencilRead(muStencilRead);
    EnableStencilWrite(muStencilWrite);
    GXSetZMode(mucZTest, meZCompare, mucZUpdate);
    GXSetCullMode(meCulling);
    return 0;
}

void HGRenderStateMgr_SP::EnableZTest(uint32_t on)
{
    SetZMode((uint8_t)on, meZCompare, mucZUpdate);
}

void HGRenderStateMgr_SP::SetZTestFunc(eZTestMode mode)
{
    // Choosing a comparison also turns the depth test and depth writes on, whatever was stored.
    // Modes other than 0 and 1 give GX_LEQUAL.
    SetZMode(1, mode == 0 ? GX_LESS : mode == 1 ? GX_EQUAL : GX_LEQUAL, 1);
}

void HGRenderStateMgr_SP::EnableTransparency()
{
    // The depth-compare position is sent only when the mode changes; the depth mode is sent on
    // each call, since SetZMode may have altered it in between.
    if (muTransparency == 0)
    {
        GXSetZCompLoc(GX_TRUE);
    }
    muTransparency = 1;
    SetZMode(1, GX_LESS, 0);
    // Both halves pass, so no pixel is dropped for its alpha and the depth test can run before
    // texturing.
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
}

void HGRenderStateMgr_SP::DisableTransparency()
{
    if (muTransparency != 0)
    {
        // The alpha test below can drop pixels, so depth must be compared after texturing;
        // otherwise a dropped pixel would still write its depth.
        GXSetZCompLoc(GX_FALSE);
    }
    muTransparency = 0;
    SetZMode(1, GX_LESS, 1);
    // Alpha 65 is drawn, alpha 64 is dropped; the GX_NEVER half adds nothing to the OR.
    GXSetAlphaCompare(GX_GREATER, 64, GX_AOP_OR, GX_NEVER, 0);
}

void HGRenderStateMgr_SP::EnableAlphaWrite(uint32_t on)
{
    EnableStencilWrite(on);
}

void HGRenderStateMgr_SP::EnableStencilWrite(uint32_t on)
{
    muStencilWrite = on;
    GXSetAlphaUpdate(on != 0 ? GX_TRUE : GX_FALSE);
}

void HGRenderStateMgr_SP::EnableStencilRead(uint32_t on)
{
    muStencilRead = on;
}

void HGRenderStateMgr_SP::EnableColorWrite(uint32_t on)
{
    muColorWrite = on;
    GXSetColorUpdate(on != 0 ? GX_TRUE : GX_FALSE);
}

void HGRenderStateMgr_SP::SetZMode(uint8_t test, GXCompare compare, uint8_t update)
{
    // GX takes the switches as 0 or 1; any non-zero byte means on.
    mucZTest = test;
    meZCompare = compare;
    mucZUpdate = update;
    GXSetZMode(test != 0 ? GX_TRUE : GX_FALSE, compare, update != 0 ? GX_TRUE : GX_FALSE);
}

void HGRenderStateMgr_SP::GetZMode(uint8_t& test, GXCompare& compare, uint8_t& update) const
{
    test = mucZTest;
    compare = meZCompare;
    update = mucZUpdate;
}

void HGRenderStateMgr_SP::SetCullingMode(GXCullMode mode)
{
    meCulling = mode;
    GXSetCullMode(mode);
}

void HGRenderStateMgr_SP::SetDstAlpha(uint32_t enable, uint8_t alpha)
{
    GXSetDstAlpha(enable != 0 ? GX_TRUE : GX_FALSE, alpha);
}

void HGRenderStateMgr_SP::SetFogParams(const FogParameters& fog)
{
    uint32_t newColor, oldColor;
    // The four colour bytes are compared as one word.
    std::memcpy(&newColor, fog.maColor, 4);
    std::memcpy(&oldColor, moFog.maColor, 4);
    if (fog.muType == moFog.muType && fog.mfStart == moFog.mfStart && fog.mfEnd == moFog.mfEnd &&
        fog.mfNear == moFog.mfNear && fog.mfFar == moFog.mfFar && newColor == oldColor)
    {
        return;
    }
    moFog = fog;
    const GXColor color = {fog.maColor[0], fog.maColor[1], fog.maColor[2], fog.maColor[3]};
    GXSetFog((GXFogType)fog.muType, fog.mfStart, fog.mfEnd, fog.mfNear, fog.mfFar, color);
}
