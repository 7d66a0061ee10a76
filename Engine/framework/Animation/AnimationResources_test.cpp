/*
 * Tests how a joint animation, written by the load-unit builder as raw bytes, becomes a usable
 * object inside those bytes, and how damaged bytes are turned away. FullDesc describes the
 * animation, Write gives its bytes, and animtest::PlacedJointAnimation runs the check and yields
 * either the object or a reason and a null pointer. The damage tests patch fields at byte offsets
 * counted from the item's start, so those numbers must follow the layout the writer produces. The
 * last two tests cover the type registry with a whole load unit, and seeded random damage.
 */
#include "Engine/framework/Animation/AnimationResources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>

#include "Engine/framework/Animation/AnimationResourcesTest_testutil.h"
#include "Engine/framework/Database/TypeRegistry.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Tools/LoadUnitBuilder/AnimationWriters.h"

namespace
{
// Later tests count on these exact values: with 4 joints, index 4 is the first one refused, and
// both tracks need two keys for the tests that damage the second.
lub::JointAnimationDesc FullDesc()
{
    lub::JointAnimationDesc d;
    d.mDuration = 2.0f;
    d.mJointCount = 4;
    d.mJointGroup = 3;
    d.mLoop = 1;
    d.mTracks.push_back(lub::ScalarTrack(1, 3, {0.0f, 1.0f}, {0.0f, 2.0f}, 2.0f));
    d.mTracks.push_back(lub::QuaternionTrack(2, {0.0f, 2.0f}, {{0, 0, 0, 1}, {0, 0.7071068f, 0, 0.7071068f}}));
    d.mTranslations.push_back({{1.0f, 2.0f, 3.0f}, 0});
    d.mScaleCompensations.push_back({3, 2});
    // The first event's 7 is the key of the record in table A. The times have to stay in order, or
    // the check refuses the animation.
    d.mEvents = {{0.5f, 4, 7, 0}, {1.5f, 99, 1, 0}};
    d.mTableA = {{{1, 2, 3, 7}}};
    d.mTableB = {{{5, 6, 9}}};
    d.mCustomFiles = {0x1234};
    d.mHasPrimAnimation = true;
    // A command of type 4 on primitive 0, starting at 1 s. Its three words are the bits of floats:
    // the end time 2, then the radius 1 it starts from and the 3 it ends at.
    lub::JointAnimationDesc::PrimCommand radius{1.0f, 0, 4, {}};
    const float data[3] = {2.0f, 1.0f, 3.0f};
    for (float f : data)
    {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        radius.mData.push_back(w);
    }
    d.mPrimCommands.push_back(radius);
    return d;
}

// Returns the bytes of the one item, not of the whole load unit, so offsets stored in them can be
// used directly as indices into the vector.
std::vector<uint8_t> Write(const lub::JointAnimationDesc& d)
{
    lub::LoadUnitBuilder lu("ANIM", 1);
    return lub::AddJointAnimation(lu, "walk", d).Bytes();
}

// These helpers go through memcpy because a field may lie at any byte position in the vector. The
// caller must leave four bytes from at onwards.
void SetU32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
void SetF32(std::vector<uint8_t>& b, size_t at, float v) { std::memcpy(&b[at], &v, 4); }
uint32_t U32(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}
}  // namespace

TEST(AnimationResources, AJointAnimationIsConstructedWithEveryListInPlace)
{
    const std::vector<uint8_t> bytes = Write(FullDesc());
    animtest::PlacedJointAnimation placed(bytes);
    ASSERT_EQ(placed.GetCheckResult(), nullptr);
    const database::JointAnimationResource& r = *placed.Get();
    EXPECT_EQ(r.mfDuration, 2.0f);
    EXPECT_EQ(r.muiLoop, 1u);
    ASSERT_EQ(r.muiTrackCount, 2u);
    EXPECT_EQ(r.mppTracks[0]->mucTarget, 1u);
    EXPECT_EQ(r.mppTracks[1]->GetKind(), AnimTrackBase::kKindQuaternion);
    float v = 0;
    // Halfway between the keys (0 s, 0) and (1 s, 2) linear interpolation gives 2 * 0.5 = 1.
    AnimTrackEvaluatorT<float>(r.mppTracks[0]).Evaluate(0.5f, v, true);
    EXPECT_FLOAT_EQ(v, 1.0f);
    EXPECT_EQ(r.mpConstTranslations[0].mValue[2].Decode(), 3.0f);
    EXPECT_EQ(r.mpScaleCompensations[0].mucSource, 2u);
    EXPECT_EQ(r.mpEvents[1].muiType, 99u);
    EXPECT_EQ(r.mpTableA[0].muiKey, 7u);
    EXPECT_EQ(r.mpTableB[0].muiKey, 9u);
    EXPECT_EQ(r.mpCustomFiles[0], 0x1234u);
    ASSERT_NE(r.mpPrimAnimation, nullptr);
    EXPECT_EQ(r.mpPrimAnimation->muiCommandCount, 1u);
    EXPECT_EQ(r.mpPrimAnimation->mpCommands[0].mpData[2], 3.0f);
    EXPECT_EQ(r.mpCharAnimStream, nullptr);
}

