/*
 * Sends printf-style text to the system's debug report and turns outside bytes into bounded,
 * printable text for it.
 */
#include "Libraries/Base/Debug/DTPrintf.h"

#include <cstring>

#include "Libraries/Base/System/DTSystem.h"

int DTVPrintf(const char* format, va_list args)
{
    dtsystem::VReport(format, args);
    return 0;
}

int DTPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    DTVPrintf(format, args);
    va_end(args);
    return 0;
}

DTPrintable::DTPrintable(const char* text, size_t length)
{
    static const char kHex[] = "0123456789ABCDEF";
    // For the 256-byte buffer this is 252, the most that text and escapes may fill.
    const size_t kCut = sizeof(mText) - 4;  // room for "..." and the terminator
    // With a length, a zero byte is one more byte to show; without one it ends the text.
    const bool bounded = length != static_cast<size_t>(-1);
    // The bound is tested before the byte is read, so text[length] is never touched; null text
    // counts as empty.
    auto more = [&](size_t i) { return text != nullptr && i < length && (bounded || text[i] != '\0'); };
    size_t out = 0;
    size_t i = 0;
    for (; more(i); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool plain = c >= 0x20 && c < 0x7F;
        // An escape is written whole or not at all: at out 250 a plain byte still fits, while an
        // escape would reach 254 and ends the loop.
        if (out + (plain ? 1 : 4) > kCut)
        {
            break;
        }
        if (plain)
        {
            mText[out++] = static_cast<char>(c);
        }
        else
        {
            mText[out++] = '\\';
            mText[out++] = 'x';
            mText[out++] = kHex[c >> 4];
            mText[out++] = kHex[c & 15];
        }
    }
    // Input left over here means that the loop stopped for lack of room.
    if (more(i))
    {
        std::memcpy(mText + out, "...", 3);
        out += 3;
    }
    mText[out] = '\0';
}

DTPrintable DTPrintable::Field(const char* field, size_t size)
{
    return DTPrintable(field, field != nullptr ? strnlen(field, size) : 0);
}
