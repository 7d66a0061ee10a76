/*
 * Encodes 16-bit code points into a caller's buffer and converts whole strings between the three
 * encodings. Each write copies its piece only if there is room but adds the size to muCount either
 * way. Because the count never goes back, nothing more is stored after the first piece that does
 * not fit, not even the terminator. Callers finish with Terminate and compare GetCount with their
 * capacity to learn whether the text is complete; Transcode runs that sequence for one source
 * string.
 */
#include "Engine/framework/Database/Text/TextEncoder.h"

#include <cstring>
#include <initializer_list>

namespace database
{
// Neither checks the room nor touches muCount: callers do both, since bytes are counted even when
// they are not copied.
void TextEncoder::Put(const uint8_t* bytes, uint32_t n)
{
    std::memcpy(mpWrite, bytes, n);
    mpWrite += n;
}

void TextEncoder::Write(const void* bytes, unsigned long size)
{
    // All or nothing. Fits is a strict comparison that keeps one byte back: with capacity 4, three
    // bytes fit (0 + 3 < 4), four do not.
    if (Fits(size))
    {
        Put(static_cast<const uint8_t*>(bytes), size);
    }
    muCount += size;
}

void TextEncoder::Terminate()
{
    // May use the byte Fits kept back, hence <=: "abc" in capacity 4 passes with 3 + 1 <= 4. The
    // 64-bit sum cannot wrap when the count is near the 32-bit limit.
    if (uint64_t(muCount) + 1 <= muCapacity)
    {
        *mpWrite = 0;
    }
    muCount += 1;
}

uint32_t TextEncoder::FirstEncoding(unsigned long encoding)
{
    // The order decides when several bits are set: 6 gives 2 (UTF-8), not 4.
    for (uint32_t bit : {kASCII, kUTF8, kUCS2})
    {
        if ((encoding & bit) != 0)
        {
            return bit;
        }
    }
    return 0;
}

void TextEncoderASCII::Write(unsigned long codePoint)
{
    if (Fits(1))
    {
        // Keeps the low byte only, so 0x20AC becomes 0xAC.
        const uint8_t byte = static_cast<uint8_t>(codePoint);
        Put(&byte, 1);
    }
    muCount += 1;
}

void TextEncoderUTF8::Write(unsigned long codePoint)
{
    // A decode error (-1) is above 0xFFFF: it takes no bytes.
    uint8_t bytes[3];
    uint32_t n = 0;
    if (codePoint < 0x80)
    {
        bytes[n++] = static_cast<uint8_t>(codePoint);
    }
    else if (codePoint < 0x800)
    {
        bytes[n++] = static_cast<uint8_t>(0xC0 | (codePoint >> 6));
        bytes[n++] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
    }
    else if (codePoint <= 0xFFFF)
    {
        // 0x20AC becomes E2 82 AC: the top 4 bits, the middle 6 and the low 6.
        bytes[n++] = static_cast<uint8_t>(0xE0 | (codePoint >> 12));
        bytes[n++] = static_cast<uint8_t>(0x80 | ((codePoint >> 6) & 0x3F));
        bytes[n++] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
    }
    if (Fits(n))
    {
        Put(bytes, n);
    }
    muCount += n;
}

int32_t TextEncoderUTF8::Decode(const unsigned char*& p)
{
    const unsigned char b0 = p[0];
    if (b0 == 0)
    {
        return 0;
    }
    if (b0 < 0x80)
    {
        ++p;
        return b0;
    }
    uint32_t extra;
    int32_t value;
    if ((b0 & 0xE0) == 0xC0)
    {
        extra = 1;
        value = b0 & 0x1F;
    }
    else if ((b0 & 0xF0) == 0xE0)
    {
        extra = 2;
        value = b0 & 0x0F;
    }
    else
    {
        // Steps over one byte so that the caller's loop moves on. A four-byte sequence such as F0
        // 9F 98 80 therefore gives -1 four times.
        ++p;
        return -1;
    }
    // Never read past the terminator: a sequence it cuts short ends before it.
    for (uint32_t i = 1; i <= extra; ++i)
    {
        if (p[i] == 0)
        {
            // Leaves p on the terminator, so the next call returns 0 and ends the loop. For E2 82
            // 00, p moves by 2.
            p += i;
            return -1;
        }
        value = (value << 6) | (p[i] & 0x3F);
    }
    p += extra + 1;
    return value;
}

TextEncoderUCS2::TextEncoderUCS2(unsigned short* buffer, unsigned long capacity, unsigned long flags)
    : TextEncoder(buffer, capacity), muFlags(static_cast<uint32_t>(flags))
{
    if ((flags & kByteOrderMark) != 0)
    {
        if (capacity >= 2)
        {
            // The mark is the code unit 0xFEFF in the chosen order.
            PutUnit(0xFEFF);
        }
        // Counted even when the mark did not fit, so a sizing call with capacity 0 includes it.
        muCount = 2;
    }
}

void TextEncoderUCS2::PutUnit(uint16_t unit)
{
    uint8_t bytes[2];
    // Little-endian wins if both order flags are set. The mark then comes out as FF FE, and as FE
    // FF in big-endian order.
    if ((muFlags & kLittleEndian) != 0)
    {
        bytes[0] = static_cast<uint8_t>(unit);
        bytes[1] = static_cast<uint8_t>(unit >> 8);
    }
    else if ((muFlags & kBigEndian) != 0)
    {
        bytes[0] = static_cast<uint8_t>(unit >> 8);
        bytes[1] = static_cast<uint8_t>(unit);
    }
    else
    {
        std::memcpy(bytes, &unit, 2);  // the machine's own order
    }
    Put(bytes, 2);
}

void TextEncoderUCS2::Write(unsigned long codePoint)
{
    if (Fits(2))
    {
        PutUnit(static_cast<uint16_t>(codePoint));
    }
    muCount += 2;
}

void TextEncoderUCS2::Write(const void* bytes, unsigned long size)
{
    if (Fits(size))
    {
        const uint32_t even = static_cast<uint32_t>(size) & ~1u;
        std::memcpy(mpWrite, bytes, size);
        mpWrite += even;
    }
    muCount += size;
}

void TextEncoderUCS2::Terminate()
{
    // The terminator is a full unit of two zero bytes, so an empty text without a mark needs 2
    // bytes.
    if (uint64_t(muCount) + 2 <= muCapacity)
    {
        const uint8_t zero[2] = {0, 0};
        Put(zero, 2);
    }
    muCount += 2;
}

uint32_t TextEncoder::Transcode(unsigned long sourceEncoding, const void* source, unsigned long targetEncoding,
                                void* target, unsigned long capacity)
{
    const uint32_t from = FirstEncoding(sourceEncoding);
    const uint32_t to = FirstEncoding(targetEncoding);
    // A result of 0 means nothing was converted; an empty source still returns its terminator's
    // size, 1 or 2.
    if (from == 0 || to == 0 || source == nullptr)
    {
        return 0;
    }
    // All three share the target, but only the chosen one writes: with flags 0 the UCS-2
    // constructor stores no mark.
    TextEncoderASCII ascii(static_cast<unsigned char*>(target), capacity);
    TextEncoderUTF8 utf8(static_cast<char*>(target), capacity);
    TextEncoderUCS2 ucs2(static_cast<unsigned short*>(target), capacity, 0);
    TextEncoder& out = to == kASCII ? static_cast<TextEncoder&>(ascii)
                                    : to == kUTF8 ? static_cast<TextEncoder&>(utf8) : ucs2;
    if (from == kASCII)
    {
        for (const unsigned char* p = static_cast<const unsigned char*>(source); *p != 0; ++p)
        {
            out.Write(static_cast<unsigned long>(*p));
        }
    }
    else if (from == kUTF8)
    {
        const unsigned char* p = static_cast<const unsigned char*>(source);
        // A decode error does not stop the loop. Passed on as -1, it adds nothing to UTF-8, byte
        // 0xFF to ASCII and unit 0xFFFF to UCS-2.
        for (int32_t cp = TextEncoderUTF8::Decode(p); cp != 0; cp = TextEncoderUTF8::Decode(p))
        {
            out.Write(static_cast<unsigned long>(cp));
        }
    }
    else
    {
        const uint8_t* p = static_cast<const uint8_t*>(source);
        for (;; p += 2)
        {
            uint16_t unit;
            std::memcpy(&unit, p, 2);  // the source may lie on an odd address
            // Only a whole zero unit ends the source; a single zero byte is normal, as in 0x0041.
            if (unit == 0)
            {
                break;
            }
            out.Write(static_cast<unsigned long>(unit));
        }
    }
    out.Terminate();
    return out.GetCount();
}
}  // namespace database
