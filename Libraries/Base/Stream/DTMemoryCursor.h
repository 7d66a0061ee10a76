// DTMemoryCursor: a read cursor over a block of memory.
//
// Each read returns the next value of the asked size in the image's byte order (the host's own, see
// the streamed data formats) and advances by that size, without realignment. The cursor knows the
// block's end: a read past it is a broken stream and stops the program.
#pragma once

#include <cstdint>
#include <cstring>

#include "Libraries/Base/Debug/DTAssert.h"

class DTMemoryCursor
{
public:
    DTMemoryCursor(const void* data, uint32_t size)
        : mpStart(static_cast<const uint8_t*>(data)),
          mpCurrent(static_cast<const uint8_t*>(data)),
          muSize(size)
    {
    }

    template <class T>
    T Read()
    {
        T value;
        ReadBytes(&value, sizeof(T));
        return value;
    }
    uint8_t ReadU8() { return Read<uint8_t>(); }
    uint16_t ReadU16() { return Read<uint16_t>(); }
    uint32_t ReadU32() { return Read<uint32_t>(); }
    int8_t ReadS8() { return Read<int8_t>(); }
    int16_t ReadS16() { return Read<int16_t>(); }
    int32_t ReadS32() { return Read<int32_t>(); }
    float ReadF32() { return Read<float>(); }

    // Copies the next size bytes to out and advances past them.
    void ReadBytes(void* out, uint32_t size)
    {
        Require(size);
        std::memcpy(out, mpCurrent, size);
        mpCurrent += size;
    }
    // Advances by size bytes without reading them.
    void Skip(uint32_t size)
    {
        Require(size);
        mpCurrent += size;
    }

    // Address of the next byte to read.
    const void* GetCurrent() const { return mpCurrent; }
    uint32_t GetPosition() const { return static_cast<uint32_t>(mpCurrent - mpStart); }
    uint32_t GetRemaining() const { return muSize - GetPosition(); }
    uint32_t GetSize() const { return muSize; }
    // Moves the cursor to a byte offset from the start of the block (at most its size).
    void SetPosition(uint32_t position)
    {
        DTASSERT_MSG(position <= muSize, "DTMemoryCursor position %u beyond the block (%u bytes)", position,
                     muSize);
        mpCurrent = mpStart + position;
    }

private:
    void Require(uint32_t size) const
    {
        DTASSERT_MSG(size <= GetRemaining(),
                     "DTMemoryCursor read of %u bytes at %u overruns the block (%u bytes)", size,
                     GetPosition(), muSize);
    }

    const uint8_t* mpStart;
    const uint8_t* mpCurrent;
    uint32_t muSize;
};
