// Tests: the picture the error screens' rules give for a text in the Western layout, computed from the
// rules themselves (the block centred on the frame buffer of kW x kH pixels, 24-pixel lines, a glyph's
// texel v to luma 16 + v x 13.6875, three quarters wide with no spacing taken off on a wide screen) with
// the console font's glyphs: YCbCr 4:2:2 bytes, black where nothing is drawn.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/OS/OSFont.h"

namespace errorscreentest
{
// The picture the rules give for a text in the Western layout.
inline std::vector<uint8_t> Expected(uint32_t kW, uint32_t kH, const char* text, bool wide)
{
    std::vector<uint8_t> out(kW * kH * 2);
    for (size_t i = 0; i < out.size(); i += 2)
    {
        out[i] = 0x10;
        out[i + 1] = 0x80;
    }
    std::vector<uint8_t> font(OS_FONT_SIZE_ANSI);
    OSInitFont(reinterpret_cast<OSFontHeader*>(font.data()));
    const int num = wide ? 3 : 1, den = wide ? 4 : 1, spacing = wide ? 0 : 2;
    std::vector<std::string> lines(1);
    for (const char* p = text; *p; ++p)
    {
        *p == '\n' ? lines.push_back("") : lines.back().push_back(*p);
    }
    auto advance = [&](char c) {
        void* image;
        int32_t x, y, w;
        const char s[2] = {c, 0};
        OSGetFontTexture(s, &image, &x, &y, &w);
        return w > 0 ? w - spacing : 0;
    };
    int widest = 0;
    for (const std::string& l : lines)
    {
        int w = 0;
        for (char c : l)
        {
            w += advance(c);
        }
        widest = w > widest ? w : widest;
    }
    const int x0 = (int(kW) - widest * num / den) / 2, y0 = int(kH) / 2 - int(lines.size()) * 12;
    for (size_t l = 0; l < lines.size(); ++l)
    {
        int x = x0;
        for (char c : lines[l])
        {
            void* image;
            int32_t gx, gy, w;
            const char s[2] = {c, 0};
            OSGetFontTexture(s, &image, &gx, &gy, &w);
            for (int r = 0; w > 0 && r < 24; ++r)
            {
                for (int col = 0; col < 24; ++col)
                {
                    const uint8_t v = platform::os::FontTexel(image, gx, gy, col, r);
                    if (v != 0)
                    {
                        const size_t at = (size_t(y0 + int(l) * 24 + r) * kW + x + col * num / den) * 2;
                        out[at] = uint8_t(16 + int(v * 13.6875));
                    }
                }
            }
            x += w > 0 ? (w - spacing) * num / den : 0;
        }
    }
    return out;
}

}  // namespace errorscreentest
