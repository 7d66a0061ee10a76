// Fixed layout of a load-unit image as the database reads it before and around relocation: the 64-byte
// header and the table directory of 110 entries {count, table offset}. Numbers are in host byte order.
#pragma once

#include <cstdint>
#include <cstring>

namespace database
{
namespace image
{
const uint32_t kFormatWord = 0x03041414u;
const uint32_t kHeaderSize = 64;
const uint32_t kFlagsOffset = 8;
const uint32_t kIndexOffset = 12;
const uint32_t kParentIndexOffset = 14;
const uint32_t kNameOffset = 16;
const uint32_t kNameSize = 12;
const uint32_t kDirectoryOffset = 64;
const uint32_t kTypeCount = 110;
const uint32_t kDirectoryEnd = kDirectoryOffset + kTypeCount * 8;  // 944
const uint32_t kDataEntrySize = 8;
const uint32_t kHashEntrySize = 8;

const uint32_t kFlagRelocated = 0x1u;
const uint32_t kFlagUnloading = 0x2u;

const uint16_t kIndexBuiltIn = 0x07FE;
const uint16_t kIndexNone = 0x07FF;
const uint16_t kIndexReading = 0xFFFE;
const uint16_t kNoParent = 0xFFFF;

inline uint32_t ReadU32(const void* image, uint32_t offset)
{
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(image) + offset, sizeof(v));
    return v;
}
inline void WriteU32(void* image, uint32_t offset, uint32_t v)
{
    std::memcpy(static_cast<uint8_t*>(image) + offset, &v, sizeof(v));
}
inline uint16_t ReadU16(const void* image, uint32_t offset)
{
    uint16_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(image) + offset, sizeof(v));
    return v;
}
inline void WriteU16(void* image, uint32_t offset, uint16_t v)
{
    std::memcpy(static_cast<uint8_t*>(image) + offset, &v, sizeof(v));
}

inline uint32_t GetFlags(const void* image)
{
    return ReadU32(image, kFlagsOffset);
}
inline void SetFlags(void* image, uint32_t flags)
{
    WriteU32(image, kFlagsOffset, flags);
}
inline uint16_t GetIndex(const void* image)
{
    return ReadU16(image, kIndexOffset);
}
inline uint16_t GetParentIndex(const void* image)
{
    return ReadU16(image, kParentIndexOffset);
}
inline uint32_t GetTableCount(const void* image, uint32_t type)
{
    return ReadU32(image, kDirectoryOffset + type * 8);
}
inline uint32_t GetTableWord(const void* image, uint32_t type)
{
    return ReadU32(image, kDirectoryOffset + type * 8 + 4);
}

// Unique ids: type in bits 24-31, run-time flag bit 23, load-unit index bits 12-22, item index bits 0-11.
inline uint32_t UidType(uint32_t uid)
{
    return uid >> 24;
}
inline uint16_t UidLoadUnitIndex(uint32_t uid)
{
    return static_cast<uint16_t>((uid >> 12) & 0x7FF);
}
inline uint32_t UidItemIndex(uint32_t uid)
{
    return uid & 0xFFF;
}
inline uint32_t MakeUid(uint32_t type, uint32_t luIndex, uint32_t item)
{
    return (type << 24) | ((luIndex & 0x7FF) << 12) | (item & 0xFFF);
}
}  // namespace image
}  // namespace database
