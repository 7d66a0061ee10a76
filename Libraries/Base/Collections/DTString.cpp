/*
 * Handles the string's buffer and the case functions, which change ASCII letters only. The copying
 * constructors and both assignments hand their text to Assign, which releases, overwrites or
 * replaces the buffer. The length is the only record of the buffer's size, so room left behind the
 * terminator by a shorter text is not used again.
 */
#include "Libraries/Base/Collections/DTString.h"

#include <cctype>
#include <cstddef>
#include <cstring>

const char DTString::__nullstr[1] = {0};

namespace
{
// The unsigned cast matters: std::toupper is undefined for negative values other than EOF, which a
// signed char of 0x80 or above would give.
inline char ToUpperAscii(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return u < 0x80 ? static_cast<char>(std::toupper(u)) : c;
}

inline char ToLowerAscii(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return u < 0x80 ? static_cast<char>(std::tolower(u)) : c;
}
}  // namespace

DTString::DTString(const char* s, uint32_t maxLength) : mpString(nullptr), muLength(0)
{
    // The check sits in a member because the fields are private.
    static_assert(offsetof(DTString, mpString) == 0 && offsetof(DTString, muLength) == 4,
                  "DTString is the buffer pointer, then the length");
    if (s != nullptr)
        Assign(s, static_cast<uint32_t>(strnlen(s, maxLength)));
}

DTString::DTString(const DTString& other) : mpString(nullptr), muLength(0)
{
    if (other.muLength != 0)
        Assign(other.mpString, other.muLength);
}

DTString::~DTString()
{
    Release();
}

DTString& DTString::operator=(const DTString& other)
{
    if (&other != this)
        Assign(other.mpString, other.muLength);
    return *this;
}

DTString& DTString::operator=(const char* s)
{
    Assign(s, s ? static_cast<uint32_t>(std::strlen(s)) : 0);
    return *this;
}

void DTString::Assign(const char* s, uint32_t length)
{
    if (s == nullptr || length == 0)
    {
        Release();
        return;
    }
    // Compared with the current length, not the allocated size: a buffer made for "abcd" that now
    // holds "xy" is replaced when "abc" arrives.
    if (length <= muLength)
    {
        // The source may overlap our own buffer.
        std::memmove(mpString, s, length);
        mpString[length] = 0;
        muLength = length;
        return;
    }
    // Copy before releasing: the source may lie in the buffer being replaced.
    char* buffer = new char[length + 1];
    std::memcpy(buffer, s, length);
    buffer[length] = 0;
    delete[] mpString;
    mpString = buffer;
    muLength = length;
}

void DTString::Release()
{
    delete[] mpString;
    mpString = nullptr;
    muLength = 0;
}

void DTString::ConvertSlash()
{
    for (uint32_t i = 0; i < muLength; ++i)
    {
        // At the last character, i + 1 reads the terminator, so a trailing backslash is converted.
        if (mpString[i] == '\\' && mpString[i + 1] != '\\')
            mpString[i] = '/';
    }
}

void DTString::Remove(uint32_t position, uint32_t count)
{
    // Subtracting avoids wrap-around: for "abcd", position 2 plus count 0xFFFFFFFF would wrap to
    // 1, while count > 4 - 2 rejects it.
    if (count == 0 || position >= muLength || count > muLength - position)
        return;
    // Moves the tail down together with the terminator.
    std::memmove(mpString + position, mpString + position + count, muLength - position - count + 1);
    muLength -= count;
}

void DTString::ToUpper()
{
    for (uint32_t i = 0; i < muLength; ++i)
        mpString[i] = ToUpperAscii(mpString[i]);
}

bool operator!=(const DTString& a, const char* b)
{
    return std::strcmp(a.GetString(), b ? b : DTString::__nullstr) != 0;
}

int DTstricmp(const char* a, const char* b)
{
    if (a == nullptr)
        a = DTString::__nullstr;
    if (b == nullptr)
        b = DTString::__nullstr;
    for (;; ++a, ++b)
    {
        // As signed values, 0xE9 is -23 and sorts below 'a', which is 97.
        const signed char ca = static_cast<signed char>(ToLowerAscii(*a));
        const signed char cb = static_cast<signed char>(ToLowerAscii(*b));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
}

void DTStrToUpper(char* s)
{
    if (s == nullptr)
        return;
    for (; *s; ++s)
        *s = ToUpperAscii(*s);
}

void DTStrToLower(char* dst, const char* src)
{
    // Testing src after the copy lets the terminator through before the loop ends.
    do
    {
        *dst++ = ToLowerAscii(*src);
    } while (*src++);
}
