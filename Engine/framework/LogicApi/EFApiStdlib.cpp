// gApiStdio, gApiStdlib and gApiString: the standard library's own functions, stored directly, except the
// two silent print functions, the engine's generator and the engine's character classes.
#include <cstdio>
#include <cstring>

#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Libraries/Base/Math/DTRandom.h"

namespace
{
// Logic prints nothing.
int null_printf(const char*, ...)
{
    return 0;
}

int null_vprintf(const char*, va_list)
{
    return 0;
}

// The engine's character classes: the default locale's table in the console library's class bits; the
// result is the class bits themselves, 0 for any value outside 0 to 255.
const uint16_t kClassAlpha = 0x1;
const uint16_t kClassControl = 0x4;
const uint16_t kClassDigit = 0x8;
const uint16_t kClassSpace = 0x100;

struct ClassTable
{
    uint16_t mauiBits[256];
    constexpr ClassTable() : mauiBits()
    {
        for (int c = 0; c < 256; ++c)
        {
            uint16_t bits = 0;
            if (c < 0x20 || c == 0x7F)
            {
                bits |= kClassControl;
            }
            if (c >= '0' && c <= '9')
            {
                bits |= kClassDigit;
            }
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            {
                bits |= kClassAlpha;
            }
            if (c == ' ' || (c >= '\t' && c <= '\r'))
            {
                bits |= kClassSpace;
            }
            mauiBits[c] = bits;
        }
    }
};
constexpr ClassTable kClasses;

int ClassOf(int c, uint16_t mask)
{
    return c >= 0 && c < 256 ? kClasses.mauiBits[c] & mask : 0;
}

int IsCntrl(int c)
{
    return ClassOf(c, kClassControl);
}
int IsDigit(int c)
{
    return ClassOf(c, kClassDigit);
}
int IsAlnum(int c)
{
    return ClassOf(c, kClassAlpha | kClassDigit);
}
int IsSpace(int c)
{
    return ClassOf(c, kClassSpace);
}
int IsAlpha(int c)
{
    return ClassOf(c, kClassAlpha);
}

// C++ declares some of these as const and non-const overloads; the slot holds the one function with the
// C signature that logic calls.
template <class Slot, class Function>
void StoreCFunction(Slot& slot, Function function)
{
    slot = reinterpret_cast<Slot>(reinterpret_cast<EFApiSlot>(function));
}
}  // namespace

void InitStdioEntries()
{
    static const unsigned long kNullSlots[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 14, 17};
    for (unsigned long slot : kNullSlots)
    {
        gApiStdio[slot] = nullptr;
    }
    ApiStdio_& t = ApiTable<ApiStdio_>(gApiStdio);
    t.printf = null_printf;
    t.sprintf = std::sprintf;
    t.snprintf = std::snprintf;
    t.vprintf = null_vprintf;
    t.vsprintf = std::vsprintf;
    t.vsnprintf = std::vsnprintf;
    // The extras group was filled before: these three of its slots are the ones that stand.
    ApiExtraPrint_& extra = ApiTable<ApiExtraPrint_>(gApiExtra);
    extra.printf = null_printf;
    extra.sprintf = std::sprintf;
    extra.snprintf = std::snprintf;
}

void InitStdlibEntries()
{
    ApiStdlib_& t = ApiTable<ApiStdlib_>(gApiStdlib);
    t.abs = std::abs;
    t.atof = std::atof;
    t.atoi = std::atoi;
    t.atol = std::atol;
    t.div = std::div;
    t.labs = std::labs;
    t.ldiv = std::ldiv;
    t.mblen = std::mblen;
    t.rand = DTRand;
    t.srand = DTSrand;
    t.strtod = std::strtod;
    t.strtol = std::strtol;
    t.strtoul = std::strtoul;
    t.qsort = std::qsort;
    t.bsearch = std::bsearch;
    t.iscntrl = IsCntrl;
    t.localeconv = std::localeconv;
    t.isdigit = IsDigit;
    t.isalnum = IsAlnum;
    t.isspace = IsSpace;
    t.isalpha = IsAlpha;
}

void InitStringEntries()
{
    ApiString_& t = ApiTable<ApiString_>(gApiString);
    StoreCFunction(t.memchr, static_cast<const void* (*)(const void*, int, size_t)>(std::memchr));
    t.memcmp = std::memcmp;
    t.memcpy = std::memcpy;
    t.memmove = std::memmove;
    t.memset = std::memset;
    t.strcat = std::strcat;
    StoreCFunction(t.strchr, static_cast<const char* (*)(const char*, int)>(std::strchr));
    t.strcmp = std::strcmp;
    t.strcpy = std::strcpy;
    t.strcspn = std::strcspn;
    t.strlen = std::strlen;
    t.strncat = std::strncat;
    t.strncmp = std::strncmp;
    t.strncpy = std::strncpy;
    StoreCFunction(t.strpbrk, static_cast<const char* (*)(const char*, const char*)>(std::strpbrk));
    StoreCFunction(t.strrchr, static_cast<const char* (*)(const char*, int)>(std::strrchr));
    t.strspn = std::strspn;
    StoreCFunction(t.strstr, static_cast<const char* (*)(const char*, const char*)>(std::strstr));
    t.strtok = std::strtok;
    t.strcoll = std::strcoll;
}
