// The checks of streamed cut-scene items and frame records before use: what a damaged item or record
// leaves out of reach is refused; the language queries choose as the items describe.
#include "Engine/framework/CutScene/StreamedCutscene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Tools/LoadUnitBuilder/CutSceneWriters.h"

namespace
{
// Builds a unit around one item and returns its bytes by value, so they outlive the local builder.
std::vector<uint8_t> ItemBytes(const lub::StreamedCutsceneDesc& desc)
{
    lub::LoadUnitBuilder lu("cuts", 1);
    return lub::AddStreamedCutscene(lu, "intro", desc).Bytes();
}

// The undamaged item must pass first; otherwise the refusals below could come from some unrelated
// fault in it. Each case then changes one thing.
TEST(StreamedCutsceneCheckTest, DamagedItemsAndRecordsAreRefused)
{
    lub::StreamedCutsceneDesc desc;
    desc.mPath = "CUTS\\INTRO.CSD";
    desc.mObjects = {"hero"};
    lub::CutSceneCameraKey key;
    desc.mLastFrame = lub::CutSceneCameraRecord(key, 0);
    const std::vector<uint8_t> good = ItemBytes(desc);
    ASSERT_EQ(database::StreamedCutscene::CheckLipItem(good.data(), good.size()), nullptr);
    // Overwrites one word in a fresh copy, so cases do not affect each other.
    auto with = [&](size_t at, uint32_t w) {
        std::vector<uint8_t> b = good;
        std::memcpy(b.data() + at, &w, 4);
        return b;
    };
    std::vector<uint8_t> unterminated = good;
    // Fills all 128 path bytes, leaving no zero inside the field.
    std::memset(unterminated.data() + 48, 'A', 128);
    // The size is given apart from the bytes, so an item can be cut short without copying it. In
    // the last case, 212 + 12 is the first object's track count: 8 bytes of frame header, then 4
    // into the object.
    const struct
    {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t available;
    } cases[] = {
        {"shorter than its record", good, 200},
        {"path without an end", unterminated, unterminated.size()},
        {"zero buffer size", with(184, 0), good.size()},
        {"language table past the image", with(188, 1000), good.size()},
        {"object table past the image", with(204, 1000), good.size()},
        {"last frame cut short", good, good.size() - 20},
        {"last frame with a track count past its image", with(212 + 12, 50), good.size()},
    };
    for (const auto& c : cases)
    {
        EXPECT_NE(database::StreamedCutscene::CheckLipItem(c.bytes.data(), c.available), nullptr) << c.what;
    }
}

TEST(StreamedCutsceneCheckTest, FrameRecordsAreMeasuredWithinTheirBytes)
{
    lub::CutSceneCameraKey key;
    const std::vector<uint8_t> record = lub::CutSceneCameraRecord(key, 0);
    EXPECT_EQ(database::MeasureCutSceneFrame(record.data(), record.size()), record.size());
    // Every shorter length must measure as 0, wherever the cut falls.
    for (uint32_t cut = 0; cut < record.size(); ++cut)
    {
        EXPECT_EQ(database::MeasureCutSceneFrame(record.data(), cut), 0u) << cut;
    }
    // A joint payload: one joint with rotation and scale, one event of kind 10 (two more words).
    std::vector<uint8_t> joint(4 + 4 + 24 + 16, 0);
    // One joint, one event, then the joint's own head with its flags in the second half.
    const uint16_t head[4] = {1, 1, 0, 0x1 | 0x4};
    std::memcpy(joint.data(), head, 8);
    const uint32_t kind = 10;
    // The event starts after 4 + 4 + 24 = 32 bytes and brings the total to 48.
    std::memcpy(joint.data() + 32, &kind, 4);
    EXPECT_EQ(database::MeasureCutSceneJointPayload(joint.data(), joint.size()), joint.size());
    // At 47 bytes the event's first 8 still fit, so only the final length comparison can refuse
    // it.
    EXPECT_EQ(database::MeasureCutSceneJointPayload(joint.data(), joint.size() - 1), 0u);
}
}  // namespace
