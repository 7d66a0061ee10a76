// Debug print: formats like printf and writes the text to the operating system's debug report.
#pragma once

#include <cstdarg>
#include <cstddef>

// Always returns 0.
int DTPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int DTVPrintf(const char* format, va_list args);

// Outside text (a file's bytes, an argument) made fit for a report: every byte that is not printable
// ASCII is written as \xNN, so that binary input never reaches the terminal raw, and a text longer than
// the buffer is cut and ends in "...". Reads length bytes (a zero byte among them shown as \x00), or
// without a length up to the first zero byte. It lives for the call it is made for:
//     DTPrintf("bad key %s\n", DTPrintable(key).c_str());
class DTPrintable
{
public:
    explicit DTPrintable(const char* text, size_t length = static_cast<size_t>(-1));
    // A zero-padded field of `size` bytes (an item's name): its text up to the first zero byte.
    static DTPrintable Field(const char* field, size_t size);
    const char* c_str() const { return mText; }

private:
    char mText[256];
};
