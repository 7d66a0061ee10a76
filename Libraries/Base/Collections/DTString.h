// DTString: an owning, zero-terminated character string, and the case helpers for plain C strings.
#pragma once

#include <cstdint>

class DTString
{
public:
    // The shared empty string handed out in place of a null buffer.
    static const char __nullstr[1];

    constexpr DTString() : mpString(nullptr), muLength(0) {}
    // Copies at most maxLength characters of s (a null s gives an empty string). An empty result
    // allocates nothing.
    explicit DTString(const char* s, uint32_t maxLength = 0xFFFFFFFFu);
    DTString(const DTString& other);
    ~DTString();

    // A text no longer than the current one is copied into the existing buffer; a longer one gets a
    // new buffer; an empty (or null) one releases the buffer. The source may lie inside this string's
    // own buffer.
    DTString& operator=(const DTString& other);
    DTString& operator=(const char* s);

    // The text; never null (the shared empty string when this string is empty).
    const char* GetString() const { return mpString ? mpString : __nullstr; }
    uint32_t GetLength() const { return muLength; }
    bool IsEmpty() const { return muLength == 0; }

    // Every backslash not immediately followed by another backslash becomes a slash, scanning left
    // to right over the current text.
    void ConvertSlash();
    // Removes count characters from position when 0 < count and the range lies inside the text;
    // otherwise nothing happens. The buffer keeps its size.
    void Remove(uint32_t position, uint32_t count);
    // Upper-cases the bytes below 0x80 in place; other bytes stay.
    void ToUpper();

private:
    void Assign(const char* s, uint32_t length);
    void Release();

    char* mpString;     // owned, muLength + 1 bytes; null when empty
    uint32_t muLength;  // characters, without the terminator
};

static_assert(sizeof(DTString) == 8, "DTString is the buffer pointer and the length");

// True when the texts differ; a null on either side counts as the empty string.
bool operator!=(const DTString& a, const char* b);

// Case-insensitive comparison → -1, 0 or 1. Bytes below 0x80 are lower-cased; the comparison is
// of signed characters, so bytes 0x80 and above sort below every ASCII character. A null pointer
// counts as the empty string.
int DTstricmp(const char* a, const char* b);
// Upper-cases s in place (bytes below 0x80 only).
void DTStrToUpper(char* s);
// Writes the lower-cased copy of src, with its terminator, to dst (bytes below 0x80 only).
void DTStrToLower(char* dst, const char* src);
