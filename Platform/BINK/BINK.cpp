/*
 * Plays Ogg files that are read whole into memory. BinkOpen hands the bytes to Parse, which sorts
 * pages into streams, keeps the Theora packets coded and turns the Vorbis streams into PCM at
 * once. BinkDoFrame later feeds packets to the decoder up to the frame that FrameNum names and
 * converts only that picture to RGBA, which BinkCopyToBufferRGBA copies out. Seeking only changes
 * FrameNum and sets resync; the next BinkDoFrame then moves the sound and the clock that BinkWait
 * reads. The track list and the sound system are globals read during BinkOpen, so they must be set
 * before it.
 */
#include "Platform/BINK/BINK.h"

#include <theora/theoradec.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include "Platform/DVD/DVD.h"
#include "Platform/FMOD/FMOD.h"
#include "Platform/FMOD/FMODSampleImage.h"
#include "Platform/OS/OS.h"

namespace
{
// Cleared at the start of BinkOpen and written only on its failure paths, so after a successful
// open it is empty.
std::string gError;
uint32_t gTrackCount = 0;
// Only the first gTrackCount entries count. They are a copy, so the caller's array need not
// outlive BinkSetSoundTrack.
uint32_t gTracks[32] = {};
// Counts packets fed to a decoder, including those fed on the way to a wanted frame and those fed
// again after Restart.
uint32_t gDecodes = 0;
// StartSound copies this into the Impl, so a change reaches later opens and leaves open videos on
// their old system.
FMOD::System* gSoundSystem = nullptr;

// A track's whole sound, decoded at the open, as the sound stand-in plays it.
const uint32_t kMaxTrackFrames = 8u << 20;  // about 4 minutes at 32 kHz: longer tracks are refused

// Volume and pan live here and not just on the channel, because PlaceTrack makes a new channel at
// each jump or resume and must set them again. For both, 32768 is the neutral value: gain 1.0 and
// centre.
struct Track
{
    uint32_t number = 0;
    uint32_t channels = 0;
    uint32_t rate = 0;
    std::vector<int16_t> pcm;    // interleaved
    // Must stay unchanged while imageSound exists, since the sound reads its samples straight from
    // this memory.
    std::vector<uint8_t> image;  // the sample image the sound plays in place
    FMOD::Sound* imageSound = nullptr;  // the image's sound; its first sub-sound plays
    FMOD::Sound* sound = nullptr;
    FMOD::Channel* channel = nullptr;
    int32_t volume = 32768;
    int32_t pan = 32768;
};

// Everything one open video owns, reached through the Impl pointer of its BINK. BinkOpen creates
// it and BinkClose frees it.
struct Impl
{
    th_info info;
    th_comment comment;
    // Kept for the whole life of the video, because Restart builds each new decoder from it.
    th_setup_info* setup = nullptr;
    th_dec_ctx* decoder = nullptr;
    std::vector<std::vector<uint8_t>> packets;  // the data packets, one a frame
    std::vector<uint8_t> rgba;                  // the last decoded picture
    // Starts at -1, so decoding from decoded + 1 begins with packet 0.
    int64_t decoded = -1;                       // index of the packet decoded last
    // The values exactly as BinkSetVolume received them, also for tracks the file lacks;
    // Track::volume holds the one that is applied.
    std::map<uint32_t, int32_t> volumes;
    std::vector<Track> tracks;       // every sound track of the file
    // Indexes stay valid because tracks does not change after Parse.
    std::vector<size_t> playing;     // those that play, by index into tracks
    FMOD::System* system = nullptr;
    bool resync = true;              // the sound goes to the frame's time at the next decode
    bool soundRunning = false;       // the channels run (sound on, not paused)
    OSTime clockStart = 0;           // when frame clockFrame was shown, on the engine's clock
    uint32_t clockFrame = 1;
};

Impl* I(HBINK b)
{
    return static_cast<Impl*>(b->Impl);
}

// Appends the file to out. An empty file also gives true, and Parse then refuses it for having no
// Theora headers.
bool ReadFile(const std::string& path, std::vector<uint8_t>* out)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
    {
        return false;
    }
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0)
    {
        out->insert(out->end(), chunk, chunk + n);
    }
    std::fclose(f);
    return true;
}

