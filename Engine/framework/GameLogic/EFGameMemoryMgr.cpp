/*
 * Hands out zero-filled memory blocks shared by id: the first request for an id allocates one,
 * later requests raise its use count, and a free that finds the count at 0 releases it. The map
 * owns each block together with its small wrapper, so both go at the same time.
 */
#include "Engine/framework/GameLogic/EFGameMemoryMgr.h"

#include <cstring>

#include "Libraries/Base/Memory/MMMemory.h"

EFGameMemoryMgr::EFGameMemoryMgr() : moBuffers(37) {}

EFGameMemoryMgr::~EFGameMemoryMgr()
{
    Terminate();
}

void* EFGameMemoryMgr::GetGameBuffer(unsigned long id, unsigned long size)
{
    if (EFGameBuffer* const* found = moBuffers.Find(id))
    {
        ++(*found)->mpBlock->muiRefCount;
        return (*found)->mpBlock->mpData;
    }
    // Header and data are one allocation, so a single MMFree of the block releases both.
    EFGameBuffer::Header* block = static_cast<EFGameBuffer::Header*>(MMMalloc(size + sizeof(EFGameBuffer::Header)));
    std::memset(block, 0, size + sizeof(EFGameBuffer::Header));
    block->muiId = static_cast<uint32_t>(id);
    block->muiSize = static_cast<uint32_t>(size);
    block->muiRefCount = 1;
    block->mpData = block + 1;
    moBuffers.Set(id, new EFGameBuffer{block});
    return block->mpData;
}

EFGameBuffer* EFGameMemoryMgr::GetGameBufferObject(unsigned long id) const
{
    EFGameBuffer* const* found = moBuffers.Find(id);
    return found != nullptr ? *found : nullptr;
}

void EFGameMemoryMgr::FreeGameBuffer(unsigned long id)
{
    EFGameBuffer* buffer = GetGameBufferObject(id);
    if (buffer == nullptr)
    {
        return;
    }
    // After one request the first free only lowers the count from 1 to 0 and keeps the contents;
    // the second releases the block.
    if (buffer->mpBlock->muiRefCount > 0)
    {
        --buffer->mpBlock->muiRefCount;
        return;
    }
    MMFree(buffer->mpBlock);
    delete buffer;
    moBuffers.Remove(id);
}

void EFGameMemoryMgr::Terminate()
{
    for (auto& node : moBuffers)
    {
        MMFree(node.mValue->mpBlock);
        delete node.mValue;
    }
    moBuffers.Clear();
}
