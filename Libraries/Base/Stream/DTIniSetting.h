// Numeric settings read from a settings store, checked: a value that is not a number, or lies outside
// the range the caller gives, is reported with the key, the value and what is expected, and the
// default is used. An absent key gives the default without a word.
#pragma once

#include <cstdint>

class DTIniFile;

// A whole number, decimal (optionally negative) or hexadecimal with 0x.
int32_t DTIniInteger(const DTIniFile& store, const char* key, int32_t fallback, int32_t min, int32_t max);
// A finite decimal number.
float DTIniReal(const DTIniFile& store, const char* key, float fallback, float min, float max);

// The parsers behind them: false for anything else (an empty text, trailing characters, overflow).
bool DTParseIniInteger(const char* text, int64_t* value);
bool DTParseIniReal(const char* text, double* value);
