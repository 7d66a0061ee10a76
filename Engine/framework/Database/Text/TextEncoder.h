// Text encoders: code points written into a caller's buffer in ASCII, UTF-8 or UCS-2. Every encoder
// counts the bytes the whole text needs whether or not they fit, so a first call with capacity 0 sizes
// the buffer. Code points are 16 bits wide everywhere in the text system.
#pragma once

#include <cstdint>

namespace database
{
class TextEncoder
{
public:
    enum : uint32_t
    {
        kASCII = 1,
        kUTF8 = 2,
        kUCS2 = 4,
        // Flags of the UCS-2 encoder.
        kByteOrderMark = 16,
        kLittleEndian = 32,
        kBigEndian = 64,
    };

    TextEncoder(void* buffer, unsigned long capacity)
        : muCapacity(capacity), muCount(0), mpWrite(static_cast<uint8_t*>(buffer))
    {
    }
    virtual ~TextEncoder() = default;
    // One code point (the low 16 bits; -1 is a decode error).
    virtual void Write(unsigned long codePoint) = 0;
    // Raw bytes, copied only when they fit with room for the terminator.
    virtual void Write(const void* bytes, unsigned long size);
    virtual void Terminate();
    virtual uint32_t GetEncoding() const = 0;

    // Bytes the text needs so far (terminator included once written).
    uint32_t GetCount() const { return muCount; }

    // A zero-terminated string from one encoding to another (first set bit of 1, 2, 4 decides); returns
    // the bytes the converted text needs, terminator included; 0 for a source or target with none of
    // the bits. The UCS-2 target is native order without a byte-order mark.
    static uint32_t Transcode(unsigned long sourceEncoding, const void* source, unsigned long targetEncoding,
                              void* target, unsigned long capacity);
    // The first of the three encoding bits set in `encoding`, 0 when none.
    static uint32_t FirstEncoding(unsigned long encoding);

protected:
    bool Fits(uint32_t n) const { return uint64_t(muCount) + n < muCapacity; }
    void Put(const uint8_t* bytes, uint32_t n);

    uint32_t muCapacity;
    uint32_t muCount;
    uint8_t* mpWrite;
};

class TextEncoderASCII : public TextEncoder
{
public:
    TextEncoderASCII(unsigned char* buffer, unsigned long capacity) : TextEncoder(buffer, capacity) {}
    void Write(unsigned long codePoint) override;
    using TextEncoder::Write;
    uint32_t GetEncoding() const override { return kASCII; }
};

class TextEncoderUTF8 : public TextEncoder
{
public:
    TextEncoderUTF8(char* buffer, unsigned long capacity) : TextEncoder(buffer, capacity) {}
    void Write(unsigned long codePoint) override;
    using TextEncoder::Write;
    uint32_t GetEncoding() const override { return kUTF8; }

    // One code point from p, advancing it: 0 at the terminator (p stays), -1 for a byte that starts no
    // sequence. A sequence cut short by the terminator stops before it and gives -1.
    static int32_t Decode(const unsigned char*& p);
};

class TextEncoderUCS2 : public TextEncoder
{
public:
    TextEncoderUCS2(unsigned short* buffer, unsigned long capacity, unsigned long flags);
    void Write(unsigned long codePoint) override;
    void Write(const void* bytes, unsigned long size) override;
    void Terminate() override;
    uint32_t GetEncoding() const override { return kUCS2; }

private:
    void PutUnit(uint16_t unit);
    uint32_t muFlags;
};
}  // namespace database
