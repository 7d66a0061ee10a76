#include "Libraries/Base/Stream/DTIniSetting.h"

#include <cmath>
#include <cstdlib>

#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/Stream/DTIniFile.h"

bool DTParseIniInteger(const char* text, int64_t* value)
{
    const char* p = text;
    const bool negative = *p == '-';
    if (negative)
    {
        ++p;
    }
    const bool hex = !negative && p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    if (hex)
    {
        p += 2;
    }
    if (*p == '\0')
    {
        return false;
    }
    int64_t v = 0;
    for (; *p != '\0'; ++p)
    {
        int digit;
        if (*p >= '0' && *p <= '9')
        {
            digit = *p - '0';
        }
        else if (hex && *p >= 'a' && *p <= 'f')
        {
            digit = *p - 'a' + 10;
        }
        else if (hex && *p >= 'A' && *p <= 'F')
        {
            digit = *p - 'A' + 10;
        }
        else
        {
            return false;
        }
        v = v * (hex ? 16 : 10) + digit;
        if (v > 0xFFFFFFFFll)
        {
            return false;
        }
    }
    *value = negative ? -v : v;
    return true;
}

bool DTParseIniReal(const char* text, double* value)
{
    if (*text == '\0' || *text == ' ')
    {
        return false;
    }
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // strtod also takes "inf", "nan" and hexadecimal floats: a setting is a plain decimal number.
    for (const char* p = text; p != end; ++p)
    {
        if (!((*p >= '0' && *p <= '9') || *p == '.' || *p == '-' || *p == '+' || *p == 'e' || *p == 'E'))
        {
            return false;
        }
    }
    if (end == text || *end != '\0' || !std::isfinite(v))
    {
        return false;
    }
    *value = v;
    return true;
}

int32_t DTIniInteger(const DTIniFile& store, const char* key, int32_t fallback, int32_t min, int32_t max)
{
    const IniListNode* node = store.FindEntry(key);
    if (node == nullptr)
    {
        return fallback;
    }
    int64_t value = 0;
    const bool number = DTParseIniInteger(node->GetValue(), &value);
    if (number && value >= min && value <= max)
    {
        return static_cast<int32_t>(value);
    }
    DTPrintf("Setting %s = %s is refused: %s from %ld to %ld (0x for hexadecimal) is expected; the default, "
             "%ld, is used\n",
             key, DTPrintable(node->GetValue()).c_str(), number ? "a number" : "a whole number", (long)min,
             (long)max, (long)fallback);
    return fallback;
}

float DTIniReal(const DTIniFile& store, const char* key, float fallback, float min, float max)
{
    const IniListNode* node = store.FindEntry(key);
    if (node == nullptr)
    {
        return fallback;
    }
    double value = 0.0;
    const bool number = DTParseIniReal(node->GetValue(), &value);
    if (number && value >= min && value <= max)
    {
        return static_cast<float>(value);
    }
    DTPrintf("Setting %s = %s is refused: a number from %g to %g is expected; the default, %g, is used\n", key,
             DTPrintable(node->GetValue()).c_str(), (double)min, (double)max, (double)fallback);
    return fallback;
}
