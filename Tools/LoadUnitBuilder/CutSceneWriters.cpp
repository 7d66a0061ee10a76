/*
 * Serialises streamed cut-scene data into byte lists and adds the item that describes it. Payload
 * writers produce the bytes of one track, CutSceneRecord wraps them into a frame's record, and
 * ChainCutSceneRecords links records into a buffer; CutSceneBuffer is the short way for camera
 * keys alone. CutSceneDataFile then packs the buffers behind a fixed header block. The byte lists
 * carry no field names or padding markers, so the order of the Put calls is the format.
 */
#include "Tools/LoadUnitBuilder/CutSceneWriters.h"

#include <cstring>
#include <stdexcept>

#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"

namespace lub
{
namespace
{
const uint32_t kHeaderBytes = 98304;

// Callers name T explicitly because it sets how many bytes are written: a bare 0x1 | 0x2 would
// deduce int and shift all that follows by two bytes. The copy goes through memcpy since the write
// position may be unaligned.
template <class T>
void Put(std::vector<uint8_t>& out, T value)
{
    const size_t at = out.size();
    out.resize(at + sizeof(T));
    std::memcpy(out.data() + at, &value, sizeof(T));
}

uint32_t NameHash(uint32_t type, const std::string& name)
{
    // Type in bits 24-31 over the low 24 bits of the lower-cased name's hash, as the item's hash entry.
    LoadUnitBuilder probe("probe", 0);
    // A throwaway builder makes the hash with the same code that names real items, so a stored
    // reference matches its target.
    return probe.AddItem(type, name, 48).GetNameHash();
}
}  // namespace

std::vector<uint8_t> CutSceneDataFile(const std::vector<std::vector<uint8_t>>& buffers)
{
    // The first word and one size word per buffer must fit the block, which allows (98304 - 4) / 4
    // = 24575 buffers.
    if (buffers.size() * 4 > kHeaderBytes - 4)
    {
        throw std::logic_error("too many cut-scene buffers for the header block");
    }
    std::vector<uint8_t> out;
    // The size table's length in bytes, not the buffer count: two buffers store 8.
    Put<uint32_t>(out, static_cast<uint32_t>(buffers.size() * 4));
    for (const auto& b : buffers)
    {
        Put<uint32_t>(out, static_cast<uint32_t>(b.size()));
    }
    // Padding fixes the start of the first buffer at 98304. The others follow without gaps, so a
    // buffer's start is that plus the sizes before it.
    out.resize(kHeaderBytes, 0);
    for (const auto& b : buffers)
    {
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// Same layout as CutSceneRecord with one object and one track, written out by hand; a change to
// one must be made in the other.
std::vector<uint8_t> CutSceneCameraRecord(const CutSceneCameraKey& key, uint16_t next)
{
    std::vector<uint8_t> r;
    Put<int16_t>(r, key.mFrame);
    Put<uint16_t>(r, next);
    Put<int16_t>(r, 1);
    Put<uint16_t>(r, 0);
    Put<uint32_t>(r, 0);  // the object is not used by a camera track
    Put<uint32_t>(r, 1);
    Put<uint32_t>(r, 1);  // camera
    Put<uint16_t>(r, 0x1 | 0x2);
    for (float v : key.mEuler)
    {
        Put<float>(r, v);
    }
    for (float v : key.mPosition)
    {
        Put<float>(r, v);
    }
    return r;
}

std::vector<uint8_t> CutSceneBuffer(const std::vector<CutSceneCameraKey>& keys)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i < keys.size(); ++i)
    {
        // The link field has a fixed width, so a trial record with link 0 has the final size.
        // Links are relative to the record's own start, and the last one is 0.
        const size_t size = CutSceneCameraRecord(keys[i], 0).size();
        const std::vector<uint8_t> r = CutSceneCameraRecord(keys[i], i + 1 < keys.size() ? uint16_t(size) : 0);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

std::vector<uint8_t> CutSceneJointPayload(const std::vector<CutSceneJointKey>& keys)
{
    std::vector<uint8_t> r;
    Put<uint16_t>(r, static_cast<uint16_t>(keys.size()));
    Put<uint16_t>(r, 0);
    for (const CutSceneJointKey& k : keys)
    {
        Put<uint16_t>(r, k.mJoint);
        Put<uint16_t>(r, k.mFlags);
        // Order matters: present vectors are stored in ascending bit order with nothing in place
        // of absent ones, so the flags alone tell a key's length. Flags 0x5 give 4 bytes of head,
        // then Euler and scale, 28 bytes in all.
        const std::pair<uint16_t, const float*> vectors[] = {{0x1, k.mEuler}, {0x2, k.mTranslation}, {0x4, k.mScale}};
        for (const auto& v : vectors)
        {
            if ((k.mFlags & v.first) != 0)
            {
                Put<float>(r, v.second[0]);
                Put<float>(r, v.second[1]);
                Put<float>(r, v.second[2]);
            }
        }
        if ((k.mFlags & 0x800) != 0)
        {
            Put<float>(r, k.mSwitch);
        }
    }
    return r;
}

std::vector<uint8_t> CutSceneStreamData(const std::vector<CutSceneMeshOffsets>& meshes)
{
    std::vector<uint8_t> r;
    Put<uint32_t>(r, 0);
    for (const CutSceneMeshOffsets& m : meshes)
    {
        // A mesh without data still takes its zero word, which keeps later meshes in their place.
        Put<uint32_t>(r, m.mHasData ? 1 : 0);
        if (!m.mHasData)
        {
            continue;
        }
        if (m.mValues.size() % 3 != 0)
        {
            throw std::logic_error("cut-scene vertex offsets come in threes");
        }
        Put<float>(r, m.mScale);
        for (int16_t v : m.mValues)
        {
            Put<int16_t>(r, v);
        }
        // An odd vertex count leaves the data two bytes short of a 4-byte boundary: 3 vertices
        // take 18 bytes, padded to 20.
        if ((m.mValues.size() / 3) % 2 != 0)
        {
            Put<uint16_t>(r, 0);
        }
    }
    return r;
}

std::vector<uint8_t> CutSceneMorphPayload(uint16_t level, const std::vector<CutSceneMorphEntry>& entries)
{
    std::vector<uint8_t> r;
    Put<uint16_t>(r, level);
    Put<uint16_t>(r, static_cast<uint16_t>(entries.size()));
    for (const CutSceneMorphEntry& e : entries)
    {
        Put<uint16_t>(r, e.mKind);
        Put<uint16_t>(r, e.mIndex);
        // No length is stored, so the stream data must describe its own extent.
        r.insert(r.end(), e.mStreamData.begin(), e.mStreamData.end());
    }
    return r;
}

std::vector<uint8_t> CutSceneRecord(int16_t frame, const std::vector<CutSceneObjectBlock>& objects)
{
    std::vector<uint8_t> r;
    Put<int16_t>(r, frame);
    // Link to the next record, left 0 here and filled in by ChainCutSceneRecords.
    Put<uint16_t>(r, 0);
    Put<int16_t>(r, static_cast<int16_t>(objects.size()));
    Put<uint16_t>(r, 0);
    for (const CutSceneObjectBlock& o : objects)
    {
        Put<uint32_t>(r, o.mReference);
        Put<uint32_t>(r, static_cast<uint32_t>(o.mTracks.size()));
        for (const CutSceneTrack& t : o.mTracks)
        {
            Put<uint32_t>(r, t.mKind);
            r.insert(r.end(), t.mPayload.begin(), t.mPayload.end());
        }
    }
    return r;
}

std::vector<uint8_t> ChainCutSceneRecords(const std::vector<std::vector<uint8_t>>& records)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i < records.size(); ++i)
    {
        // The lower bound is the fixed record head, which holds the link patched below; the upper
        // is what a 16-bit link can express.
        if (records[i].size() < 8 || records[i].size() > 0xFFFF)
        {
            throw std::logic_error("a cut-scene record is 8 to 65535 bytes");
        }
        const size_t at = out.size();
        out.insert(out.end(), records[i].begin(), records[i].end());
        // Records of 8 and 20 bytes get the links 8 and 0.
        const uint16_t next = i + 1 < records.size() ? static_cast<uint16_t>(records[i].size()) : 0;
        std::memcpy(out.data() + at + 2, &next, 2);
    }
    return out;
}

Item& AddStreamedCutscene(LoadUnitBuilder& lu, const std::string& name, const StreamedCutsceneDesc& desc,
                          bool byHash)
{
    Item& item = lu.AddItem(byHash ? UIDTYPE_STREAMED_CUTSCENE_HASH : UIDTYPE_STREAMED_CUTSCENE, name, 212);
    item.SetAlignment(4);
    item.SetString(48, desc.mPath, 127);
    item.SetF32(176, desc.mDuration);
    item.SetU32(180, desc.mFrameRate);
    item.SetU32(184, desc.mBufferSize);
    item.SetU32(188, static_cast<uint32_t>(desc.mLanguages.size()));
    item.SetU32(192, 0);
    item.SetU32(196, desc.mSoundBytesPerBuffer);
    std::vector<uint8_t> last = desc.mLastFrame;
    if (last.empty())
    {
        // Eight zero bytes form a valid record head: frame 0, no next record, no objects.
        last = {0, 0, 0, 0, 0, 0, 0, 0};
    }
    // This must stay the first append: no field stores its offset, so its place right behind the
    // 212 fixed bytes is what locates it.
    item.Append(last.data(), last.size(), 4);
    std::vector<uint8_t> languages;
    for (const auto& l : desc.mLanguages)
    {
        char code[4] = {};
        // Copying at most 3 characters into a zeroed array keeps the code terminated; longer codes
        // are cut.
        std::strncpy(code, l.mCode.c_str(), 3);
        languages.insert(languages.end(), code, code + 4);
        Put<int32_t>(languages, l.mTrack);
    }
    if (languages.empty())
    {
        item.SetNull(200);
    }
    else
    {
        item.SetOffset(200, item.Append(languages.data(), languages.size(), 4));
    }
    item.SetU32(204, static_cast<uint32_t>(desc.mObjects.size()));
    std::vector<uint8_t> objects;
    for (const auto& o : desc.mObjects)
    {
        if (byHash)
        {
            // The by-hash item has 8-byte entries, a zero word before each hash, against 4 bytes
            // otherwise. The count at 204 is of objects in both cases.
            Put<uint32_t>(objects, 0);
        }
        Put<uint32_t>(objects, NameHash(UIDTYPE_GAME_OBJECT_INSTANCE, o));
    }
    if (objects.empty())
    {
        item.SetNull(208);
    }
    else
    {
        item.SetOffset(208, item.Append(objects.data(), objects.size(), 4));
    }
    return item;
}
}  // namespace lub
