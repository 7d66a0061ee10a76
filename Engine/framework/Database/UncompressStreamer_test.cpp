#include "Engine/framework/Database/UncompressStreamer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <vector>

namespace database
{
namespace
{
const unsigned long kPiece = 4096;

std::vector<uint8_t> Pattern(size_t n, uint32_t seed)
{
    std::vector<uint8_t> v(n);
    uint32_t x = seed;
    for (size_t i = 0; i < n; ++i)
    {
        x = x * 1103515245u + 12345u;
        // Compressible but not trivial.
        v[i] = static_cast<uint8_t>((x >> 16) % 7 + i / 97);
    }
    return v;
}

// Blocks of {length, zlib stream}, each block at most `chunk` bytes of image.
std::vector<uint8_t> Compress(const std::vector<uint8_t>& image, size_t chunk)
{
    std::vector<uint8_t> out;
    for (size_t at = 0; at < image.size(); at += chunk)
    {
        const size_t n = std::min(chunk, image.size() - at);
        uLongf len = compressBound(static_cast<uLong>(n));
        std::vector<uint8_t> block(len);
        EXPECT_EQ(Z_OK, compress2(block.data(), &len, image.data() + at, static_cast<uLong>(n), 6));
        const uint32_t l = static_cast<uint32_t>(len);
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&l);
        out.insert(out.end(), p, p + 4);
        out.insert(out.end(), block.begin(), block.begin() + len);
    }
    return out;
}

// Feeds the file in pieces as the streamer does; returns the bytes produced.
unsigned long Feed(UncompressStreamer& z, std::vector<uint8_t> file, const std::vector<size_t>& pieces)
{
    unsigned long produced = 0;
    size_t at = 0;
    for (size_t n : pieces)
    {
        produced += z.CopyReadDataInCompressedBuffer(reinterpret_cast<char*>(file.data() + at), n);
        produced += z.Uncompress();
        at += n;
    }
    return produced;
}

std::vector<size_t> Pieces(size_t total, size_t piece)
{
    std::vector<size_t> v;
    for (size_t at = 0; at < total; at += piece)
    {
        v.push_back(std::min(piece, total - at));
    }
    return v;
}

TEST(UncompressStreamerTest, SplitsAtEveryPlaceDecodeTheSameImage)
{
    const std::vector<uint8_t> image = Pattern(20000, 7);
    const std::vector<uint8_t> file = Compress(image, 1500);
    // Piece sizes that cut blocks, length words (also after two of their four bytes) and block ends.
    for (size_t piece = 1500; piece <= kPiece; piece += 37)
    {
        std::vector<uint8_t> out(image.size() + 64, 0xEE);
        UncompressStreamer z(reinterpret_cast<char*>(out.data()), image.size(), 0, kPiece);
        const unsigned long produced = Feed(z, file, Pieces(file.size(), piece));
        ASSERT_FALSE(z.HasFailed()) << "piece " << piece;
        ASSERT_FALSE(z.IsBlockCarried()) << "piece " << piece;
        ASSERT_EQ(image.size(), produced) << "piece " << piece;
        ASSERT_EQ(0, std::memcmp(image.data(), out.data(), image.size())) << "piece " << piece;
        // Nothing written behind the room.
        ASSERT_EQ(0xEE, out[image.size()]);
    }
}

TEST(UncompressStreamerTest, LengthWordSplitTwoAndTwo)
{
    const std::vector<uint8_t> image = Pattern(6000, 3);
    const std::vector<uint8_t> file = Compress(image, 3000);
    uint32_t first = 0;
    std::memcpy(&first, file.data(), 4);
    // The first piece ends two bytes into the second block's length word.
    const size_t cut = first + 4 + 2;
    std::vector<uint8_t> out(image.size());
    UncompressStreamer z(reinterpret_cast<char*>(out.data()), out.size(), 0, kPiece);
    const unsigned long produced = Feed(z, file, {cut, file.size() - cut});
    EXPECT_FALSE(z.HasFailed());
    EXPECT_EQ(image.size(), produced);
    EXPECT_EQ(image, out);
}

TEST(UncompressStreamerTest, BlockEndingAtThePieceEndCarriesNothing)
{
    const std::vector<uint8_t> image = Pattern(6000, 5);
    const std::vector<uint8_t> file = Compress(image, 3000);
    uint32_t first = 0;
    std::memcpy(&first, file.data(), 4);
    std::vector<uint8_t> out(image.size());
    UncompressStreamer z(reinterpret_cast<char*>(out.data()), out.size(), 0, kPiece);
    std::vector<uint8_t> copy = file;
    unsigned long produced =
        z.CopyReadDataInCompressedBuffer(reinterpret_cast<char*>(copy.data()), first + 4);
    produced += z.Uncompress();
    EXPECT_FALSE(z.IsBlockCarried());
    EXPECT_EQ(3000u, produced);
}

TEST(UncompressStreamerTest, BadInputFailsWithoutWritingPastTheRoom)
{
    const std::vector<uint8_t> image = Pattern(9000, 11);
    const std::vector<uint8_t> good = Compress(image, 3000);
    struct Case
    {
        const char* name;
        std::vector<uint8_t> file;
        unsigned long room;
        bool expectFailed;
        bool expectCarried;
    };
    std::vector<uint8_t> corrupt = good;
    corrupt[40] ^= 0x5A;
    corrupt[41] ^= 0xA5;
    std::vector<uint8_t> truncated(good.begin(), good.end() - 20);
    std::vector<uint8_t> oversized = good;
    const uint32_t huge = static_cast<uint32_t>(kPiece);  // with its length word: over a piece
    std::memcpy(oversized.data(), &huge, 4);
    // An empty block (no zlib stream is empty) between the first two.
    uint32_t firstLength;
    std::memcpy(&firstLength, good.data(), 4);
    const size_t second = 4 + firstLength;
    std::vector<uint8_t> empty = good;
    empty.insert(empty.begin() + static_cast<std::ptrdiff_t>(second), 4, 0);
    const Case cases[] = {
        {"corrupt", corrupt, 9000, true, false},
        {"empty block", empty, 9000, true, false},
        {"truncated", truncated, 9000, false, true},
        {"block over the piece size", oversized, 9000, true, false},
        {"image larger than the room", good, 5000, true, false},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> out(c.room + 64, 0xEE);
        UncompressStreamer z(reinterpret_cast<char*>(out.data()), c.room, 0, kPiece);
        Feed(z, c.file, Pieces(c.file.size(), 2048));
        EXPECT_EQ(c.expectFailed, z.HasFailed()) << c.name;
        EXPECT_EQ(c.expectCarried, z.IsBlockCarried()) << c.name;
        for (size_t i = c.room; i < out.size(); ++i)
        {
            ASSERT_EQ(0xEE, out[i]) << c.name << " wrote past the room at " << i;
        }
    }
    // The empty block with its length word cut in two by a piece's end: it was once carried on as an
    // incomplete block and lost, and the image taken for sound.
    std::vector<uint8_t> out(9000);
    UncompressStreamer z(reinterpret_cast<char*>(out.data()), out.size(), 0, kPiece);
    std::vector<size_t> pieces = {second + 2};
    for (size_t n : Pieces(empty.size() - second - 2, 2048))
    {
        pieces.push_back(n);
    }
    Feed(z, empty, pieces);
    EXPECT_TRUE(z.HasFailed());
}
}  // namespace
}  // namespace database
