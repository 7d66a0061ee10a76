/*
 * Turns the text of a setting into a number within the caller's range. Both getters go through
 * ReadChecked, each with its own parser, and parse the entry's text again instead of using the
 * node's typed views, whose 0 cannot be told from an unrecognised value. A missing key gives the
 * fallback silently; a refused value is reported first.
 */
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
    // Hexadecimal takes no sign: "-0x10" is read as decimal and refused at the x. "0x1E" gives 1 *
    // 16 + 14 = 30.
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
        // Checked after each digit, so v stays far below the int64_t limit however long the text
        // is.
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
    // Refuses text without a number, trailing characters such as the x in "1.5x", and overflow:
    // "1e999" becomes infinity.
    if (end == text || *end != '\0' || !std::isfinite(v))
    {
        return false;
    }
    *value = v;
    return true;
}

namespace
{
// The key's value when parse takes it and it lies in [min, max]; otherwise the refusal is reported and
// the fallback returned.
template <class T, class Value>
T ReadChecked(const DTIniFile& store, const char* key, T fallback, T min, T max,
              bool (*parse)(const char*, Value*), bool whole)
{
    const IniListNode* node = store.FindEntry(key);
    if (node == nullptr)
    {
        return fallback;
    }
    Value value = 0;
    const bool number = parse(node->GetValue(), &value);
    // Compared in the wider Value type before the cast, so 4294967295 is refused for an int32_t
    // instead of wrapping to -1.
    if (number && value >= min && value <= max)
    {
        return static_cast<T>(value);
    }
    DTPrintf("Setting %s = %s is refused: %s from %.10g to %.10g%s is expected; the default, %.10g, is used\n",
             key, DTPrintable(node->GetValue()).c_str(), whole && !number ? "a whole number" : "a number",
             (double)min, (double)max, whole ? " (0x for hexadecimal)" : "", (double)fallback);
    return fallback;
}
}  // namespace

int32_t DTIniInteger(const DTIniFile& store, const char* key, int32_t fallback, int32_t min, int32_t max)
{
    return ReadChecked<int32_t, int64_t>(store, key, fallback, min, max, &DTParseIniInteger, true);
}

float DTIniReal(const DTIniFile& store, const char* key, float fallback, float min, float max)
{
    return ReadChecked<float, double>(store, key, fallback, min, max, &DTParseIniReal, false);
}
