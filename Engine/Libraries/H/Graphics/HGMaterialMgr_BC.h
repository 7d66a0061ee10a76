// Material manager, platform-independent level: no state. The platform manager keeps the material being
// drawn; the global goHGMaterialMgr is built on it.
#pragma once

class HGMaterialMgr_BC
{
public:
    virtual ~HGMaterialMgr_BC() {}
};
