// Test helpers (tests only): the logic modules the build makes for the tests, and a capture of the debug
// output.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Platform/OS/OS.h"

namespace logictest
{
// Bytes of a module file the build wrote into its logic_modules folder ("TestLogic.rel").
inline std::vector<uint8_t> ReadModuleFile(const std::string& file)
{
    std::ifstream in(std::string(ENGINE_BUILD_DIR) + "/logic_modules/" + file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(bytes.empty()) << "the build made no " << file;
    return bytes;
}

inline uint32_t Padded(size_t size)
{
    return static_cast<uint32_t>((size + 31) & ~size_t(31));
}

// A module as the engine lays it out: its bytes at a 32-byte boundary, zero up to the padded size, then
// room for its uninitialised data.
class ModuleMemory
{
public:
    ModuleMemory(const std::vector<uint8_t>& bytes, uint32_t bss)
        : mStorage(Padded(bytes.size()) + bss + 64, 0), mSize(bytes.size())
    {
        const uintptr_t at = reinterpret_cast<uintptr_t>(mStorage.data());
        mpModule = mStorage.data() + ((32 - (at & 31)) & 31);
        std::memcpy(mpModule, bytes.data(), bytes.size());
    }
    uint8_t* Get() { return mpModule; }
    uint8_t* Bss() { return mpModule + Padded(mSize); }
    size_t GetSize() const { return mSize; }

private:
    std::vector<uint8_t> mStorage;
    size_t mSize;
    uint8_t* mpModule;
};

// Collects the debug output while it lives.
class ReportCapture
{
public:
    ReportCapture()
    {
        Text().clear();
        platform::os::SetReportSink([](const char* text) { Text() += text; });
    }
    ~ReportCapture() { platform::os::SetReportSink(nullptr); }
    static std::string& Text()
    {
        static std::string sText;
        return sText;
    }
    bool Says(const std::string& part) const { return Text().find(part) != std::string::npos; }
};
}  // namespace logictest
