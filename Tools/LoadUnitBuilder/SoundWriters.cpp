/*
 * Packs PCM into sample images and writes the items that play them, each a fixed-size record
 * filled by byte offset. Items name each other by hash reference: a sound its body and reference
 * counter, an event its entries, a zone a proxy and the proxy a reverb, a music its themes and a
 * theme its states. A list of variable length is appended as zeroed bytes, filled in place and
 * then linked by an offset field; an empty list stores null there. Bank images come first, because
 * the offset and length returned for them go into the sound body.
 */
#include "Tools/LoadUnitBuilder/SoundWriters.h"

#include <cstring>
#include <stdexcept>

#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Platform/FMOD/FMODSampleImage.h"

namespace lub
{
std::vector<uint8_t> SampleImage(const std::vector<int16_t>& pcm, uint32_t channels, uint32_t rate, bool adpcm)
{
    // The size counts samples of all channels together, so the division gives frames: 8 samples in
    // 2 channels are 4 frames. Samples left over from an incomplete frame are not counted.
    return platform::fmod::BuildSampleImage(pcm.data(), channels, static_cast<uint32_t>(pcm.size() / channels), rate,
                                            adpcm ? 6 : 2);
}

BankEntry AppendSampleImage(std::vector<uint8_t>& bank, const std::vector<int16_t>& pcm, uint32_t channels,
                            uint32_t rate, bool adpcm)
{
    const std::vector<uint8_t> image = SampleImage(pcm, channels, rate, adpcm);
    // Taken before the insert, while the bank's size is still the offset where the image will
    // start. The length leaves out the padding added below.
    const BankEntry entry = {static_cast<uint32_t>(bank.size()), static_cast<uint32_t>(image.size())};
    bank.insert(bank.end(), image.begin(), image.end());
    // Rounds the bank up with zeros to a multiple of 32, so that the next image starts aligned:
    // 100 bytes become 128, and 128 stay 128. This relies on the bank being empty or already
    // aligned at the first call.
    bank.resize((bank.size() + 31) & ~size_t(31), 0);
    return entry;
}

Item& AddSoundBody(LoadUnitBuilder& lu, const std::string& name, const SoundBodyDesc& d)
{
    Item& item = lu.AddItem(UIDTYPE_SND_BODY, name, 128);
    item.SetU32(48, d.mLoop ? 1 : 0).SetU32(56, d.mFrequency).SetString(60, d.mSampleName, 32);
    // A description whose mData was left alone gives offset 0xFFFFFFFF and length 0 here.
    item.SetU32(92, d.mData.mOffset).SetU32(96, d.mData.mLength).SetU32(100, d.mChannels);
    item.SetU32(104, d.mStream ? 1 : 0).SetU32(108, d.mSharing).SetU32(112, 0);
    return item;
}

Item& AddSound(LoadUnitBuilder& lu, const std::string& name, const std::string& body, const std::string& refCounter,
               const SoundDesc& d, bool stream)
{
    // Samples and streams share one record layout; only the item type differs.
    Item& item = lu.AddItem(stream ? UIDTYPE_STREAM : UIDTYPE_SND, name, 148);
    item.SetF32(52, d.mVolumeDb[0]).SetF32(56, d.mVolumeDb[1]).SetF32(60, d.mPitch[0]).SetF32(64, d.mPitch[1]);
    // The cast keeps the bits of a negative value, so a pan of -90 is stored as 0xFFFFFFA6. The
    // times below are stored the same way.
    item.SetU32(68, uint32_t(d.mPan[0])).SetU32(72, uint32_t(d.mPan[1]));
    item.SetU32(84, uint32_t(d.mAttackMs[0])).SetU32(88, uint32_t(d.mAttackMs[1]));
    item.SetF32(108, d.mSustain[0]).SetF32(112, d.mSustain[1]);
    item.SetU32(124, uint32_t(d.mReleaseMs[0])).SetU32(128, uint32_t(d.mReleaseMs[1]));
    item.SetU32(132, item.GetNameHash());
    item.SetHashRef(136, UIDTYPE_SND_BODY, body).SetHashRef(140, UIDTYPE_SOUND_REF_COUNTER, refCounter);
    item.SetU32(144, 0);  // no blend record
    return item;
}

Item& AddSoundEvent(LoadUnitBuilder& lu, const std::string& name, const SoundEventDesc& d)
{
    Item& item = lu.AddItem(UIDTYPE_SOUND_EVENT_DATA, name, 148);
    item.SetU32(52, d.mPlayOrder).SetU32(56, d.mAttenuationMode).SetU32(60, d.mPositionalMode);
    item.SetF32(68, d.mMinDistance).SetF32(72, d.mNearVolume).SetF32(76, d.mMaxDistance).SetF32(80, d.mFarVolume);
    item.SetF32(84, d.mCutOff).SetF32(88, 360.0f).SetF32(92, 360.0f).SetF32(96, 1.0f);
    item.SetU32(100, d.mGroupMask).SetU32(116, d.mDspZone).SetU32(120, d.mGroupLimitMode);
    item.SetU32(124, static_cast<uint32_t>(d.mEntries.size())).SetF32(128, d.mDopplerFactor).SetF32(132, 0.0f);
    item.SetU32(136, d.mFlags).SetU32(140, item.GetNameHash());
    if (d.mEntries.empty())
    {
        item.SetNull(144);
        return item;
    }
    // Eight bytes per entry: the hash reference, then the weight. Entry 2 thus has its reference
    // at 16 and its weight at 20 from the start of the list.
    std::vector<uint8_t> entries(8 * d.mEntries.size(), 0);
    const uint32_t at = item.Append(entries.data(), entries.size(), 4);
    for (size_t i = 0; i < d.mEntries.size(); ++i)
    {
        // The reference uses the entry's own type, so one event can mix samples, streams and
        // further events.
        item.SetHashRef(at + 8 * i, d.mEntries[i].mType, d.mEntries[i].mName).SetU32(at + 8 * i + 4, d.mEntries[i].mWeight);
    }
    item.SetOffset(144, at);
    return item;
}

Item& AddReverb(LoadUnitBuilder& lu, const std::string& name, const ReverbDesc& d)
{
    Item& item = lu.AddItem(UIDTYPE_DSP_FX_REVERB, name, 92);
    item.SetF32(56, d.mDiffusion).SetU32(60, uint32_t(d.mRoom)).SetF32(64, d.mDecayTime);
    item.SetU32(68, uint32_t(d.mReflections)).SetF32(72, d.mReverbDelay).SetF32(76, d.mModulationDepth);
    item.SetU32(80, d.mFlags);
    return item;
}

Item& AddDSPProxy(LoadUnitBuilder& lu, const std::string& name, const std::string& reverb)
{
    Item& item = lu.AddItem(UIDTYPE_DSP_PROXY, name, 52);
    item.SetHashRef(48, UIDTYPE_DSP_FX_REVERB, reverb);
    return item;
}

Item& AddDSPZone(LoadUnitBuilder& lu, const std::string& name, uint32_t priority, const float minimum[3],
                 const float maximum[3], const std::string& proxy)
{
    Item& item = lu.AddItem(UIDTYPE_DSP_ZONE, name, 84);
    // Copies 12 bytes from each pointer, so both must point to three floats; the 3 in the
    // parameter type is not enforced by the compiler.
    item.SetU32(48, priority).SetBytes(52, minimum, 12).SetBytes(64, maximum, 12);
    item.SetHashRef(76, UIDTYPE_DSP_PROXY, proxy).SetU8(80, 1);
    return item;
}
Item& AddThemeState(LoadUnitBuilder& lu, const std::string& name, const std::vector<float>& trackVolumes)
{
    Item& item = lu.AddItem(UIDTYPE_IM_STATE_DATA, name, 56);
    item.SetU32(48, static_cast<uint32_t>(trackVolumes.size()));
    if (trackVolumes.empty())
    {
        item.SetNull(52);
        return item;
    }
    // Each track takes 16 bytes, of which only the first float is set; the other 12 stay zero.
    const std::vector<uint8_t> entries(trackVolumes.size() * 16, 0);
    const uint32_t at = item.Append(entries.data(), entries.size());
    for (size_t i = 0; i < trackVolumes.size(); ++i)
    {
        item.SetF32(at + i * 16, trackVolumes[i]);
    }
    item.SetOffset(52, at);
    return item;
}

Item& AddTheme(LoadUnitBuilder& lu, const std::string& name, const ThemeDesc& d)
{
    // Checked before AddItem, so a refused theme leaves no partly filled item in the load unit.
    // The limit of 31 leaves one byte of the 32-byte name field for a closing zero.
    if (d.mTracks.size() > 3 || d.mFileName.size() > 31)
    {
        throw std::logic_error("a theme has at most 3 tracks and a file name of at most 31 characters");
    }
    Item& item = lu.AddItem(UIDTYPE_IM_THEME_DATA, name, 140);
    item.SetU32(56, d.mBaseFrequency).SetF32(60, d.mPitch[0]).SetF32(64, d.mPitch[1]);
    item.SetU32(68, d.mDelayMs[0]).SetU32(72, d.mDelayMs[1]).SetU32(76, d.mAttackMs[0]).SetU32(80, d.mAttackMs[1]);
    item.SetU32(84, d.mReleaseMs[0]).SetU32(88, d.mReleaseMs[1]).SetString(92, d.mFileName, 32);
    item.SetU32(124, static_cast<uint32_t>(d.mTracks.size())).SetU32(128, static_cast<uint32_t>(d.mStates.size()));
    // No early return here, unlike the other empty lists, because the states still have to be
    // written.
    if (d.mTracks.empty())
    {
        item.SetNull(132);
    }
    else
    {
        const std::vector<uint8_t> tracks(d.mTracks.size() * 176, 0);
        const uint32_t at = item.Append(tracks.data(), tracks.size());
        for (size_t i = 0; i < d.mTracks.size(); ++i)
        {
            // The one volume fills both leading floats of the 176-byte track record; apart from
            // the fade time at 16, the rest stays zero.
            item.SetF32(at + i * 176, d.mTracks[i].mVolumeDb).SetF32(at + i * 176 + 4, d.mTracks[i].mVolumeDb);
            item.SetU32(at + i * 176 + 16, d.mTracks[i].mFadeMs);
        }
        item.SetOffset(132, at);
    }
    if (d.mStates.empty())
    {
        item.SetNull(136);
        return item;
    }
    const std::vector<uint8_t> hashes(d.mStates.size() * 4, 0);
    const uint32_t at = item.Append(hashes.data(), hashes.size());
    for (size_t i = 0; i < d.mStates.size(); ++i)
    {
        // References are 4 bytes each and keep the order of mStates, which matters because the
        // first is the starting state.
        item.SetHashRef(at + i * 4, UIDTYPE_IM_STATE_DATA, d.mStates[i]);
    }
    item.SetOffset(136, at);
    return item;
}

Item& AddInteractiveMusic(LoadUnitBuilder& lu, const std::string& name, uint32_t groupMask,
                          const std::vector<std::string>& themes)
{
    Item& item = lu.AddItem(UIDTYPE_INTERACTIVE_MUSIC_DATA, name, 64);
    item.SetU32(48, groupMask).SetU32(52, static_cast<uint32_t>(themes.size())).SetU32(56, item.GetNameHash());
    if (themes.empty())
    {
        item.SetNull(60);
        return item;
    }
    const std::vector<uint8_t> hashes(themes.size() * 4, 0);
    const uint32_t at = item.Append(hashes.data(), hashes.size());
    for (size_t i = 0; i < themes.size(); ++i)
    {
        item.SetHashRef(at + i * 4, UIDTYPE_IM_THEME_DATA, themes[i]);
    }
    item.SetOffset(60, at);
    return item;
}

std::vector<uint8_t> ThemeStreamImage(const std::vector<std::vector<int16_t>>& stereoTracks, uint32_t rate)
{
    const size_t tracks = stereoTracks.size();
    // The first track sets the length that the others must match.
    const size_t frames = tracks != 0 ? stereoTracks[0].size() / 2 : 0;
    std::vector<int16_t> pcm(frames * tracks * 2);
    for (size_t t = 0; t < tracks; ++t)
    {
        // Also refuses an odd sample count in the first track: 5 samples give 2 frames, and 5 is
        // not 4.
        if (stereoTracks[t].size() != frames * 2)
        {
            throw std::logic_error("the tracks of a theme are stereo and of one length");
        }
        for (size_t f = 0; f < frames; ++f)
        {
            // Each output frame holds a left and right pair per track, in track order. With 2
            // tracks, frame 1 of track 1 lands at 1 * 2 * 2 + 1 * 2 = 6, and its right sample at
            // 7.
            pcm[f * tracks * 2 + t * 2] = stereoTracks[t][f * 2];
            pcm[f * tracks * 2 + t * 2 + 1] = stereoTracks[t][f * 2 + 1];
        }
    }
    // Every track becomes two channels of the image, so 3 tracks make 6.
    return SampleImage(pcm, static_cast<uint32_t>(tracks * 2), rate, false);
}
}  // namespace lub