// The way back to an earlier frame: packets can only be fed forward, so a fresh decoder starts
// again from packet 0. The old decoder is freed first, and decoded returns to -1 to match the new
// one.
void Restart(Impl& impl)
{
    if (impl.decoder != nullptr)
    {
        th_decode_free(impl.decoder);
    }
    impl.decoder = th_decode_alloc(&impl.info, impl.setup);
    impl.decoded = -1;
}

uint8_t Clamp(int v)
{
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The decoder's picture region as RGBA (BT.601, studio range).
void ToRgba(Impl& impl, const th_ycbcr_buffer planes)
{
    const th_info& info = impl.info;
    const uint32_t w = info.pic_width, h = info.pic_height;
    impl.rgba.resize(size_t(w) * h * 4);
    // Shifts from luma to chroma coordinates: 4:4:4 gives 0 and 0, 4:2:2 halves only x, 4:2:0
    // halves both. With 4:2:0, luma pixel (5, 3) takes its colour from chroma sample (2, 1).
    const int xs = info.pixel_fmt == TH_PF_444 ? 0 : 1, ys = info.pixel_fmt == TH_PF_420 ? 1 : 0;
    for (uint32_t y = 0; y < h; ++y)
    {
        // The picture is a window inside the coded frame, so its offset is added before the chroma
        // shift; Parse has checked that the window fits.
        const uint32_t py = y + info.pic_y;
        const uint8_t* yr = planes[0].data + size_t(py) * planes[0].stride;
        const uint8_t* ur = planes[1].data + size_t(py >> ys) * planes[1].stride;
        const uint8_t* vr = planes[2].data + size_t(py >> ys) * planes[2].stride;
        uint8_t* out = &impl.rgba[size_t(y) * w * 4];
        for (uint32_t x = 0; x < w; ++x)
        {
            const uint32_t px = x + info.pic_x;
            // Fixed point with 8 fraction bits; the 128 added before each shift rounds. White has
            // luma 235: 298 * 219 = 65262, plus 128, shifted by 8 gives 255. Luma 16 gives 0, and
            // values outside the studio range are caught by Clamp.
            const int c = 298 * (yr[px] - 16), d = ur[px >> xs] - 128, e = vr[px >> xs] - 128;
            out[4 * x + 0] = Clamp((c + 409 * e + 128) >> 8);
            out[4 * x + 1] = Clamp((c - 100 * d - 208 * e + 128) >> 8);
            out[4 * x + 2] = Clamp((c + 516 * d + 128) >> 8);
            out[4 * x + 3] = 255;
        }
    }
}

// One logical stream of the file: the video, a sound track, or something this player does not know.
struct Stream
{
    enum Kind
    {
        kUnknown,
        kTheora,
        kVorbis
    } kind = kUnknown;
    ogg_stream_state state;
    // Counts header packets, and for an unknown stream every packet. Zero therefore means that no
    // packet has been seen and the kind is still to be decided.
    int headers = 0;
    std::vector<std::vector<uint8_t>> packets;
    vorbis_info info;
    vorbis_comment comment;
};

// The length test comes first, so the comparison cannot read past a short packet: one type byte
// and six letters make 7.
bool IsTheoraHeader(const ogg_packet& p)
{
    return p.bytes >= 7 && p.packet[0] == 0x80 && std::memcmp(p.packet + 1, "theora", 6) == 0;
}
bool IsVorbisHeader(const ogg_packet& p)
{
    return p.bytes >= 7 && p.packet[0] == 0x01 && std::memcmp(p.packet + 1, "vorbis", 6) == 0;
}

// Rounds to nearest, halves away from zero, and limits peaks that the lossy coding pushed past
// full scale. 0.5 becomes 16383.5 and then 16384; 1.2 becomes 32767.
int16_t ToPcm16(float v)
{
    const float s = v * 32767.0f;
    return static_cast<int16_t>(s > 32767.0f ? 32767 : s < -32768.0f ? -32768 : static_cast<int>(s < 0 ? s - 0.5f : s + 0.5f));
}

// Decodes a Vorbis stream's data packets into interleaved 16-bit frames.
bool DecodeVorbis(Stream& stream, Track* track)
{
    const vorbis_info& vi = stream.info;
    // Refused before anything is allocated. It also guarantees channels of at least 1, which the
    // divisions here and in PlaceTrack rely on.
    if (vi.channels < 1 || vi.channels > static_cast<int>(platform::fmod::kMaxImageChannels) || vi.rate < 1 ||
        vi.rate > 192000)
    {
        gError = "a sound track of a channel count or rate this player does not take";
        return false;
    }
    track->channels = static_cast<uint32_t>(vi.channels);
    track->rate = static_cast<uint32_t>(vi.rate);
    vorbis_dsp_state dsp;
    vorbis_block block;
    if (vorbis_synthesis_init(&dsp, &stream.info) != 0)
    {
        gError = "a sound track that does not decode";
        return false;
    }
    vorbis_block_init(&dsp, &block);
    bool ok = true;
    // Packet numbers go on after the three Vorbis headers, which Parse has already consumed.
    int64_t n = 3;
    for (std::vector<uint8_t>& data : stream.packets)
    {
        ogg_packet packet = {};
        packet.packet = data.data();
        packet.bytes = static_cast<long>(data.size());
        packet.packetno = n++;
        if (vorbis_synthesis(&block, &packet) != 0)
        {
            continue;  // a packet that is not audio data: nothing to play from it
        }
        vorbis_synthesis_blockin(&dsp, &block);
        float** pcm = nullptr;
        int frames;
        // One block can give several runs of samples, or none: the first block only primes the
        // overlap with the next.
        while ((frames = vorbis_synthesis_pcmout(&dsp, &pcm)) > 0)
        {
            // Compared in frames, not samples, and before the run is appended, so the PCM never
            // grows past the limit.
            if (track->pcm.size() / track->channels + static_cast<size_t>(frames) > kMaxTrackFrames)
            {
                gError = "a sound track longer than this player takes";
                ok = false;
                break;
            }
            for (int f = 0; f < frames; ++f)
            {
                for (uint32_t c = 0; c < track->channels; ++c)
                {
                    // The library gives one array per channel; pushing channel by channel within
                    // each frame interleaves them.
                    track->pcm.push_back(ToPcm16(pcm[c][f]));
                }
            }
            // Tells the library that the samples were taken; without it pcmout would return the
            // same ones forever.
            vorbis_synthesis_read(&dsp, frames);
        }
        if (!ok)
        {
            break;
        }
    }
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    return ok;
}

// Fills impl with the video's packets and the decoded tracks, or sets gError and returns false. On
// failure the Theora info, comment and setup stay allocated for BinkOpen to free, while the Ogg
// and Vorbis states are cleared here on both paths.
bool Parse(Impl& impl, const std::vector<uint8_t>& bytes)
{
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
    if (!bytes.empty())
    {
        std::memcpy(buffer, bytes.data(), bytes.size());  // an empty file has no pages: refused below
    }
    ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
    th_info_init(&impl.info);
    th_comment_init(&impl.comment);
    std::map<int, Stream> streams;
    std::vector<int> order;  // serial numbers in the order the file starts them
    int videoSerial = -1;
    bool headersDone = false, ok = true;
    ogg_page page;
    int pageResult;
    // All bytes were handed over at once, so a result of 0, the request for more data, means the
    // end of the file.
    while (ok && (pageResult = ogg_sync_pageout(&sync, &page)) != 0)
    {
        if (pageResult < 0)
        {
            continue;  // bytes that are not a sound page (a damaged one): the next page follows
        }
        const int serial = ogg_page_serialno(&page);
        auto found = streams.find(serial);
        if (found == streams.end())
        {
            // A stream may only enter the map with its beginning-of-stream page, and at most 64
            // streams are kept.
            if (!ogg_page_bos(&page) || streams.size() >= 64)
            {
                continue;  // data of a stream whose start is missing
            }
            found = streams.emplace(serial, Stream()).first;
            ogg_stream_init(&found->second.state, serial);
            vorbis_info_init(&found->second.info);
            vorbis_comment_init(&found->second.comment);
            order.push_back(serial);
        }
        Stream& st = found->second;
        ogg_stream_pagein(&st.state, &page);
        ogg_packet packet;
        while (ok && ogg_stream_packetout(&st.state, &packet) == 1)
        {
            if (st.headers == 0)
            {
                // Decided once, by the stream's first packet. Only the first Theora stream becomes
                // the video; a second one falls through to unknown and its packets are ignored.
                st.kind = IsTheoraHeader(packet) && videoSerial < 0 ? Stream::kTheora
                          : IsVorbisHeader(packet)                 ? Stream::kVorbis
                                                                   : Stream::kUnknown;
                if (st.kind == Stream::kTheora)
                {
                    videoSerial = serial;
                }
            }
            if (st.kind == Stream::kTheora)
            {
                if (!headersDone)
                {
                    // Positive means that a header was taken and more may follow. Zero means that
                    // this packet is already the first picture's data, so it must fall through and
                    // be stored as frame 1.
                    const int r = th_decode_headerin(&impl.info, &impl.comment, &impl.setup, &packet);
                    ++st.headers;
                    if (r > 0)
                    {
                        continue;
                    }
                    if (r < 0)
                    {
                        gError = "not a Theora video";
                        ok = false;
                        break;
                    }
                    headersDone = true;
                }
                // Copied because the packet points into the stream's own buffer, which the next
                // calls on that stream reuse.
                impl.packets.emplace_back(packet.packet, packet.packet + packet.bytes);
            }
            else if (st.kind == Stream::kVorbis)
            {
                if (st.headers < 3)
                {
                    if (vorbis_synthesis_headerin(&st.info, &st.comment, &packet) != 0)
                    {
                        gError = "a sound track whose headers are damaged";
                        ok = false;
                        break;
                    }
                    ++st.headers;
                    continue;
                }
                st.packets.emplace_back(packet.packet, packet.packet + packet.bytes);
            }
            else
            {
                ++st.headers;
            }
        }
    }
    ogg_sync_clear(&sync);
    if (ok && (!headersDone || impl.setup == nullptr))
    {
        gError = "no Theora headers";
        ok = false;
    }
    // Besides limiting the size, this keeps the picture window inside the coded frame, so ToRgba
    // does not read outside the planes.
    if (ok && (impl.info.pic_width == 0 || impl.info.pic_height == 0 || impl.info.pic_width > 4096 ||
               impl.info.pic_height > 4096 || impl.info.pic_x + impl.info.pic_width > impl.info.frame_width ||
               impl.info.pic_y + impl.info.pic_height > impl.info.frame_height))
    {
        gError = "a picture size this player does not take (at most 4096 x 4096)";
        ok = false;
    }
    if (ok && impl.packets.empty())
    {
        gError = "no frames";
        ok = false;
    }
    uint32_t number = 0;
    // Runs after a failure too, since each stream's library state has to be cleared; ok only stops
    // further decoding.
    for (int serial : order)
    {
        Stream& st = streams[serial];
        if (ok && st.kind == Stream::kVorbis)
        {
            if (st.headers < 3)
            {
                gError = "a sound track without its headers";
                ok = false;
            }
            else
            {
                Track track;
                track.number = number;
                ok = DecodeVorbis(st, &track);
                impl.tracks.push_back(std::move(track));
            }
            // Counts Vorbis streams alone: a file that starts video, sound, an unknown stream and
            // sound has tracks 0 and 1.
            ++number;
        }
        ogg_stream_clear(&st.state);
        vorbis_comment_clear(&st.comment);
        vorbis_info_clear(&st.info);
    }
    return ok;
}

Track* FindTrack(Impl& impl, uint32_t number)
{
    for (Track& t : impl.tracks)
    {
        if (t.number == number)
        {
            return &t;
        }
    }
    return nullptr;
}

// The frame's time in a track's sample frames.
uint32_t FramePosition(const HBINK b, const Track& t)
{
    // Frame 1 is time 0. At 30/1 frames a second, frame 16 is 0.5 s, which is sample frame 16000
    // of a 32000 Hz track. A rate of 0 is replaced by 1 to avoid the division by zero.
    const double seconds = double(b->FrameNum - 1) * b->FrameRateDiv / (b->FrameRate != 0 ? b->FrameRate : 1);
    return static_cast<uint32_t>(seconds * t.rate);
}

// Goes from user to used: the channel stops, then the sound is released, and only then is the
// image it plays from dropped. Harmless to call on a track with no sound, as PlaceTrack does the
// first time.
void ReleaseTrackSound(Track& t)
{
    if (t.channel != nullptr)
    {
        t.channel->stop();  // an ended channel answers that it is gone: nothing to stop
        t.channel = nullptr;
    }
    if (t.imageSound != nullptr)
    {
        t.imageSound->release();
        t.imageSound = nullptr;
    }
    // The sub-sound belongs to imageSound and went with it, so the pointer is only reset.
    t.sound = nullptr;
    t.image.clear();
}

// The sound stand-in plays a sound from its start: a track heard from a frame is the track's samples from
// that frame's time on, made a sound of its own.
void PlaceTrack(Impl& impl, Track& t, uint32_t from, bool run)
{
    ReleaseTrackSound(t);
    // Frames, not samples: from = 100 in a stereo track skips 200 values of pcm.
    const uint32_t frames = static_cast<uint32_t>(t.pcm.size() / t.channels);
    if (from >= frames)
    {
        return;  // the frame lies past the track's end: silence
    }
    t.image = platform::fmod::BuildSampleImage(t.pcm.data() + size_t(from) * t.channels, t.channels, frames - from,
                                               t.rate, FMOD_SOUND_FORMAT_PCM16);
    FMOD_CREATESOUNDEXINFO info = {};
    info.cbsize = sizeof(info);
    info.length = static_cast<uint32_t>(t.image.size());
    if (impl.system->createSound(reinterpret_cast<const char*>(t.image.data()),
                                 FMOD_OPENMEMORY_POINT | FMOD_CREATESAMPLE | FMOD_2D | FMOD_LOOP_OFF, &info,
                                 &t.imageSound) != FMOD_OK ||
        t.imageSound->getSubSound(0, &t.sound) != FMOD_OK ||
        impl.system->playSound(FMOD_CHANNEL_FREE, t.sound, true, &t.channel) != FMOD_OK)
    {
        OSReport("BINK: sound track %u of the video does not play\n", t.number);
        // A track that fails stays silent with a null channel, while the video and the other
        // tracks go on.
        ReleaseTrackSound(t);
        return;
    }
    t.channel->setVolume(static_cast<float>(t.volume) / 32768.0f);
    t.channel->setPan((static_cast<float>(t.pan) - 32768.0f) / 32768.0f);
    t.channel->setPaused(!run);
}

// The playing tracks from the shown frame's time; the video's clock starts there too.
void PlaceSound(HBINK b, bool run)
{
    Impl& impl = *static_cast<Impl*>(b->Impl);
    for (size_t i : impl.playing)
    {
        PlaceTrack(impl, impl.tracks[i], FramePosition(b, impl.tracks[i]), run);
    }
    // Taken after the tracks are built, so the time spent building them does not count as time
    // played. BinkWait measures from this pair.
    impl.clockStart = OSGetTime();
    impl.clockFrame = b->FrameNum;
}

// Starts or stops the sound as sound on and pause say.
void ApplySoundState(HBINK b)
{
    Impl& impl = *static_cast<Impl*>(b->Impl);
    const bool run = b->SoundOn != 0 && b->Paused == 0 && !impl.playing.empty();
    // Acts only on the change from stopped to running, so a repeated "sound on" or "unpause" does
    // not restart the sound. Resuming places the tracks anew at the shown frame instead of
    // unpausing the old channels.
    if (run && !impl.soundRunning)
    {
        PlaceSound(b, true);
    }
    else if (!run)
    {
        for (size_t i : impl.playing)
        {
            if (impl.tracks[i].channel != nullptr)
            {
                impl.tracks[i].channel->setPaused(true);
            }
        }
    }
    impl.soundRunning = run;
}

// Chooses the tracks that play: those of the list that the file has, with a sound system to play them.
void StartSound(HBINK b)
{
    Impl& impl = *static_cast<Impl*>(b->Impl);
    impl.system = gSoundSystem;
    if (impl.system == nullptr)
    {
        return;
    }
    for (size_t i = 0; i < impl.tracks.size(); ++i)
    {
        bool wanted = false;
        for (uint32_t k = 0; k < gTrackCount; ++k)
        {
            // A number listed twice still adds the track once.
            wanted = wanted || gTracks[k] == impl.tracks[i].number;
        }
        if (wanted && !impl.tracks[i].pcm.empty())
        {
            impl.playing.push_back(i);
        }
    }
}

// Clears playing as well, after which ApplySoundState would find nothing to run.
void StopSound(Impl& impl)
{
    for (size_t i : impl.playing)
    {
        ReleaseTrackSound(impl.tracks[i]);
    }
    impl.playing.clear();
    impl.soundRunning = false;
}
}  // namespace

