/*
 * Locates a built-in image by choosing a begin and end symbol from the id and rounding the start
 * up to 32.
 */
#include "Engine/framework/Resources/EFStaticRes_SP.h"

#include <cstdint>

#include "Libraries/Base/Memory/MMAlign.h"

// Defined by the built-in images' object (engine_static_resources); weak, so that binaries without them
// still link and Init answers false.
extern "C"
{
    extern const unsigned char EFStaticResLuNeutralBegin[] __attribute__((weak));
    extern const unsigned char EFStaticResLuNeutralEnd[] __attribute__((weak));
    extern const unsigned char EFStaticResLuLocaleBegin[] __attribute__((weak));
    extern const unsigned char EFStaticResLuLocaleEnd[] __attribute__((weak));
}

bool EFStaticRes_SP::Init(unsigned long id)
{
    const unsigned char* begin;
    const unsigned char* end;
    if (id == kNeutralId)
    {
        begin = EFStaticResLuNeutralBegin;
        end = EFStaticResLuNeutralEnd;
    }
    else if (id == kLocaleId)
    {
        begin = EFStaticResLuLocaleBegin;
        end = EFStaticResLuLocaleEnd;
    }
    else
    {
        return false;
    }
    // An undefined weak symbol has address null, so this catches a binary linked without the
    // images.
    if (begin == nullptr || end == nullptr)
    {
        return false;
    }
    const uintptr_t start = reinterpret_cast<uintptr_t>(memory::RoundUp32(begin));
    const uintptr_t stop = reinterpret_cast<uintptr_t>(end);
    // Rounding can carry the start past the end of a very small section, and the unsigned
    // subtraction below would then wrap to a huge size.
    if (stop < start)
    {
        return false;
    }
    mAddress = reinterpret_cast<const void*>(start);
    mSize = static_cast<uint32_t>(stop - start);
    return true;
}
