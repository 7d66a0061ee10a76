// What of the graphics library this platform's graphics classes name in their headers, declared without
// the library's headers: code above the hardware layer includes the graphics classes and never sees the
// platform. The library's own headers complete these declarations, and the compiler holds the two
// together in every hardware-facing source (an enumeration declared here with another type, or a record
// that another size would not fit, fails that source's build).
#pragma once

#include <cstdint>

// Records the library fills (incomplete here: the graphics classes reach them only through pointers).
struct GXColor;
struct GXTexObj;
struct GXTlutObj;
struct GXLightObj;
struct _GXRenderModeObj;
typedef _GXRenderModeObj GXRenderModeObj;
struct OSThreadQueue;

// Enumerations the graphics classes keep as members or take as arguments; the library defines them with
// the same fixed type.
enum _GXCompare : uint32_t;
typedef _GXCompare GXCompare;
enum _GXCullMode : uint32_t;
typedef _GXCullMode GXCullMode;
enum _GXPixelFmt : uint32_t;
typedef _GXPixelFmt GXPixelFmt;
enum _GXProjectionType : uint32_t;
typedef _GXProjectionType GXProjectionType;
enum _GXTexFmt : uint32_t;
typedef _GXTexFmt GXTexFmt;

// Room for a library object kept inside an engine record (a load-unit item's texture object, say): its
// size and the library's word alignment, no fields. Get views the room as the object; a hardware-facing
// source that sees the library states static_assert(Storage::Fits()) before it does.
template <class T, uint32_t kSize>
struct HGGXStorage
{
    T* Get() { return reinterpret_cast<T*>(maBytes); }
    const T* Get() const { return reinterpret_cast<const T*>(maBytes); }
    static constexpr bool Fits() { return sizeof(T) == kSize && alignof(T) <= 4; }

    alignas(4) uint8_t maBytes[kSize];
};
typedef HGGXStorage<GXTexObj, 32> HGTexObjStorage;
typedef HGGXStorage<GXTlutObj, 12> HGTlutObjStorage;
typedef HGGXStorage<GXLightObj, 64> HGLightObjStorage;
