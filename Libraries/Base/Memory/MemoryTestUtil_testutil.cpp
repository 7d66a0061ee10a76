/*
 * Gives tests a heap whose layout repeats from run to run, a list of its chunks, and debug output
 * they can read back. A test builds the heap, makes it current and configures it; the scope's end
 * puts back the saved heap pointers, so nested scopes have to end in reverse order. The two output
 * scopes share one report sink and file-level state, so one of them at a time may live.
 */
#include "Libraries/Base/Memory/MemoryTestUtil.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace memtest
{
HeapBuffer::HeapBuffer(uint32_t size, uint32_t pastBoundary) : mSize(size)
{
    // aligned_alloc wants a size that is a multiple of the alignment, so the sum is rounded up: 32
    // bytes past the boundary plus 32768 gives 65536.
    const size_t bytes = (size_t(pastBoundary) + size + kBoundary - 1) / kBoundary * kBoundary;
    mAllocation = static_cast<uint8_t*>(std::aligned_alloc(kBoundary, bytes));
    mMemory = mAllocation + pastBoundary;
    heap.Initialize(mMemory, size);
}

HeapBuffer::~HeapBuffer()
{
    std::free(mAllocation);
}

std::vector<ChunkInfo> Walk(const memory::Heap& heap)
{
    std::vector<ChunkInfo> out;
    heap.VisitChunks(
        [](const memory::MemoryChunk* c, bool inUse, void* ctx)
        {
            static_cast<std::vector<ChunkInfo>*>(ctx)->push_back(
                {reinterpret_cast<uintptr_t>(c), c->muiSize, inUse});
        },
        &out);
    return out;
}

ScopedCurrentHeap::ScopedCurrentHeap(memory::Heap* heap)
{
    MMInitialize();
    mpSavedCurrent = memory::Heap::mspCurrent;
    mpSavedMicro = memory::Heap::mpMicroManagedHeap;
    memory::Heap::mspCurrent = heap;
}

ScopedCurrentHeap::~ScopedCurrentHeap()
{
    memory::Heap::mspCurrent = mpSavedCurrent;
    memory::Heap::mpMicroManagedHeap = mpSavedMicro;
    memory::ClearIntSettingOverrides();
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

namespace
{
std::string* gCapture = nullptr;
// The sink is a plain function without a context argument, so it reaches the capturing object's
// string through gCapture.
void CaptureSink(const char* text)
{
    gCapture->append(text);
}
}  // namespace

ReportCapture::ReportCapture()
{
    gCapture = &text;
    platform::os::SetReportSink(CaptureSink);
}

ReportCapture::~ReportCapture()
{
    platform::os::SetReportSink(nullptr);
    gCapture = nullptr;
}

namespace
{
std::string gReportAtStop;
void EchoWithReportAtStop(const char* text)
{
    std::fputs(text, stderr);
    if (std::strncmp(text, "PANIC ", 6) == 0)
    {
        std::fputs(ReadFile(gReportAtStop).c_str(), stderr);
    }
    std::fflush(stderr);
}
}  // namespace

ReportOnStderrAtStop::ReportOnStderrAtStop(const std::string& reportFile)
{
    gReportAtStop = reportFile;
    platform::os::SetReportSink(EchoWithReportAtStop);
}

ReportOnStderrAtStop::~ReportOnStderrAtStop()
{
    platform::os::SetReportSink(nullptr);
    gReportAtStop.clear();
}
}  // namespace memtest
