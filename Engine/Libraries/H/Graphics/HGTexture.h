// The texture, the class instantiated (load-unit items of UIDTYPE_TEXTURE and run-time textures).
#pragma once

#include "Engine/Libraries/H/Graphics/WII/HGTexture_SP.h"

class HGTexture : public HGTexture_SP
{
public:
    explicit HGTexture(unsigned long id) : HGTexture_SP(id) {}
    explicit HGTexture(const lip::RelocationContext& ctx) : HGTexture_SP(ctx) {}
};
