// Graphics hardware manager, console level.
#pragma once

#include "Engine/Libraries/H/Graphics/HGGraphicsMgr_BC.h"

class HGGraphicsMgr_SP : public HGGraphicsMgr_BC
{
public:
    void Start() override;
    void Flip() override;
    void Flush() override;

private:
    bool mbFirstFrame = true;
};
