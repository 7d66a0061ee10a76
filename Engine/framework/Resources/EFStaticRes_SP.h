// Where one of the engine's built-in load-unit images lies in the executable.
#pragma once

#include <cstdint>

class EFStaticRes_SP
{
public:
    static constexpr unsigned long kNeutralId = 201;  // the general image, section ".StaticResLuNeutral"
    static constexpr unsigned long kLocaleId = 202;   // its language image, section ".StaticResLuLocale"

    // For 201 or 202: the address becomes the image section's start rounded up to 32 and the size the
    // section's end minus that address. Any other id, or a binary linked without the built-in images
    // (engine_static_resources), gives false.
    bool Init(unsigned long id);

    uint32_t GetSize() const { return mSize; }
    const void* GetAddress() const { return mAddress; }

private:
    uint32_t mSize = 0;
    const void* mAddress = nullptr;
};
