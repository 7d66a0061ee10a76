/*
 * Holds the play parameters, the table of buffer sizes and the ownership of the buffer memory for
 * a cut-scene stream, leaving reading and pacing to the derived class. Init records the parameters
 * and may adopt the caller's block; AllocateTOCMemory then makes the table, which must exist
 * before CopyTOCDataFromMemory can fill it. AllocateMemory turns to the derived class only when
 * the block is not the caller's, and CleanUp returns everything to idle for the next Init.
 */
#include "Engine/Libraries/H/CutScene/HSCutSceneStreamer.h"

#include <cstring>
#include <new>

#include "Libraries/Base/Memory/MMMemory.h"

HSCutSceneStreamer goHSStreamer;

HSCutSceneStreamerInterface::HSCutSceneStreamerInterface()
    : mpReservedAudioMemory(nullptr),
      muiAudioTrackIndex(0),
      muiNextTableIndex(0),
      muiAudioTrackCount(0),
      mpBufferMemory(nullptr),
      mbMemoryGivenByCaller(false),
      muiMemorySize(0),
      muiStatus(STATUS_IDLE),
      muiBufferSize(0),
      muiAudioBytesPerBuffer(0),
      muiTableCount(0),
      mpTable(nullptr),
      mbInitialised(false)
{
}

HSCutSceneStreamerInterface::~HSCutSceneStreamerInterface()
{
    // Only the table is freed here: the derived part is already gone, so its SpecificFreeMemory
    // can no longer be reached.
    delete[] mpTable;
}

void HSCutSceneStreamerInterface::Init(unsigned long bufferSize, unsigned long, unsigned long audioBytesPerBuffer,
                                       unsigned long trackCount, signed char* memory, unsigned long memorySize,
                                       HALibrary::HAMemorySlot*)
{
    muiBufferSize = static_cast<uint32_t>(bufferSize);
    muiAudioBytesPerBuffer = static_cast<uint32_t>(audioBytesPerBuffer);
    muiAudioTrackCount = static_cast<uint32_t>(trackCount);
    mbInitialised = true;
    if (mpBufferMemory == nullptr && memory != nullptr)
    {
        mpBufferMemory = reinterpret_cast<uint8_t*>(memory);
        muiMemorySize = static_cast<uint32_t>(memorySize);
        mbMemoryGivenByCaller = true;
    }
    else
    {
        mbMemoryGivenByCaller = false;
    }
}

void HSCutSceneStreamerInterface::CleanUp()
{
    delete[] mpTable;
    mpTable = nullptr;
    muiTableCount = 0;
    // Tested before the flag and pointer are reset below, since they tell whose block it is.
    if (!mbMemoryGivenByCaller && mpBufferMemory != nullptr)
    {
        SpecificFreeMemory();
    }
    mpBufferMemory = nullptr;
    muiMemorySize = 0;
    mbMemoryGivenByCaller = false;
    mbInitialised = false;
    muiNextTableIndex = 0;
    muiStatus = STATUS_IDLE;
}

long HSCutSceneStreamerInterface::AllocateTOCMemory(unsigned long bytes)
{
    // The old table goes first, so a failed allocation leaves no table and not outdated sizes.
    delete[] mpTable;
    mpTable = nullptr;
    muiTableCount = 0;
    // Rounds down: 10 bytes make 2 entries. Fewer than 4 bytes make no table and still count as
    // success.
    const unsigned long count = bytes / 4;
    if (count == 0)
    {
        return 0;
    }
    // The entries start at 0, which reads as the end of the data until real sizes are copied in.
    mpTable = new (std::nothrow) uint32_t[count]();
    if (mpTable == nullptr)
    {
        return kNoTableMemory;
    }
    muiTableCount = static_cast<uint32_t>(count);
    return 0;
}

void HSCutSceneStreamerInterface::CopyTOCDataFromMemory(const void* source)
{
    if (source != nullptr && mpTable != nullptr)
    {
        // The length comes from the table, so the source must hold at least that many bytes.
        std::memcpy(mpTable, source, static_cast<size_t>(muiTableCount) * 4);
    }
}

unsigned long HSCutSceneStreamerInterface::GetCDSizeOfBufferFromTOC(unsigned long index) const
{
    // The 0 given past the end is the same value that ends the data, so a reader stops in both
    // cases.
    return mpTable != nullptr && index < muiTableCount ? mpTable[index] : 0;
}

bool HSCutSceneStreamerInterface::AllocateMemory()
{
    return mbMemoryGivenByCaller || SpecificAllocateMemory();
}

HSCutSceneStreamer::~HSCutSceneStreamer() = default;
