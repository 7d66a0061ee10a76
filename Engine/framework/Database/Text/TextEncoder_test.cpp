/*
 * Checks the bytes and counts the ASCII, UTF-8 and UCS-2 encoders produce, then runs whole strings
 * through Transcode. The encoder tests feed code points through Encoded and read the result from
 * the encoder's count and from a buffer prefilled with 0xEE, so an untouched byte shows. Transcode
 * is compared with iconv in both directions over random text, and with fixed results for empty and
 * malformed sources. The expected native-order UCS-2 bytes assume a little-endian host.
 */
#include "Engine/framework/Database/Text/TextEncoder.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
using database::TextEncoder;
using database::TextEncoderASCII;
using database::TextEncoderUCS2;
using database::TextEncoderUTF8;
using Bytes = std::vector<uint8_t>;

// The system's converter between UTF-8 and UCS-2 in the host's order (an independent reference).
Bytes Iconv(const char* from, const char* to, const Bytes& in)
{
    // iconv_open takes the target encoding first, the reverse of this function's parameters.
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, (iconv_t)-1);
    // Ample room: two UCS-2 bytes become at most three in UTF-8, and one UTF-8 byte at most two in
    // UCS-2.
    Bytes out(in.size() * 4 + 16);
    char* src = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
    size_t srcLeft = in.size();
    char* dst = reinterpret_cast<char*>(out.data());
    size_t dstLeft = out.size();
    EXPECT_NE(iconv(cd, &src, &srcLeft, &dst, &dstLeft), (size_t)-1);
    iconv_close(cd);
    out.resize(out.size() - dstLeft);
    return out;
}

Bytes Encoded(TextEncoder& e, const std::vector<uint32_t>& codePoints)
{
    for (uint32_t cp : codePoints)
    {
        e.Write(cp);
    }
    e.Terminate();
    return {};
}

TEST(TextEncoderTest, CountsWhatTheTextNeedsAndWritesOnlyWhatFitsWithItsTerminator)
{
    struct Case
    {
        const char* what;
        uint32_t capacity;
        std::vector<uint32_t> codePoints;
        Bytes bytes;  // what the buffer holds afterwards (0xEE: untouched)
        // Bytes for the whole text and its terminator, whatever the capacity: 'a' with capacity 0
        // still counts 2.
        uint32_t count;
    };
    const std::vector<Case> cases = {
        {"abc fits", 4, {'a', 'b', 'c'}, {0x61, 0x62, 0x63, 0x00}, 4},
        {"abc one short: no terminator", 3, {'a', 'b', 'c'}, {0x61, 0x62, 0xEE}, 4},
        {"two bytes", 4, {0xE9}, {0xC3, 0xA9, 0x00, 0xEE}, 3},
        {"three bytes", 5, {0x20AC}, {0xE2, 0x82, 0xAC, 0x00, 0xEE}, 4},
        {"a code point never in part", 3, {0x20AC}, {0xEE, 0xEE, 0xEE}, 4},
        {"above 0xFFFF takes nothing", 2, {0x10000, 'x'}, {'x', 0x00}, 2},
        {"a decode error is dropped", 2, {0xFFFFFFFFu, 'x'}, {'x', 0x00}, 2},
        {"capacity 0", 0, {'a'}, {}, 2},
    };
    for (const Case& c : cases)
    {
        // The extra byte is a guard just behind the capacity, which equals bytes.size() in these
        // cases.
        Bytes buffer(c.bytes.size() + 1, 0xEE);
        TextEncoderUTF8 e(reinterpret_cast<char*>(buffer.data()), c.capacity);
        Encoded(e, c.codePoints);
        EXPECT_EQ(e.GetCount(), c.count) << c.what;
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + c.bytes.size()), c.bytes) << c.what;
        EXPECT_EQ(buffer.back(), 0xEE) << c.what << ": written past the capacity";
    }
}

TEST(TextEncoderTest, AsciiAndUcs2WriteTheirUnitsAndByteOrderMarks)
{
    Bytes ascii(4, 0xEE);
    TextEncoderASCII a(ascii.data(), 4);
    Encoded(a, {0x141, 0xFFFFFFFFu, 'z'});
    EXPECT_EQ(ascii, (Bytes{0x41, 0xFF, 'z', 0}));  // low bytes; a decode error becomes 0xFF
    EXPECT_EQ(a.GetCount(), 4u);

    struct Case
    {
        uint32_t flags, capacity;
        Bytes bytes;
        uint32_t count;
    };
    // The letter and the terminator count 2 bytes each, and the mark that comes with flag 16 adds
    // 2, giving 4 or 6. With capacity 3 the letter is written although its terminator no longer
    // fits, whereas the UTF-8 encoder above holds back a character that would leave no room for
    // one.
    const std::vector<Case> cases = {
        {16 | 32, 6, {0xFF, 0xFE, 0x41, 0x00, 0x00, 0x00}, 6},
        {16 | 64, 6, {0xFE, 0xFF, 0x00, 0x41, 0x00, 0x00}, 6},
        {0, 4, {0x41, 0x00, 0x00, 0x00}, 4},  // native order: the host's
        {16, 1, {0xEE}, 6},                  // no room for the mark: it is counted anyway
        {64, 3, {0x00, 0x41, 0xEE}, 4},      // the terminator's two bytes do not fit
    };
    for (const Case& c : cases)
    {
        Bytes buffer(c.bytes.size() + 1, 0xEE);
        // The capacity is in bytes, although the pointer is to 16-bit units.
        TextEncoderUCS2 e(reinterpret_cast<unsigned short*>(buffer.data()), c.capacity, c.flags);
        Encoded(e, {'A'});
        EXPECT_EQ(e.GetCount(), c.count) << c.flags;
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + c.bytes.size()), c.bytes) << c.flags;
        EXPECT_EQ(buffer.back(), 0xEE);
    }
}

