#include "Platform/BINK/BINK.h"

#include <theora/theoradec.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <ogg/ogg.h>

#include "Platform/DVD/DVD.h"

namespace
{
std::string gError;
uint32_t gTrackCount = 0;
uint32_t gTracks[32] = {};
uint32_t gDecodes = 0;

struct Impl
{
    th_info info;
    th_comment comment;
    th_setup_info* setup = nullptr;
    th_dec_ctx* decoder = nullptr;
    std::vector<std::vector<uint8_t>> packets;  // the data packets, one a frame
    std::vector<uint8_t> rgba;                  // the last decoded picture
    int64_t decoded = -1;                       // index of the packet decoded last
    std::map<uint32_t, int32_t> volumes;
};

Impl* I(HBINK b)
{
    return static_cast<Impl*>(b->Impl);
}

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
    const int xs = info.pixel_fmt == TH_PF_444 ? 0 : 1, ys = info.pixel_fmt == TH_PF_420 ? 1 : 0;
    for (uint32_t y = 0; y < h; ++y)
    {
        const uint32_t py = y + info.pic_y;
        const uint8_t* yr = planes[0].data + size_t(py) * planes[0].stride;
        const uint8_t* ur = planes[1].data + size_t(py >> ys) * planes[1].stride;
        const uint8_t* vr = planes[2].data + size_t(py >> ys) * planes[2].stride;
        uint8_t* out = &impl.rgba[size_t(y) * w * 4];
        for (uint32_t x = 0; x < w; ++x)
        {
            const uint32_t px = x + info.pic_x;
            const int c = 298 * (yr[px] - 16), d = ur[px >> xs] - 128, e = vr[px >> xs] - 128;
            out[4 * x + 0] = Clamp((c + 409 * e + 128) >> 8);
            out[4 * x + 1] = Clamp((c - 100 * d - 208 * e + 128) >> 8);
            out[4 * x + 2] = Clamp((c + 516 * d + 128) >> 8);
            out[4 * x + 3] = 255;
        }
    }
}

bool Parse(Impl& impl, const std::vector<uint8_t>& bytes)
{
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
    std::memcpy(buffer, bytes.data(), bytes.size());
    ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
    th_info_init(&impl.info);
    th_comment_init(&impl.comment);
    ogg_stream_state stream;
    bool haveStream = false, headersDone = false, ok = true;
    ogg_page page;
    while (ok && ogg_sync_pageout(&sync, &page) == 1)
    {
        if (!haveStream)
        {
            if (!ogg_page_bos(&page))
            {
                continue;
            }
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            haveStream = true;
        }
        if (ogg_page_serialno(&page) != stream.serialno)
        {
            continue;  // another stream (sound) of the file
        }
        ogg_stream_pagein(&stream, &page);
        ogg_packet packet;
        while (ogg_stream_packetout(&stream, &packet) == 1)
        {
            if (!headersDone)
            {
                const int r = th_decode_headerin(&impl.info, &impl.comment, &impl.setup, &packet);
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
            impl.packets.emplace_back(packet.packet, packet.packet + packet.bytes);
        }
    }
    if (haveStream)
    {
        ogg_stream_clear(&stream);
    }
    ogg_sync_clear(&sync);
    if (ok && (!headersDone || impl.setup == nullptr))
    {
        gError = "no Theora headers";
        ok = false;
    }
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
    return ok;
}
}  // namespace

extern "C" {
HBINK BinkOpen(const char* name, uint32_t)
{
    gError.clear();
    const char* root = platform::dvd::GetRootFolder();
    std::string path = std::string(root != nullptr ? root : ".") + "/" + (name != nullptr ? name : "");
    std::vector<uint8_t> bytes;
    if (name == nullptr || !ReadFile(path, &bytes))
    {
        gError = "cannot open the file";
        return nullptr;
    }
    Impl* impl = new Impl();
    if (!Parse(*impl, bytes))
    {
        if (impl->setup != nullptr)
        {
            th_setup_free(impl->setup);
        }
        th_info_clear(&impl->info);
        th_comment_clear(&impl->comment);
        delete impl;
        return nullptr;
    }
    Restart(*impl);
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
    return b;
}

void BinkClose(HBINK b)
{
    if (b == nullptr)
    {
        return;
    }
    Impl* impl = I(b);
    th_decode_free(impl->decoder);
    th_setup_free(impl->setup);
    th_info_clear(&impl->info);
    th_comment_clear(&impl->comment);
    delete impl;
    delete b;
}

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
    if (want == impl.decoded)
    {
        return 0;
    }
    if (want < impl.decoded)
    {
        Restart(impl);  // back: from the first frame, a key frame
    }
    int32_t result = 0;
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
                ToRgba(impl, planes);
            }
        }
        else if (r != TH_DUPFRAME)
        {
            result = -1;
        }
        ++gDecodes;
    }
    impl.decoded = want;
    return result;
}

void BinkNextFrame(HBINK b)
{
    b->FrameNum = b->FrameNum >= b->Frames ? 1 : b->FrameNum + 1;
}

int32_t BinkWait(HBINK)
{
    return 0;
}

int32_t BinkShouldSkip(HBINK)
{
    return 0;
}

void BinkGoto(HBINK b, uint32_t frame, int32_t)
{
    b->FrameNum = frame < 1 ? 1 : frame > b->Frames ? b->Frames : frame;
}

int32_t BinkPause(HBINK b, int32_t pause)
{
    b->Paused = pause != 0;
    return static_cast<int32_t>(b->Paused);
}

void BinkSetSoundOnOff(HBINK b, int32_t on)
{
    b->SoundOn = on != 0;
}

void BinkSetSoundTrack(uint32_t count, const uint32_t* tracks)
{
    gTrackCount = count > 32 ? 32 : count;
    for (uint32_t i = 0; i < gTrackCount; ++i)
    {
        gTracks[i] = tracks != nullptr ? tracks[i] : 0;
    }
}

void BinkSetVolume(HBINK b, uint32_t track, int32_t volume)
{
    I(b)->volumes[track] = volume;
}

void BinkSetPan(HBINK, uint32_t, int32_t) {}

void BinkCopyToBufferRGBA(HBINK b, void* dest, uint32_t pitch, uint32_t width, uint32_t height)
{
    Impl& impl = *I(b);
    const uint32_t w = width < b->Width ? width : b->Width, h = height < b->Height ? height : b->Height;
    for (uint32_t y = 0; y < h; ++y)
    {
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
    return it != I(b)->volumes.end() ? it->second : -1;
}
uint32_t GetDecodeCount()
{
    return gDecodes;
}
}  // namespace bink
}  // namespace platform