TEST(AnimationResources, AnAnimationWithEveryListNullConstructs)
{
    lub::JointAnimationDesc d;
    d.mJointCount = 1;
    std::vector<uint8_t> bytes = Write(d);
    // Any value with the top and bottom bits set is null; 0 is the item's own first byte.
    SetU32(bytes, 76, 0x80000001u);
    SetU32(bytes, 80, 0x80000003u);
    animtest::PlacedJointAnimation placed(bytes);
    ASSERT_EQ(placed.GetCheckResult(), nullptr);
    EXPECT_EQ(placed.Get()->mppTracks, nullptr);
    EXPECT_EQ(placed.Get()->mpConstTranslations, nullptr);
    EXPECT_EQ(placed.Get()->mpConstEulers, nullptr);
    EXPECT_EQ(placed.Get()->mpEvents, nullptr);
    EXPECT_EQ(placed.Get()->mpPrimAnimation, nullptr);
    std::vector<uint8_t> zero = Write(d);
    // Offset 0 is not null, even for a list without entries: the pointer comes out as the
    // resource's own address. Whether a list is empty therefore has to be told from its count, not
    // from its pointer.
    SetU32(zero, 84, 0);
    animtest::PlacedJointAnimation own(zero);
    EXPECT_EQ(static_cast<const void*>(own.Get()->mpConstScales), static_cast<const void*>(own.Get()));
}

TEST(AnimationResources, DamagedResourcesAreRefusedWithTheirReason)
{
    const std::vector<uint8_t> good = Write(FullDesc());
    // Offsets are taken from the undamaged bytes. Word 72 leads to the track list, whose entries
    // are offsets again; word 116 leads to the primitive animation, whose word at 4 leads to the
    // command list. The lambdas hold these by reference, so they must live until the loop has run.
    const uint32_t tracks = U32(good, 72);
    const uint32_t track0 = U32(good, tracks);
    const uint32_t track1 = U32(good, tracks + 4);
    const uint32_t events = U32(good, 120);
    const uint32_t prim = U32(good, 116);
    const uint32_t commands = U32(good, prim + 4);
    // Some sizes behind the cases: a track list at size - 4 needs 8 bytes for its two entries and
    // has 4 left; command data at size - 8 needs 12 bytes for three floats and has 8 left. An
    // event takes 16 bytes, so events + 16 is the second event's time, and 0.1 comes before the
    // first one's 0.5.
    const struct
    {
        const char* what;
        // A track's keys start at its byte 12. A scalar key is 8 bytes (time, value) and a
        // quaternion key 20 (time, four floats), so track0 + 12 + 8 and track1 + 12 + 20 are both
        // the time of a second key.
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* reason;
    } cases[] = {
        {"zero keys", [&](std::vector<uint8_t>& b) { b[track0 + 10] = 0; b[track0 + 11] = 0; },
         "an animation track has no keys"},
        {"times out of order", [&](std::vector<uint8_t>& b) { SetF32(b, track1 + 12 + 20, -1.0f); },
         "an animation track's key times are not in increasing order"},
        {"equal key times", [&](std::vector<uint8_t>& b) { SetF32(b, track0 + 12 + 8, 0.0f); },
         "an animation track's key times are not in increasing order"},
        {"a joint beyond the skeleton", [&](std::vector<uint8_t>& b) { b[track1] = 4; },
         "an animation track names a joint beyond the animation's joints"},
        {"a constant's joint beyond", [&](std::vector<uint8_t>& b) { b[U32(b, 76) + 6] = 9; },
         "an animation constant names a joint beyond the animation's joints"},
        {"a track type that does not exist", [&](std::vector<uint8_t>& b) { b[track0 + 1] = 0xA0; },
         "an animation track has a kind, encoding or interpolation that does not exist"},
        {"track list outside the item", [&](std::vector<uint8_t>& b) { SetU32(b, 72, uint32_t(b.size()) - 4); },
         "an animation's track list lies outside its image"},
        {"a track outside the item", [&](std::vector<uint8_t>& b) { SetU32(b, tracks + 4, uint32_t(b.size())); },
         "an animation track lies outside its image"},
        {"keys running off the item", [&](std::vector<uint8_t>& b) { b[track1 + 10] = 200; },
         "an animation track's keys lie outside its image"},
        {"events outside", [&](std::vector<uint8_t>& b) { SetU32(b, 120, 0x7FFFFFF0u); },
         "a joint animation's events lie outside its image"},
        {"events out of order", [&](std::vector<uint8_t>& b) { SetF32(b, events + 16, 0.1f); },
         "a joint animation's events are not in time order"},
        {"a NaN duration", [&](std::vector<uint8_t>& b) { SetF32(b, 48, std::nanf("")); },
         "an animation's duration is not a number"},
        {"command data outside", [&](std::vector<uint8_t>& b) { SetU32(b, commands + 8, uint32_t(b.size()) - 8); },
         "a collision-primitive command's data lies outside its image"},
        {"unknown command", [&](std::vector<uint8_t>& b) { b[commands + 6] = 10; },
         "a collision-primitive command has a type that does not exist"},
        {"primitive animation over the record", [&](std::vector<uint8_t>& b) { SetU32(b, 116, 0); },
         "a joint animation's collision-primitive animation lies inside the animation's record"},
        {"table B outside", [&](std::vector<uint8_t>& b) { b[106] = 0xFF; b[107] = 0xFF; },
         "a joint animation's event tables or custom files lie outside its image"},
        // Ranges that loading rewrites may share no byte with anything read after: relocated twice, a
        // pointer goes wild; a rewritten key count reads keys past the item.
        {"a track over the track list",  // the list moved into the second track's first key value
         [&](std::vector<uint8_t>& b) {
             // track1 + 16 is just past the first key's time. The two entries copied there still
             // name the real tracks, so the moved list is valid in itself and only its overlap
             // with the second track is wrong.
             SetU32(b, track1 + 16, track0);
             SetU32(b, track1 + 20, track1);
             SetU32(b, 72, track1 + 16);
         },
         "an animation track lies over a record or list that loading rewrites"},
        {"track list over the command list", [&](std::vector<uint8_t>& b) { SetU32(b, 72, commands); },
         "an animation's track list lies over a record or list that loading rewrites"},
        {"events over the primitive animation", [&](std::vector<uint8_t>& b) { SetU32(b, 120, prim); },
         "a joint animation's events lie over a record or list that loading rewrites"},
        {"command list over the primitive animation", [&](std::vector<uint8_t>& b) { SetU32(b, prim + 4, prim); },
         "a joint animation's collision-primitive commands lie inside the animation's record or lists"},
        {"command data over the command list", [&](std::vector<uint8_t>& b) { SetU32(b, commands + 8, commands); },
         "a collision-primitive command's data lies over a record or list that loading rewrites"},
    };
    for (const auto& c : cases)
    {
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        animtest::PlacedJointAnimation placed(bytes);
        EXPECT_STREQ(placed.GetCheckResult(), c.reason) << c.what;
        // A refused resource must give no object; the seeded test below goes by this when it
        // decides what to read.
        EXPECT_EQ(placed.Get(), nullptr) << c.what;
    }
}

