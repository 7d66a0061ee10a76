// The packets of the replication layer: their layout, how they are built, and the checks a received packet
// passes before any of its bytes is used. Every packet travels in a buffer of the layer's buffer size:
//   byte 0 type; search (0) nothing more; answer (1) and connect (2): bytes 1-4 the progress id
//   (big-endian), bytes 5-67 the sender's nickname; data (3): byte 1 the sequence number, then for each
//   registered pair in ascending id order its id byte and its size bytes.
#pragma once

#include <cstdint>

namespace hkreplication
{
enum PacketType : uint8_t
{
    kPacketSearch = 0,
    kPacketAnswer = 1,
    kPacketConnect = 2,
    kPacketData = 3,
};

const int kPairCount = 256;
const int kMinimumPacketSize = 68;
const int kNicknameOffset = 5;
const int kNicknameSize = 63;
const int kSenderSize = 64;

// One registered pair; a null thing marks a free record.
struct PairRecord
{
    int32_t size;
    void* thing;
    void* ghost;
};

// The registered pairs, as both the sender and the receiver of a data packet see them.
struct PairTable
{
    const PairRecord* records;  // kPairCount records
    int highestId;              // -1 when none
    int pairCount;
    int totalSize;
};

enum PacketCheck
{
    kPacketOk = 0,
    kPacketTruncated,  // shorter than its type needs
    kPacketOversized,  // longer than the buffer size
    kPacketForged,     // an unknown type, or entries that do not match the registered pairs
};

// The buffer size of a pair table: room for every entry and the two header bytes, never under 68.
int BufferSize(const PairTable& pairs);

// Checks a received packet of size bytes against the buffer size and, for a data packet, the own pairs.
PacketCheck CheckPacket(const uint8_t* packet, int size, int bufferSize, const PairTable& pairs);

uint32_t ReadProgressId(const uint8_t* packet);
void WriteProgressId(uint8_t* packet, uint32_t progressId);

// Writes the data packet of a sequence number into a buffer of BufferSize(pairs) bytes.
void WriteDataPacket(uint8_t* packet, uint8_t sequence, const PairTable& pairs);
// Copies the entries of a checked data packet into the ghosts.
void ReadDataPacket(const uint8_t* packet, const PairTable& pairs);

// The host id of a sender text: its first six bytes, each a signed byte, folded by 32 in wrapping
// arithmetic and shifted once more. Reads exactly six bytes.
uint32_t HostId(const char* sender);
}  // namespace hkreplication
