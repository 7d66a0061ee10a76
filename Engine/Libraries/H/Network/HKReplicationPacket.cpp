/*
 * Builds, checks and unpacks replication packets in plain byte buffers, keeping no state between
 * calls. A received packet goes through CheckPacket first, because ReadProgressId and
 * ReadDataPacket test no lengths. Data packets carry no pair sizes, so writer, checker and reader
 * walk the PairTable in the same id order, advancing by one id byte plus the record's size.
 */
#include "Engine/Libraries/H/Network/HKReplicationPacket.h"

#include <cstring>

namespace hkreplication
{
// Pairs of 1, 13 and 0 bytes need 14 + 3 + 2 = 19 bytes and get 68, exactly what a nickname packet
// takes (5 + 63).
int BufferSize(const PairTable& pairs)
{
    const int needed = pairs.totalSize + pairs.pairCount + 2;
    return needed > kMinimumPacketSize ? needed : kMinimumPacketSize;
}

namespace
{
// Walks the entries of a data packet: each registered id in ascending order, then its size bytes.
PacketCheck CheckDataEntries(const uint8_t* packet, int size, const PairTable& pairs)
{
    int at = 2;
    for (int id = 0; id <= pairs.highestId && id < kPairCount; ++id)
    {
        const PairRecord& record = pairs.records[id];
        if (record.thing == nullptr)
        {
            continue;
        }
        if (at >= size)
        {
            return kPacketTruncated;
        }
        if (packet[at] != id)
        {
            return kPacketForged;
        }
        // At this point at < size, so size - at - 1 is not negative; adding record.size to at
        // instead could overflow.
        if (record.size < 0 || record.size > size - at - 1)
        {
            return kPacketTruncated;
        }
        at += 1 + record.size;
    }
    // Bytes after the last entry are not examined, so a packet padded to 68 bytes passes.
    return kPacketOk;
}
}  // namespace

PacketCheck CheckPacket(const uint8_t* packet, int size, int bufferSize, const PairTable& pairs)
{
    if (packet == nullptr || size < 1)
    {
        return kPacketTruncated;
    }
    if (size > bufferSize)
    {
        return kPacketOversized;
    }
    switch (packet[0])
    {
    case kPacketSearch:
        return kPacketOk;
    case kPacketAnswer:
    case kPacketConnect:
        return size < kNicknameOffset + kNicknameSize ? kPacketTruncated : kPacketOk;
    case kPacketData:
        return size < 2 ? kPacketTruncated : CheckDataEntries(packet, size, pairs);
    default:
        return kPacketForged;
    }
}

uint32_t ReadProgressId(const uint8_t* packet)
{
    return (uint32_t(packet[1]) << 24) | (uint32_t(packet[2]) << 16) | (uint32_t(packet[3]) << 8) |
           uint32_t(packet[4]);
}

void WriteProgressId(uint8_t* packet, uint32_t progressId)
{
    packet[1] = uint8_t(progressId >> 24);
    packet[2] = uint8_t(progressId >> 16);
    packet[3] = uint8_t(progressId >> 8);
    packet[4] = uint8_t(progressId);
}

void WriteDataPacket(uint8_t* packet, uint8_t sequence, const PairTable& pairs)
{
    packet[0] = kPacketData;
    packet[1] = sequence;
    int at = 2;
    for (int id = 0; id <= pairs.highestId && id < kPairCount; ++id)
    {
        const PairRecord& record = pairs.records[id];
        if (record.thing == nullptr)
        {
            continue;
        }
        packet[at] = uint8_t(id);
        std::memcpy(packet + at + 1, record.thing, static_cast<size_t>(record.size));
        at += 1 + record.size;
    }
}

void ReadDataPacket(const uint8_t* packet, const PairTable& pairs)
{
    int at = 2;
    for (int id = 0; id <= pairs.highestId && id < kPairCount; ++id)
    {
        const PairRecord& record = pairs.records[id];
        if (record.thing == nullptr)
        {
            continue;
        }
        if (record.ghost != nullptr)
        {
            std::memcpy(record.ghost, packet + at + 1, static_cast<size_t>(record.size));
        }
        // A pair without a ghost still advances the position, or later entries would be read from
        // the wrong offset.
        at += 1 + record.size;
    }
}

uint32_t HostId(const char* sender)
{
    uint32_t h = 0;
    for (int i = 0; i < 6; ++i)
    {
        // The int8_t cast gives the same id whether char is signed or not: byte 0xFF adds
        // 0xFFFFFFFF, which is -1 modulo 2^32.
        h = h * 32u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(sender[i])));
    }
    return h * 32u;
}
}  // namespace hkreplication
