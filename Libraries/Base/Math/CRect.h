// A rectangle as left, top, width and height, in fractions of a render target (the whole target is 0, 0,
// 1, 1): the display areas of cameras.
#pragma once

struct CRect_
{
    float x, y, width, height;
};
static_assert(sizeof(CRect_) == 16, "CRect_ is four floats");
