// Debug print: formats like printf and writes the text to the operating system's debug report.
#pragma once

#include <cstdarg>

// Always returns 0.
int DTPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int DTVPrintf(const char* format, va_list args);