TEST(AnimationResources, TheFiveTypesAreInTheRegistryAndALoadUnitWithOnePassesItsCheck)
{
    database::RegisterAnimationTypes();
    for (unsigned long type : {UIDTYPE_TEXTURE_ANIMATION_RESOURCE, UIDTYPE_CAMERA_ANIMATION_RESOURCE,
                               UIDTYPE_JOINT_ANIMATION_RESOURCE, UIDTYPE_GLOBAL_JOINT_ANIMATION_RESOURCE,
                               UIDTYPE_UV_MATRIX_ANIMATION_RESOURCE})
    {
        EXPECT_TRUE(database::HasItemFactory(type)) << type;
    }
    lub::LoadUnitBuilder lu("ANIM", 1);
    lu.AddSoundRefCounter("ref");
    lub::AddJointAnimation(lu, "walk", FullDesc());
    lub::AddJointAnimation(lu, "run", FullDesc());
    std::vector<uint8_t> image = lu.BuildImage(lub::kGeneralImage);
    // The image is copied into 32-bit words so that the LoadUnit laid over it is aligned to four
    // bytes. The word count rounds down, so the copy counts on an image size that is a multiple of
    // four.
    std::vector<uint32_t> words(image.size() / 4);
    std::memcpy(words.data(), image.data(), image.size());
    const lip::LoadUnit& unit = *reinterpret_cast<const lip::LoadUnit*>(words.data());
    ASSERT_EQ(lip::LoadUnit::Check(reinterpret_cast<const uint8_t*>(words.data()), image.size()), lip::kLoadUnitOk);
    EXPECT_EQ(database::CheckItemExtents(unit, image.size()), nullptr);
}

TEST(AnimationResources, DamagedCopiesThatPassTheCheckReadOnlyInsideThemselves)
{
    // Seeded damage of a valid resource: every copy that passes its check is built and read in full
    // (the sanitizer build reports a read outside the item's bytes).
    const std::vector<uint8_t> good = Write(FullDesc());
    std::mt19937 rng(281);
    unsigned passed = 0;
    for (int round = 0; round < 3000; ++round)
    {
        std::vector<uint8_t> bytes = good;
        for (int n = 1 + int(rng() % 4); n > 0; --n)
        {
            // Bytes before 48, where the duration lies, are left alone; damage lands anywhere from
            // there to the last byte.
            const size_t at = 48 + rng() % (bytes.size() - 48);
            // One draw in three stores a random byte, which may equal the old one. The others flip
            // a single bit, for example 0x04 to 0x05 for bit 0.
            bytes[at] = (rng() % 3 == 0) ? uint8_t(rng()) : uint8_t(bytes[at] ^ (1u << (rng() % 8)));
        }
        animtest::PlacedJointAnimation placed(bytes);
        if (placed.Get() != nullptr)
        {
            animtest::ReadEverything(*placed.Get());
            ++passed;
        }
    }
    EXPECT_GT(passed, 100u);  // the damage reaches the readers, not only the check
}
