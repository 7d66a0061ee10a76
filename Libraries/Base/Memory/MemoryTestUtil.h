// Fixtures shared by the allocator's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Libraries/Base/Memory/MMMemory.h"
#include "Libraries/Base/Memory/MMSettings.h"
#include "Libraries/Base/Memory/MicroMemoryManager.h"
#include "Platform/OS/OS.h"
#include "Testing/TempFolder.h"

namespace memtest
{
// A private heap over host memory that starts pastBoundary bytes (a multiple of 32) past a multiple of
// the largest page size, so that a test's layout is the same in every run.
struct HeapBuffer
{
    static constexpr uint32_t kBoundary = 32768;
    explicit HeapBuffer(uint32_t size, uint32_t pastBoundary = 0);
    ~HeapBuffer();
    uint8_t* Base() const { return mMemory; }
    memory::Heap heap;
    uint8_t* mAllocation;
    uint8_t* mMemory;
    uint32_t mSize;
};

struct ChunkInfo
{
    uintptr_t address;
    uint32_t size;
    bool inUse;
    bool operator==(const ChunkInfo& o) const
    {
        return address == o.address && size == o.size && inUse == o.inUse;
    }
};
std::vector<ChunkInfo> Walk(const memory::Heap& heap);

// Makes a heap current (and restores the current and the micro-managed heap, and the setting
// overrides, at the end), so that a test can configure a small-block manager of its own.
struct ScopedCurrentHeap
{
    explicit ScopedCurrentHeap(memory::Heap* heap);
    ~ScopedCurrentHeap();
    memory::Heap* mpSavedCurrent;
    memory::Heap* mpSavedMicro;
};

// A private main heap made current, with a small-block manager set up from the given settings.
struct MicroFixture
{
    explicit MicroFixture(int32_t pageSize = 8192, int32_t dynIncr = 1, int32_t staticSize = 0,
                          uint32_t heapSize = 4 * 1024 * 1024, uint32_t pastBoundary = 0)
        : buffer(heapSize, pastBoundary), current(&buffer.heap)
    {
        memory::SetIntSettingOverride("MicroManagedPageSize", pageSize);
        memory::SetIntSettingOverride("MicroManagedDynIncr", dynIncr);
        memory::SetIntSettingOverride("MicroManagedSize", staticSize);
        MMSetupMicroMemoryManager();
    }
    memory::MicroMemoryManager* Manager() { return buffer.heap.GetMicroMemoryManager(); }
    // Class size serving p, 0 when p came from the heap.
    unsigned long ClassOf(void* p) { return Manager() != nullptr ? Manager()->GetSizeOf(p) : 0; }
    HeapBuffer buffer;
    ScopedCurrentHeap current;
};

std::string ReadFile(const std::string& path);

// A temporary folder that receives the allocator's report files while the scope lives.
struct ReportFolderScope
{
    ReportFolderScope() { memory::SetReportFolder((dir.Path() + "/").c_str()); }
    ~ReportFolderScope() { memory::SetReportFolder(""); }
    std::string File(const char* name) const { return dir.File(name); }
    testutil::TempFolder dir{"memtest"};
};

// For a death test whose child stops with a report file: the child's fatal-stop message goes to stderr
// followed by that file, so that the parent checks the report in the child's output instead of
// reading a file the child wrote. Other debug output goes to stderr as usual.
struct ReportOnStderrAtStop
{
    explicit ReportOnStderrAtStop(const std::string& reportFile);
    ~ReportOnStderrAtStop();
};

// Collects the debug output while it lives.
struct ReportCapture
{
    ReportCapture();
    ~ReportCapture();
    std::string text;
};
}  // namespace memtest
