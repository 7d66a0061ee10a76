/*
 * Inflates a compressed image that arrives in pieces, straight into the caller's output.
 * CopyReadDataInCompressedBuffer first decodes the piece already held, then completes and decodes
 * any cut block with the new bytes, and stores the rest undecoded. Decoding thus lags behind the
 * hand-over, and a final Uncompress is needed after the last piece. The calls share the held
 * piece, the carry fields and mbFailed, which is never cleared and stops all further decoding.
 */
#include "Engine/framework/Database/UncompressStreamer.h"

#include <zlib.h>

#include <cstring>

#include "Libraries/Base/Memory/MMMemory.h"

namespace database
{
namespace
{
// Put in muiMissingBytes when a piece ends with one to four bytes over, so that the next hand-over
// reads the length before counting.
const unsigned long kIncompleteLength = 0xFFFFFFFFu;

uint32_t ReadLength(const char* p)
{
    uint32_t v;
    // Copied because a length word may start at any byte of the buffer, aligned or not.
    std::memcpy(&v, p, sizeof(v));
    return v;
}

// A block holds one zlib stream (never empty) and fits a piece with its length word. An empty block
// whose length word a piece's end cut in two was once carried on as if still incomplete.
bool IsBlockLength(uint32_t length, unsigned long pieceSize)
{
    // The sum is made in 64 bits so that a huge length cannot wrap and pass: in 32 bits,
    // 0xFFFFFFFE + 4 would be 2.
    return length != 0 && static_cast<uint64_t>(length) + 4u <= pieceSize;
}
}  // namespace

UncompressStreamer::UncompressStreamer(char* output, unsigned long room, unsigned long unused,
                                       unsigned long pieceSize)
    : mpBuffer(static_cast<char*>(MMMalloc(pieceSize))),
      muiPieceSize(pieceSize),
      muiHeld(0),
      mpOutput(output),
      muiRoom(room),
      muiUnused(unused),
      mbDataReady(false),
      mbBlockCarried(false),
      muiCarriedBytes(0),
      muiMissingBytes(0),
      mpCarriedStart(nullptr),
      miLastZResult(Z_OK),
      mbFailed(false)
{
}

UncompressStreamer::~UncompressStreamer()
{
    MMFree(mpBuffer);
}

bool UncompressStreamer::DecodeBlock(const uint8_t* block, uint32_t length, unsigned long* produced)
{
    *produced = 0;
    z_stream zs;
    std::memset(&zs, 0, sizeof(zs));
    zs.next_in = const_cast<Bytef*>(block);
    zs.avail_in = length;
    zs.next_out = reinterpret_cast<Bytef*>(mpOutput);
    zs.avail_out = static_cast<uInt>(muiRoom);
    miLastZResult = inflateInit_(&zs, "1.2.3", static_cast<int>(sizeof(z_stream)));
    if (miLastZResult != Z_OK)
    {
        return false;
    }
    miLastZResult = inflate(&zs, Z_FINISH);
    *produced = zs.total_out;
    inflateEnd(&zs);
    // Position and room move on even when the block fails, so the reported count matches what
    // inflate wrote.
    mpOutput += *produced;
    muiRoom -= *produced;
    // Anything but a complete stream is a damaged block, or an image larger than the room it was given.
    return miLastZResult == Z_STREAM_END;
}

unsigned long UncompressStreamer::my_uncompress(char* data, unsigned long size)
{
    // Each decode spends mbDataReady, so asking again before the next hand-over returns 0 instead
    // of inflating the same blocks twice.
    if (!mbDataReady || mbFailed)
    {
        mbDataReady = false;
        return 0;
    }
    unsigned long result = 0;
    unsigned long remaining = size;
    char* p = data;
    // Five bytes are a length word and at least one stream byte; a shorter rest is carried, even
    // if its length word is whole.
    while (remaining >= 5)
    {
        const uint32_t length = ReadLength(p);
        if (!IsBlockLength(length, muiPieceSize))
        {
            mbFailed = true;
            mbDataReady = false;
            return result;
        }
        if (length + 4u > remaining)
        {
            break;
        }
        unsigned long produced = 0;
        const bool ok = DecodeBlock(reinterpret_cast<const uint8_t*>(p + 4), length, &produced);
        result += produced;
        if (!ok)
        {
            mbFailed = true;
            mbDataReady = false;
            return result;
        }
        p += length + 4u;
        remaining -= length + 4u;
    }
    if (remaining > 0)
    {
        mbBlockCarried = true;
        muiCarriedBytes = remaining;
        mpCarriedStart = p;
        // With 10 bytes left of a block of length 20, 20 + 4 - 10 = 14 bytes are missing.
        muiMissingBytes = remaining < 5 ? kIncompleteLength : ReadLength(p) + 4u - remaining;
    }
    mbDataReady = false;
    return result;
}

unsigned long UncompressStreamer::Uncompress()
{
    return my_uncompress(mpBuffer, muiHeld);
}

unsigned long UncompressStreamer::CopyReadDataInCompressedBuffer(char* data, unsigned long size)
{
    unsigned long result = my_uncompress(mpBuffer, muiHeld);
    if (mbFailed)
    {
        return result;
    }
    if (size > muiPieceSize)
    {
        mbFailed = true;
        return result;
    }
    if (mbBlockCarried)
    {
        // The carried bytes lie in this same buffer and may overlap their new place at its front,
        // hence memmove.
        std::memmove(mpBuffer, mpCarriedStart, muiCarriedBytes);
        unsigned long held = muiCarriedBytes;
        unsigned long taken = 0;
        if (muiMissingBytes == kIncompleteLength)
        {
            // With two bytes held, two more complete the length word; with four held, none is
            // taken and the word is read as it stands.
            const unsigned long lengthPart = held < 4 ? 4 - held : 0;
            if (lengthPart > size)
            {
                // The file ends inside a length word: keep carrying, the end of the file finds it cut.
                std::memcpy(mpBuffer + held, data, size);
                muiCarriedBytes = held + size;
                mpCarriedStart = mpBuffer;
                muiHeld = 0;
                return result;
            }
            std::memcpy(mpBuffer + held, data, lengthPart);
            held += lengthPart;
            taken += lengthPart;
            const uint32_t length = ReadLength(mpBuffer);
            // Checked before the block's bytes are copied, since only a block that passes fits
            // mpBuffer.
            if (!IsBlockLength(length, muiPieceSize))
            {
                mbFailed = true;
                return result;
            }
            muiMissingBytes = length + 4u - held;
        }
        if (muiMissingBytes > size - taken)
        {
            // A block longer than what is left of the file: cut short.
            const unsigned long part = size - taken;
            std::memcpy(mpBuffer + held, data + taken, part);
            muiCarriedBytes = held + part;
            muiMissingBytes -= part;
            mpCarriedStart = mpBuffer;
            // With nothing held and mbDataReady still false, the partial block is not decoded
            // until a later hand-over completes it.
            muiHeld = 0;
            return result;
        }
        std::memcpy(mpBuffer + held, data + taken, muiMissingBytes);
        taken += muiMissingBytes;
        held += muiMissingBytes;
        mbBlockCarried = false;
        muiCarriedBytes = 0;
        muiMissingBytes = 0;
        // The decode at the top cleared the flag; the joined block needs it set, and must be
        // inflated before the copy below overwrites it.
        mbDataReady = true;
        result += my_uncompress(mpBuffer, held);
        if (mbFailed)
        {
            return result;
        }
        data += taken;
        size -= taken;
    }
    std::memcpy(mpBuffer, data, size);
    muiHeld = size;
    mbDataReady = true;
    return result;
}
}  // namespace database
