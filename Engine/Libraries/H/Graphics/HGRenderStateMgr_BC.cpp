/*
 * Keeps the multiply and add colours as one pair, written and read together. Both are handed over
 * as plain copies, and no graphics call is made here.
 */
#include "Engine/Libraries/H/Graphics/HGRenderStateMgr_BC.h"

HGRenderStateMgr_BC::HGRenderStateMgr_BC()
{
    moMultiplyColor.SetRGBA(1.0f, 1.0f, 1.0f, 1.0f);
    moAddColor.SetRGBA(0.0f, 0.0f, 0.0f, 0.0f);
}

HGRenderStateMgr_BC::~HGRenderStateMgr_BC() {}

void HGRenderStateMgr_BC::SetColorModifiers(const DTColor& multiply, const DTColor& add)
{
    moMultiplyColor = multiply;
    moAddColor = add;
}

void HGRenderStateMgr_BC::GetColorModifiers(DTColor& multiply, DTColor& add) const
{
    multiply = moMultiplyColor;
    add = moAddColor;
}
