// Embedded file (load-unit items of UIDTYPE_EMBEDDED_FILE): an opaque block of bytes a load unit carries for
// logic to read: its size at byte 48, the bytes from byte 64. Built in place without touching a field; a
// record whose bytes would reach past its image is refused before the load builds anything.
#pragma once

#include <cstdint>

#include "Engine/framework/Database/LoadInPlaceBase.h"

namespace database
{
class EmbeddedFile : public LoadInPlaceBase
{
public:
    static constexpr uint32_t kDataAt = 64;

    explicit EmbeddedFile(const lip::RelocationContext& ctx) : LoadInPlaceBase(ctx) {}
    static const char* CheckLipItem(const uint8_t* item, unsigned long available);

    uint32_t GetSize() const { return muiSize; }
    const uint8_t* GetData() const { return reinterpret_cast<const uint8_t*>(this) + kDataAt; }

    uint32_t muiSize;            // 48
    uint8_t maUnread[12];        // 52
};
static_assert(sizeof(EmbeddedFile) == EmbeddedFile::kDataAt, "an embedded file's bytes follow its 64-byte head");
LIP_STATIC_ASSERT_OFFSET(EmbeddedFile, muiSize, 48)
}  // namespace database
