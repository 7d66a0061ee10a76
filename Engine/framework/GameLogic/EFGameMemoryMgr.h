// Game buffers: zero-filled blocks that logic modules share by a 32-bit id, with a use count. A block is
// {id, size, use count, address of the data} followed by the data.
#pragma once

#include <cstdint>

#include "Libraries/Base/Collections/DTMap.h"

struct EFGameBuffer
{
    struct Header
    {
        uint32_t muiId;
        uint32_t muiSize;
        uint32_t muiRefCount;
        void* mpData;  // just past the header
    };
    static_assert(sizeof(Header) == 16, "a game buffer's header is four words");
    Header* mpBlock;
};

class EFGameMemoryMgr
{
public:
    EFGameMemoryMgr();
    ~EFGameMemoryMgr();
    EFGameMemoryMgr(const EFGameMemoryMgr&) = delete;
    EFGameMemoryMgr& operator=(const EFGameMemoryMgr&) = delete;

    // The data of the buffer of that id (whatever its size), or of a new zero-filled one of size bytes;
    // its use count goes up by 1.
    void* GetGameBuffer(unsigned long id, unsigned long size);
    EFGameBuffer* GetGameBufferObject(unsigned long id) const;
    // A use count above 0 goes down by 1; at 0 the buffer is freed. An unknown id does nothing.
    void FreeGameBuffer(unsigned long id);
    // Frees every buffer.
    void Terminate();

    uint32_t GetBufferCount() const { return moBuffers.GetCount(); }

private:
    DTMap<unsigned long, EFGameBuffer*> moBuffers;
};
