// Decoder of the compressed form of a load-unit image: a sequence of blocks {32-bit length L, L bytes of one
// complete zlib stream}, each at most one piece (length word included). The streamer hands it the file
// piece by piece; blocks cut by the end of a piece are carried over to the next one.
#pragma once

#include <cstdint>

namespace database
{
class UncompressStreamer
{
public:
    // output/room: where the image goes and how many bytes it may take. unused is kept for its callers.
    UncompressStreamer(char* output, unsigned long room, unsigned long unused, unsigned long pieceSize);
    ~UncompressStreamer();

    UncompressStreamer(const UncompressStreamer&) = delete;
    UncompressStreamer& operator=(const UncompressStreamer&) = delete;

    // Hands over the next piece of the file (decoding first what is still held); bytes decompressed.
    unsigned long CopyReadDataInCompressedBuffer(char* data, unsigned long size);
    // Decodes the complete blocks of the piece held; bytes decompressed.
    unsigned long Uncompress();
    // Block decoder: decodes the complete blocks of data, records a cut block; bytes decompressed.
    unsigned long my_uncompress(char* data, unsigned long size);

    // A block was damaged, longer than a piece, or larger than the room left: the image is not usable.
    bool HasFailed() const { return mbFailed; }
    // A block is still incomplete (at the end of the file: the file was cut short).
    bool IsBlockCarried() const { return mbBlockCarried; }
    unsigned long GetRoomLeft() const { return muiRoom; }

private:
    bool DecodeBlock(const uint8_t* block, uint32_t length, unsigned long* produced);

    char* mpBuffer;
    unsigned long muiPieceSize;
    unsigned long muiHeld;
    char* mpOutput;
    unsigned long muiRoom;
    [[maybe_unused]] unsigned long muiUnused;
    bool mbDataReady;
    bool mbBlockCarried;
    unsigned long muiCarriedBytes;
    unsigned long muiMissingBytes;
    char* mpCarriedStart;
    int miLastZResult;
    bool mbFailed;
};
}  // namespace database