extern "C" {
HBINK BinkOpen(const char* name, uint32_t)
{
    gError.clear();
    const char* root = platform::dvd::GetRootFolder();
    std::string path = std::string(root != nullptr && root[0] != 0 ? root : ".") + "/" + (name != nullptr ? name : "");
    std::vector<uint8_t> bytes;
    if (name == nullptr || !ReadFile(path, &bytes))
    {
        gError = "cannot open the file";
        return nullptr;
    }
    Impl* impl = new Impl();
    if (!Parse(*impl, bytes))
    {
        // Parse can fail before the setup header has been read, which leaves setup null.
        if (impl->setup != nullptr)
        {
            th_setup_free(impl->setup);
        }
        th_info_clear(&impl->info);
        th_comment_clear(&impl->comment);
        delete impl;
        return nullptr;
    }
    // A file without any sound opens whatever the list says; only a file with sound must have all
    // the listed tracks.
    if (!impl->tracks.empty())
    {
        for (uint32_t k = 0; k < gTrackCount; ++k)
        {
            if (FindTrack(*impl, gTracks[k]) == nullptr)
            {
                gError = "the video has no sound track " + std::to_string(gTracks[k]);
                th_setup_free(impl->setup);
                th_info_clear(&impl->info);
                th_comment_clear(&impl->comment);
                delete impl;
                return nullptr;
            }
        }
    }
    Restart(*impl);
    // Zeros the picture, so a copy made before the first BinkDoFrame reads defined pixels.
    impl->rgba.assign(size_t(impl->info.pic_width) * impl->info.pic_height * 4, 0);
    HBINK b = new BINK();
    b->Width = impl->info.pic_width;
    b->Height = impl->info.pic_height;
    b->Frames = static_cast<uint32_t>(impl->packets.size());
    b->FrameNum = 1;
    b->FrameRate = impl->info.fps_numerator;
    b->FrameRateDiv = impl->info.fps_denominator != 0 ? impl->info.fps_denominator : 1;
    b->SoundOn = 1;
    b->Impl = impl;
    // Needs b->Impl set. ApplySoundState comes second because it reads the playing list made here,
    // as well as SoundOn, FrameNum and the frame rate.
    StartSound(b);
    ApplySoundState(b);
    return b;
}

void BinkClose(HBINK b)
{
    if (b == nullptr)
    {
        return;
    }
    Impl* impl = I(b);
    // First, because the sounds still play from image memory that delete impl gives back.
    StopSound(*impl);
    th_decode_free(impl->decoder);
    th_setup_free(impl->setup);
    th_info_clear(&impl->info);
    th_comment_clear(&impl->comment);
    delete impl;
    delete b;
}

// The pointer refers to gError itself, so copy the text if it must survive the next BinkOpen.
const char* BinkGetError(void)
{
    return gError.c_str();
}

int32_t BinkDoFrame(HBINK b)
{
    Impl& impl = *I(b);
    const int64_t want = int64_t(b->FrameNum) - 1;
    if (want < 0 || want >= int64_t(impl.packets.size()))
    {
        return -1;
    }
    // Handled before the early return below, so a jump to the frame already decoded still moves
    // the sound.
    if (impl.resync)
    {
        // After a jump, a loop or the open: the sound from the frame's time, the clock from now.
        impl.resync = false;
        if (impl.soundRunning)
        {
            PlaceSound(b, true);
        }
    }
    if (want == impl.decoded)
    {
        return 0;
    }
    if (want < impl.decoded)
    {
        Restart(impl);  // back: from the first frame, a key frame
    }
    int32_t result = 0;
    // Frames between are decoded too, since a Theora picture may build on the one before. With
    // decoded = 4 and FrameNum = 9, packets 5 to 8 are fed and only 8 is converted.
    for (int64_t p = impl.decoded + 1; p <= want; ++p)
    {
        std::vector<uint8_t>& data = impl.packets[size_t(p)];
        ogg_packet packet = {};
        packet.packet = data.data();
        packet.bytes = static_cast<long>(data.size());
        packet.packetno = p + 3;
        ogg_int64_t granule = 0;
        const int r = th_decode_packetin(impl.decoder, &packet, &granule);
        if (r == 0)
        {
            th_ycbcr_buffer planes;
            if (p == want && th_decode_ycbcr_out(impl.decoder, planes) == 0)
            {
                // Converting just the wanted picture spares the colour work for frames passed on
                // the way.
                ToRgba(impl, planes);
            }
        }
        else if (r != TH_DUPFRAME)
        {
            result = -1;
        }
        ++gDecodes;
    }
    // Set even after damage, so the decoder's position and this index stay in step.
    impl.decoded = want;
    return result;
}

void BinkNextFrame(HBINK b)
{
    if (b->FrameNum >= b->Frames)
    {
        b->FrameNum = 1;
        // Frame 1 lies before the clock's start frame, so the sound and clock must start over;
        // plain steps forward keep them running.
        I(b)->resync = true;
    }
    else
    {
        ++b->FrameNum;
    }
}

int32_t BinkWait(HBINK b)
{
    Impl& impl = *I(b);
    // While resync is set the clock still belongs to the old position, so the frame counts as due,
    // and the BinkDoFrame that follows starts the clock afresh.
    if (!impl.soundRunning || impl.resync || b->FrameRate == 0)
    {
        return 0;
    }
    // The next frame is due once the engine's clock has moved its time past the frame the clock started at.
    const double due = double(b->FrameNum + 1 - impl.clockFrame) * b->FrameRateDiv / b->FrameRate;
    // Time is taken from the clock's start, not from the last frame, so one late frame does not
    // delay the rest. At 30/1 with clockFrame 1, frame 3 is held until 3/30 = 0.1 s have passed.
    const double elapsed = double(OSGetTime() - impl.clockStart) / OS_TIMER_CLOCK;
    // The tiny addition keeps floating-point rounding from holding back a frame that is exactly
    // due.
    return elapsed + 1e-9 >= due ? 0 : 1;
}

int32_t BinkShouldSkip(HBINK)
{
    return 0;
}

// Limits the frame to 1..Frames, so 0 gives the first and too large a number the last. No picture
// changes until BinkDoFrame.
void BinkGoto(HBINK b, uint32_t frame, int32_t)
{
    b->FrameNum = frame < 1 ? 1 : frame > b->Frames ? b->Frames : frame;
    I(b)->resync = true;
}

int32_t BinkPause(HBINK b, int32_t pause)
{
    b->Paused = pause != 0;
    ApplySoundState(b);
    return static_cast<int32_t>(b->Paused);
}

void BinkSetSoundOnOff(HBINK b, int32_t on)
{
    b->SoundOn = on != 0;
    ApplySoundState(b);
}

void BinkSetSoundTrack(uint32_t count, const uint32_t* tracks)
{
    // Longer lists are cut to the 32 entries that gTracks holds.
    gTrackCount = count > 32 ? 32 : count;
    for (uint32_t i = 0; i < gTrackCount; ++i)
    {
        gTracks[i] = tracks != nullptr ? tracks[i] : 0;
    }
}

void BinkSetVolume(HBINK b, uint32_t track, int32_t volume)
{
    I(b)->volumes[track] = volume;
    if (Track* t = FindTrack(*I(b), track))
    {
        // Negative values mute, and there is no upper limit: 16384 is gain 0.5 and 65536 is 2.0.
        t->volume = volume < 0 ? 0 : volume;
        if (t->channel != nullptr)
        {
            t->channel->setVolume(static_cast<float>(t->volume) / 32768.0f);
        }
    }
}

void BinkSetPan(HBINK b, uint32_t track, int32_t pan)
{
    if (Track* t = FindTrack(*I(b), track))
    {
        // Maps 0 to -1.0 (left), 32768 to 0.0 and 65536 to 1.0 (right).
        t->pan = pan;
        if (t->channel != nullptr)
        {
            t->channel->setPan((static_cast<float>(pan) - 32768.0f) / 32768.0f);
        }
    }
}

int32_t BinkOpenAX(uintptr_t param)
{
    gSoundSystem = reinterpret_cast<FMOD::System*>(param);
    return 1;
}

int32_t BinkSetSoundSystem(BINKSNDSYSOPEN open, uintptr_t param)
{
    // A null open function changes nothing, so the system set earlier stays in use.
    return open != nullptr ? open(param) : 0;
}

void BinkCopyToBufferRGBA(HBINK b, void* dest, uint32_t pitch, uint32_t width, uint32_t height)
{
    Impl& impl = *I(b);
    const uint32_t w = width < b->Width ? width : b->Width, h = height < b->Height ? height : b->Height;
    for (uint32_t y = 0; y < h; ++y)
    {
        // Source rows are b->Width pixels apart even when fewer are copied. Each destination row
        // receives w * 4 bytes, and the rest of its pitch is left alone.
        std::memcpy(static_cast<uint8_t*>(dest) + size_t(y) * pitch, &impl.rgba[size_t(y) * b->Width * 4], w * 4);
    }
}
}

namespace platform
{
namespace bink
{
uint32_t GetSoundTrackCount()
{
    return gTrackCount;
}
const uint32_t* GetSoundTracks()
{
    return gTracks;
}
int32_t GetTrackVolume(HBINK b, uint32_t track)
{
    auto it = I(b)->volumes.find(track);
    // -1 stands for a track whose volume was not set on this video.
    return it != I(b)->volumes.end() ? it->second : -1;
}
uint32_t GetDecodeCount()
{
    return gDecodes;
}
uint32_t GetFileTrackCount(HBINK b)
{
    return static_cast<uint32_t>(I(b)->tracks.size());
}
uint32_t GetPlayingTrackCount(HBINK b)
{
    return static_cast<uint32_t>(I(b)->playing.size());
}
}  // namespace bink
}  // namespace platform
