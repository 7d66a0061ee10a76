// Fuzz target of cut-scene data: the input's first byte picks what it is. 0: a data file played through
// the streamer into the player's cursor, whose due records are measured within their buffer (as the player
// does before applying one); 1: a streamed cut-scene item checked, and its last frame measured once the
// check passes. Nothing may read outside the bytes it was given.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Engine/Libraries/H/CutScene/HSCutSceneStreamer.h"
#include "Engine/Libraries/H/Kernel/ASYNCIOMGR/HKAsyncIOMgr.h"
#include "Engine/framework/CutScene/CutSceneDisc_testutil.h"
#include "Engine/framework/CutScene/EFCutSceneStreamer.h"
#include "Engine/framework/CutScene/StreamedCutscene.h"
#include "Libraries/Base/LoadInPlace/HashContext_testutil.h"
#include "Testing/FuzzTarget.h"
#include "Testing/TempFolder.h"
#include "Tools/LoadUnitBuilder/CutSceneWriters.h"

namespace
{
// The size of one streaming buffer, used both in the streamer's Init and in sizing the memory
// block that PlayDataFile gives it.
const uint32_t kBufferSize = 0x8000;

// Stands in for the player: it answers the streamer's status changes and passes each buffer handed
// out on to the cursor. It holds references only, so the streamer and the cursor must outlive it.
class Observer : public DPObserver
{
public:
    explicit Observer(HSCutSceneStreamer_SP& s, EFCutSceneCursor& c) : mStreamer(s), mCursor(c) {}
    void Notify(DPSubject*) override
    {
        switch (mStreamer.GetStatus())
        {
            case HSCutSceneStreamerInterface::STATUS_PREBUFFERED: mStreamer.ContinueCutscene(); break;
            case HSCutSceneStreamerInterface::STATUS_BUFFER_READY:
            {
                const uint32_t bytes = mStreamer.GetHandedOutBufferBytes();
                // A null buffer is not queued. The byte count travels with the buffer because the
                // cursor bounds its records by it.
                if (char* buffer = mStreamer.GetDataBuffer())
                {
                    mCursor.AddAnimationBuffer(buffer, bytes);
                }
                break;
            }
            case HSCutSceneStreamerInterface::STATUS_STOPPED: mStreamer.CleanUp(); break;
            default: break;
        }
    }
    HSCutSceneStreamer_SP& mStreamer;
    EFCutSceneCursor& mCursor;
};

// The disc is a temporary folder holding the one data file.
void WriteDisc(const uint8_t* data, size_t size)
{
    // One folder serves the whole process. Opening with "wb" truncates the file, so a short input
    // leaves no tail of a longer one before it.
    static testutil::TempFolder folder("cutscenefuzz_");
    cstest::UseDiscFolder(folder.Path().c_str());
    if (FILE* f = std::fopen((folder.Path() + "/FUZZ.CSD").c_str(), "wb"))
    {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

// The cut-scene whose clock the cursor runs: a 2-second item built once, in place.
database::StreamedCutsceneBase* Item()
{
    static database::StreamedCutsceneBase* sItem = [] {
        lub::LoadUnitBuilder lu("fuzz", 1);
        lub::StreamedCutsceneDesc desc;
        desc.mPath = "FUZZ.CSD";
        desc.mDuration = 2.0f;
        // The item is constructed inside these bytes, so they must be static like the pointer to
        // it; a local vector would leave sItem dangling.
        static std::vector<uint8_t> bytes;
        bytes = lub::AddStreamedCutscene(lu, "fuzz", desc).Bytes();
        liptest::HashContext ctx;
        ctx.SetBaseAddress(bytes.data());
        ctx.SetDataExtent(bytes.data(), bytes.data() + bytes.size());
        return new (bytes.data()) database::StreamedCutscene(ctx);
    }();
    return sItem;
}

// Plays one input for 120 frames of 1/60 s, the 2 seconds that Item() declares, then stops the
// streamer and makes sure it is cleaned up before the locals go away.
void PlayDataFile(const uint8_t* data, size_t size)
{
    goAsyncIOMgr.mbDelayErrors = false;
    WriteDisc(data, size);
    static std::vector<uint8_t> memory(4 * kBufferSize + 4 + 4096);
    HSCutSceneStreamer streamer;
    EFCutSceneCursor cursor;
    cursor.Init(Item());
    Observer observer(streamer, cursor);
    streamer.Attach(&observer);
    streamer.Init(kBufferSize, 0, 4096, 1, reinterpret_cast<signed char*>(memory.data()),
                  static_cast<unsigned long>(memory.size()), nullptr);
    // Init has already run at this point, so a refused Play still needs the CleanUp.
    if (streamer.Play("FUZZ.CSD", "", 1.0f, 0) != 0)
    {
        streamer.CleanUp();
        return;
    }
    for (int frame = 0; frame < 120; ++frame)
    {
        // The cursor comes last, so a buffer handed out during this frame is queued before due
        // records are looked for. The streamer takes the frame's length, the cursor the absolute
        // time: frame 30 gives 0.5.
        goHKFileMgr.Update();
        streamer.Update(1.0f / 60.0f);
        cursor.Update(frame / 60.0f);
        long status = 0;
        uint32_t bytes = 0;
        // Several records can be due in one frame. Null ends the loop whether nothing is due, the
        // scene is over or data is awaited, so status needs no check.
        while (const uint8_t* record = cursor.GetNextFrameData(status, &bytes))
        {
            const uint8_t* begin = memory.data();
            if (record < begin || record + bytes > begin + memory.size())
            {
                std::abort();
            }
            // The result is dropped because arbitrary input may well hold unreadable frames; what
            // counts here is which memory the call reads.
            database::MeasureCutSceneFrame(record, bytes);
        }
    }
    streamer.Stop();
    // Stopping may take a few updates, as the observer cleans up only when STATUS_STOPPED is
    // reported. After four frames the CleanUp below is forced.
    for (int frame = 0; frame < 4 && streamer.IsInitialised(); ++frame)
    {
        goHKFileMgr.Update();
        streamer.Update(1.0f / 60.0f);
    }
    if (streamer.IsInitialised())
    {
        streamer.CleanUp();
    }
}
}  // namespace

// Only the lowest bit of the first byte chooses: 0 or 2 plays a data file, 1 or 3 checks an item.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
    {
        return 0;
    }
    if ((data[0] & 1) == 0)
    {
        PlayDataFile(data + 1, size - 1);
        cstest::UseDiscFolder(nullptr);
        return 0;
    }
    // The copy has its own allocation without the selector byte, so a memory checker can notice
    // reads past the item's end.
    std::vector<uint8_t> item(data + 1, data + size);
    // The check must run first: for an item shorter than 212 bytes the subtraction would wrap to a
    // huge size.
    if (database::StreamedCutscene::CheckLipItem(item.data(), item.size()) == nullptr &&
        database::MeasureCutSceneFrame(item.data() + 212, static_cast<uint32_t>(item.size() - 212)) == 0)
    {
        std::abort();  // the check let a last frame through that does not read inside the item
    }
    return 0;
}

// Writes four valid inputs, each led by the selector byte that LLVMFuzzerTestOneInput expects, so
// mutation starts from data that gets past the first checks.
void WriteFuzzSeeds(testutil::FuzzSeeds& seeds)
{
    std::vector<std::vector<uint8_t>> buffers;
    for (int b = 0; b < 6; ++b)
    {
        std::vector<lub::CutSceneCameraKey> keys(4);
        for (int k = 0; k < 4; ++k)
        {
            // Frames run from 0 to 115 without overlap between buffers: buffer 1 holds 20, 25, 30
            // and 35.
            keys[k].mFrame = static_cast<int16_t>(b * 20 + k * 5);
            keys[k].mPosition[1] = static_cast<float>(k);
        }
        buffers.push_back(lub::CutSceneBuffer(keys));
    }
    const std::vector<uint8_t> file = lub::CutSceneDataFile(buffers);
    // The count constructor is needed for the zero byte, since a "\0" literal would yield an empty
    // string.
    seeds.Add("data-file", std::string(1, '\0') + std::string(file.begin(), file.end()));
    // Joint tracks (every flag) and a morph track of one object.
    std::vector<lub::CutSceneJointKey> joints(3);
    joints[0].mFlags = 0x7, joints[1].mJoint = 1, joints[1].mFlags = 0x802, joints[2].mJoint = 2;
    joints[2].mFlags = 0x404;
    lub::CutSceneMeshOffsets offsets;
    offsets.mHasData = true;
    offsets.mValues = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    lub::CutSceneObjectBlock block;
    block.mReference = 0x2A000001u;
    block.mTracks = {{0, lub::CutSceneJointPayload(joints)},
                     {2, lub::CutSceneMorphPayload(0, {{3, 0, lub::CutSceneStreamData({{}, offsets})}})}};
    std::vector<std::vector<uint8_t>> modelBuffers;
    for (int b = 0; b < 4; ++b)
    {
        modelBuffers.push_back(lub::ChainCutSceneRecords(
            {lub::CutSceneRecord(int16_t(b * 10), {block}), lub::CutSceneRecord(int16_t(b * 10 + 5), {block})}));
    }
    const std::vector<uint8_t> modelFile = lub::CutSceneDataFile(modelBuffers);
    seeds.Add("joint-morph-file", std::string(1, '\0') + std::string(modelFile.begin(), modelFile.end()));
    lub::LoadUnitBuilder lu("cuts", 1);
    lub::StreamedCutsceneDesc desc;
    desc.mPath = "CUTS\\FLY.CSD";
    desc.mObjects = {"hero"};
    desc.mLastFrame = lub::CutSceneCameraRecord(lub::CutSceneCameraKey(), 0);
    const std::vector<uint8_t> item = lub::AddStreamedCutscene(lu, "fly", desc).Bytes();
    seeds.Add("item", std::string(1, '\1') + std::string(item.begin(), item.end()));
    // Keeps the joint track, which stands first, and drops the morph track. The records in
    // modelBuffers are already built and do not change.
    block.mTracks.resize(1);
    desc.mLastFrame = lub::CutSceneRecord(0, {block});
    const std::vector<uint8_t> posed = lub::AddStreamedCutscene(lu, "posed", desc).Bytes();
    seeds.Add("item-joint-pose", std::string(1, '\1') + std::string(posed.begin(), posed.end()));
}
