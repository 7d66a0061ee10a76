// Load-unit item types of the graphics resources (the table directory and factory index).
#pragma once

namespace lip
{
enum GraphicsItemType_e : unsigned long
{
    kItemTypePalette = 32,
    kItemTypeTexture = 34,
    kItemTypeQuadPalette = 59,
};
}  // namespace lip
