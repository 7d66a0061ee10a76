// Numeric limits and tolerances shared by every module of the engine.
#pragma once

#include <cfloat>
#include <cstdint>

constexpr int8_t DT_MAX_INT8 = 127;
constexpr int16_t DT_MAX_INT16 = 32767;
constexpr int32_t DT_MAX_INT32 = 0x7FFFFFFF;
constexpr uint8_t DT_MAX_UINT8 = 255;
constexpr uint16_t DT_MAX_UINT16 = 65535;
constexpr uint32_t DT_MAX_UINT32 = 0xFFFFFFFFu;
// Largest finite float; also used as an infinite time.
constexpr float DT_MAX_FLOAT = FLT_MAX;
// Smallest positive normal float.
constexpr float DT_MIN_FLOAT = FLT_MIN;
// 2^-23.
constexpr float DT_EPSILON_FLOAT = FLT_EPSILON;

// Tolerance of the unit-length and zero tests of the base library.
constexpr float gfDTEpsilon = 1.5e-06f;