TEST(TextEncoderTest, TranscodingMatchesTheSystemConverterOverRandomText)
{
    std::mt19937 rng(1234);
    for (int round = 0; round < 200; ++round)
    {
        std::u16string text;
        const int length = 1 + int(rng() % 40);
        for (int i = 0; i < length; ++i)
        {
            // Any code point but zero and the surrogates, which UCS-2 text does not hold.
            char16_t cp;
            do
            {
                // About a third of the draws are ASCII and the rest span the 16-bit range, which
                // mixes UTF-8 sequences of one, two and three bytes.
                cp = static_cast<char16_t>(rng() % 3 == 0 ? rng() % 0x80 : rng() % 0x10000);
            } while (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF));
            text.push_back(cp);
        }
        Bytes ucs2(reinterpret_cast<const uint8_t*>(text.data()),
                   reinterpret_cast<const uint8_t*>(text.data() + text.size()));
        const Bytes utf8 = Iconv("UCS-2LE", "UTF-8", ucs2);

        // Added only after the iconv call, so utf8 holds no terminator. Transcode is given no
        // source length and needs one to stop.
        ucs2.insert(ucs2.end(), {0, 0});
        Bytes got(utf8.size() + 1, 0xEE);
        // The first argument is the source format and the third the target: 4 is UCS-2, 2 is UTF-8
        // and 1 is ASCII.
        EXPECT_EQ(TextEncoder::Transcode(4, ucs2.data(), 2, got.data(), got.size()), utf8.size() + 1);
        EXPECT_EQ(Bytes(got.begin(), got.end() - 1), utf8);

        Bytes source = utf8;
        source.push_back(0);
        Bytes back(ucs2.size(), 0xEE);
        EXPECT_EQ(TextEncoder::Transcode(2, source.data(), 4, back.data(), back.size()), ucs2.size());
        EXPECT_EQ(back, ucs2);
    }
}

TEST(TextEncoderTest, TranscodeHandlesEmptyUnknownAndMalformedSources)
{
    Bytes out(16, 0xEE);
    // An empty source still counts its terminator: one byte in ASCII and UTF-8, two in UCS-2.
    EXPECT_EQ(TextEncoder::Transcode(1, "", 1, out.data(), out.size()), 1u);
    EXPECT_EQ(TextEncoder::Transcode(1, "", 2, out.data(), out.size()), 1u);
    EXPECT_EQ(TextEncoder::Transcode(1, "", 4, out.data(), out.size()), 2u);
    EXPECT_EQ(TextEncoder::Transcode(8, "abc", 2, out.data(), out.size()), 0u);
    EXPECT_EQ(TextEncoder::Transcode(1, "abc", 4, out.data(), 8), 8u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), (Bytes{0x61, 0, 0x62, 0, 0x63, 0, 0, 0}));

    // Malformed UTF-8: a stray continuation, a four-byte lead, a lead cut short by the terminator. Each
    // bad byte decodes to -1 (0xFFFF in UCS-2), and nothing past the terminator is read.
    struct Case
    {
        Bytes utf8;
        std::vector<uint16_t> units;
    };
    // F0 9F 98 80 gives four 0xFFFF units, one per byte, but E2 82 cut off by the terminator gives
    // a single unit for both bytes.
    const std::vector<Case> cases = {
        {{0x80, 'a', 0}, {0xFFFF, 'a'}},
        {{0xF0, 0x9F, 0x98, 0x80, 0}, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},
        {{'a', 0xE2, 0x82, 0}, {'a', 0xFFFF}},
        {{0xC3, 0}, {0xFFFF}},
    };
    for (const Case& c : cases)
    {
        // The source ends at the end of its own allocation, so a read past it is caught by the sanitizer.
        std::unique_ptr<uint8_t[]> source(new uint8_t[c.utf8.size()]);
        std::memcpy(source.get(), c.utf8.data(), c.utf8.size());
        // The additional unit takes the terminator, which n counts and which is dropped before the
        // comparison.
        std::vector<uint16_t> units(c.units.size() + 1, 0xEEEE);
        const uint32_t n = TextEncoder::Transcode(2, source.get(), 4, units.data(), units.size() * 2);
        EXPECT_EQ(n, (c.units.size() + 1) * 2);
        units.pop_back();
        EXPECT_EQ(units, c.units);
    }
}
}  // namespace
