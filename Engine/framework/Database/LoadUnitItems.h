// The load-in-place operations the streamer and the queries run on a load-unit image: checking, relocation
// of its tables, construction and destruction of its items through the type registry, and lookups.
#pragma once

#include <cstdint>

namespace database
{
class MemorySlotRelocationContext;

namespace items
{
// Null when an image of size bytes, as read, can be relocated and queried in place; else the reason.
const char* CheckImage(const uint8_t* image, uint32_t size);
// Null when every item of a type with a factory, in an image of size bytes as read, lies wholly inside the
// image (its class's size from the item's offset) and passes its class's own check; else the reason. Run
// after CheckImage.
const char* CheckItemExtents(const uint8_t* image, uint32_t size);
// Relocates image in place with ctx's base; the general image takes its partners' entries. False, with
// the image unchanged, when a copy has no partner table or a shorter one.
bool RelocateImage(uint8_t* image, MemorySlotRelocationContext& ctx, const uint8_t* language,
                   const uint8_t* logic);
// The registry has an item factory for the type.
bool HasItemFactory(uint32_t type);
// Constructs / destroys the items of data entries [first, end) of one table of a relocated image.
void CreateItemBatch(uint32_t type, uint8_t* first, uint8_t* end, MemorySlotRelocationContext& ctx);
void DestroyItemBatch(uint32_t type, uint8_t* first, uint8_t* end);

// Data entries of a type's table in a relocated image (null/0 when empty).
uint8_t* TableEntries(const uint8_t* image, uint32_t type);
uint32_t TableCount(const uint8_t* image, uint32_t type);

// Lookups in one relocated image.
void* QueryByUid(const uint8_t* image, uint32_t uid);
void* QueryByHash(const uint8_t* image, uint32_t hash);
uint32_t GetUidFromHash(const uint8_t* image, uint32_t hash);
bool ValidateUid(const uint8_t* image, uint32_t uid);
void ClearDataItem(uint8_t* image, uint32_t uid);
}  // namespace items
}  // namespace database
