// Checks a load-unit image before it is relocated in place, so that a damaged or foreign image is refused
// instead of making relocation or a query read or write outside the slot.
#pragma once

#include <cstdint>

namespace database
{
// An image and the number of bytes of it that were read (null/0 when absent).
struct ImageSpan
{
    const uint8_t* mpData;
    uint32_t muiSize;
};

// Null when the image can be relocated with its partners (general image) or alone (partners null);
// otherwise a short reason. Checks the format word, that every table lies inside the image, that every item
// word that will become an address points inside the image, that every hash entry names an entry of its
// table, and that the partner tables hold what the general image copies from them.
const char* CheckLoadUnitImage(const ImageSpan& image, const ImageSpan* language, const ImageSpan* logic);
}  // namespace database
