/*
 * Builds the inputs of the graphics tests and reads back what the code under test did. ItemImage
 * and Grid make data with predictable contents, and PipelineTest starts the manager and a camera
 * before each test. Results come back two ways: reports collect in one global string between
 * CaptureReports and TakeReports, and recorded commands are copied out of the current frame. To
 * look at one step alone, take a Mark before it and pass that to Calls.
 */
#include "Engine/Libraries/H/Graphics/GraphicsFixture_testutil.h"

#include <cmath>
#include <cstring>

#include "Platform/OS/OS.h"

namespace gfxtest
{
namespace
{
std::string gReports;
void Sink(const char* text)
{
    gReports += text;
}
}  // namespace

ItemImage::ItemImage(const lub::Item& item) : mSize((uint32_t)item.GetSize())
{
    mBuffer.assign(mSize + 2 * kGuard + 32, 0xA5);
    // Moves the start up to the next 32-byte boundary: if the address after the guard ends in
    // 0x10, 16 bytes are added and mStart is 80. The extra 32 bytes of the buffer leave room for
    // this. The context keeps raw pointers, so mBuffer must not be resized afterwards.
    mStart = kGuard + (uint32_t)((32 - ((uintptr_t)(mBuffer.data() + kGuard) & 31)) & 31);
    std::memcpy(Data(), item.Bytes().data(), mSize);
    mContext.SetBaseAddress(Data());
    mContext.SetDataExtent(Data(), Data() + mSize);
}

bool ItemImage::GuardsIntact() const
{
    for (uint32_t i = 0; i < mBuffer.size(); ++i)
    {
        if ((i < mStart || i >= mStart + mSize) && mBuffer[i] != 0xA5)
        {
            return false;
        }
    }
    return true;
}

// Vertices are stored row by row, columns + 1 in each. Both counts must be above 0, since they are
// divisors, and the vertex count must fit 16-bit indices.
lub::MeshDesc Grid(uint32_t columns, uint32_t rows, uint32_t format, uint32_t seed)
{
    lub::MeshDesc m;
    m.mFormat = format;
    for (uint32_t z = 0; z <= rows; ++z)
    {
        for (uint32_t x = 0; x <= columns; ++x)
        {
            const float s = (float)seed;
            m.mPositions.insert(m.mPositions.end(),
                                {(float)x - 0.5f * columns, 0.25f * std::sin(0.7f * x + s) + 0.1f * s, (float)z});
            m.mNormals.insert(m.mNormals.end(), {0.1f * std::sin(s + x), 0.99f, 0.1f * std::cos(s + z)});
            m.mColors0.push_back(0x10203040u * (x + 1) + 0x01010101u * z + seed);
            m.mColors1.push_back(0xFF00FF00u ^ (x * 0x00110011u + z * 0x11001100u));
            m.mTexCoords0.insert(m.mTexCoords0.end(), {(float)x / (float)columns, (float)z / (float)rows});
            m.mTexCoords1.insert(m.mTexCoords1.end(), {2.0f * x - 1.0f, 0.5f * z + s});
            // Spreads three bones across the columns: with 2 columns, x = 0, 1, 2 gives bones 0,
            // 1, 2. The two weights add up to 1.
            const uint8_t bone = (uint8_t)(x * 3 / (columns + 1));
            const float t = (float)x / (float)columns;
            m.mWeights.insert(m.mWeights.end(), {1.0f - 0.5f * t, 0.5f * t, 0.0f, 0.0f});
            m.mBones.insert(m.mBones.end(), {bone, (uint8_t)((bone + 1) % 3), 0, 0});
        }
    }
    for (uint32_t z = 0; z < rows; ++z)
    {
        std::vector<uint16_t> strip;
        for (uint32_t x = 0; x <= columns; ++x)
        {
            // Alternates between this row and the next: with 2 columns the first strip is 0, 3, 1,
            // 4, 2, 5.
            strip.push_back((uint16_t)(z * (columns + 1) + x));
            strip.push_back((uint16_t)((z + 1) * (columns + 1) + x));
        }
        m.mStrips.push_back(strip);
    }
    return m;
}

SurfaceItem MakeSurfaceItem(const lub::DynamicSurfaceDesc& desc)
{
    SurfaceItem s;
    s.mItem = &s.mLoadUnit.AddItem(20, "surface", 48);
    s.mRecord = lub::AppendDynamicSurface(*s.mItem, desc);
    return s;
}

void CaptureReports(bool on)
{
    // Clears when switching off too, so call TakeReports first.
    gReports.clear();
    platform::os::SetReportSink(on ? &Sink : nullptr);
}

std::string TakeReports()
{
    std::string out;
    out.swap(gReports);
    return out;
}

size_t Mark()
{
    return platform::gx::CurrentFrameCommands().size();
}

std::vector<platform::gx::Command> Calls(const std::string& name, size_t from)
{
    std::vector<platform::gx::Command> out;
    const std::vector<platform::gx::Command> all = platform::gx::CurrentFrameCommands();
    for (size_t i = from; i < all.size(); ++i)
    {
        if (all[i].name == name)
        {
            out.push_back(all[i]);
        }
    }
    return out;
}

std::vector<std::string> CallNames()
{
    std::vector<std::string> out;
    for (const platform::gx::Command& c : platform::gx::CurrentFrameCommands())
    {
        out.push_back(c.name);
    }
    return out;
}

std::vector<float> Floats(const platform::gx::Command& call, size_t first)
{
    std::vector<float> out;
    for (size_t i = first; i < call.args.size(); ++i)
    {
        float f;
        // Copies the argument's bits into the float; a cast would convert the number instead.
        std::memcpy(&f, &call.args[i], 4);
        out.push_back(f);
    }
    return out;
}

void PipelineTest::SetUp()
{
    GraphicsTest::SetUp();
    Start();
    // Capture starts after Start, so start-up output does not reach the tests.
    CaptureReports(true);
    mCameraTransform.GetLMatrix().GetPos() = DTVector3d(0.0f, 0.0f, -10.0f);
    mCameraTransform.SetDirty();
    mCamera.SetTransfo(&mCameraTransform);
    mCamera.SetViewWindow(0.5f, 0.4f);
    mCamera.SetClipPlanes(0.5f, 500.0f);
    mCamera.Initialize(nullptr, nullptr);
    mCamera.Begin(&mCameraTransform);
}

void PipelineTest::TearDown()
{
    CaptureReports(false);
    GraphicsTest::TearDown();
}
}  // namespace gfxtest
