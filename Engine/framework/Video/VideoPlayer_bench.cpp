// Video frames decoded and copied per second at 640 x 480: the video player's update (decode, colour
// conversion, draw into the frame buffer, copy into the texture, the GPU's work included) against
// libtheora's own decode loop on the same file (packets in, pictures out), in the same run.
#include <benchmark/benchmark.h>

#include <theora/theoradec.h>

#include <cstdio>
#include <string>
#include <vector>

#include <ogg/ogg.h>

#include "Engine/Libraries/H/Graphics/HGGraphicsMgr.h"
#include "Engine/framework/Video/VideoPlayer.h"
#include "Platform/BINK/BINKCoder.h"
#include "Platform/DVD/DVD.h"
#include "Platform/GX/GX.h"
#include "Testing/TempFolder.h"

namespace
{
const uint32_t kW = 640, kH = 480, kFrames = 30;

// Codes the test clip, writes it to a temporary folder that becomes the disc's root, and starts
// the graphics manager. The coded bytes stay in memory for the decode loop, which reads no file.
struct Disc
{
    Disc() : folder("videobench_")
    {
        std::vector<std::vector<uint8_t>> frames;
        for (uint32_t f = 0; f < kFrames; ++f)
        {
            std::vector<uint8_t> rgb(size_t(kW) * kH * 3);
            for (uint32_t y = 0; y < kH; ++y)
            {
                for (uint32_t x = 0; x < kW; ++x)
                {
                    uint8_t* p = &rgb[(size_t(y) * kW + x) * 3];
                    // Each channel's pattern shifts with f, so successive frames differ: the top
                    // left pixel is 0, 0, 0 in frame 0 and 24, 12, 3 in frame 3.
                    p[0] = static_cast<uint8_t>((x + f * 8) & 0xFF);
                    p[1] = static_cast<uint8_t>((y * 2 + f * 4) & 0xFF);
                    p[2] = static_cast<uint8_t>(((x ^ y) + f) & 0xFF);
                }
            }
            frames.push_back(rgb);
        }
        bytes = platform::bink::CodeTheoraVideo(frames, kW, kH, 30, 1);
        // When the file cannot be written, setup still goes on; the player's benchmark then finds
        // no video and reports an error.
        if (FILE* file = std::fopen((folder.Path() + "/BENCH.OGV").c_str(), "wb"))
        {
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
        platform::dvd::SetRootFolder(folder.Path().c_str());
        HGGraphicsMgr_SP::sOptions options = {0, 0x100000, false, false, false};
        HGGraphicsMgr::GetInstance()->Start(&options);
    }
    testutil::TempFolder folder;
    std::vector<uint8_t> bytes;
};
Disc& TheDisc()
{
    // Built on the first call and then shared, so coding the clip stays outside the timed loops
    // whichever benchmark runs first.
    static Disc disc;
    return disc;
}

void BM_VideoPlayerFrames(benchmark::State& state)
{
    TheDisc();
    graphics::VideoPlayer& player = *graphics::VideoPlayer::GetInstance();
    // The loop flag 0x8 keeps the video alive for any number of iterations. Without it the player
    // would be released after 30 frames and further updates would time nothing.
    if (player.Play("BENCH.OGV", 0, 0x06800001u, nullptr, 1 | 0x8) != 0)
    {
        state.SkipWithError("the video does not play");
        return;
    }
    for (auto _ : state)
    {
        player.Update();
        GXDrawDone();
    }
    player.Stop();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VideoPlayerFrames)->Unit(benchmark::kMillisecond);

void BM_TheoraDecodeLoop(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = TheDisc().bytes;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
    // The whole file goes in at once, so the page loop below can run until no page is left without
    // feeding more data.
    std::copy(bytes.begin(), bytes.end(), buffer);
    ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
    th_info info;
    th_comment comment;
    th_setup_info* setup = nullptr;
    th_info_init(&info);
    th_comment_init(&comment);
    ogg_stream_state stream;
    bool init = false;
    std::vector<std::vector<uint8_t>> packets;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1)
    {
        if (!init)
        {
            // The stream takes its serial number from the first page, which fits a file with a
            // single stream.
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            init = true;
        }
        ogg_stream_pagein(&stream, &page);
        ogg_packet packet;
        while (ogg_stream_packetout(&stream, &packet) == 1)
        {
            // A positive answer means that a header packet was consumed; the rest are kept as
            // picture data. Their bytes are copied because libogg may reuse its own memory on
            // later calls.
            if (th_decode_headerin(&info, &comment, &setup, &packet) <= 0)
            {
                packets.emplace_back(packet.packet, packet.packet + packet.bytes);
            }
        }
    }
    // The decoder can be allocated only now, when the headers have filled info and setup.
    th_dec_ctx* decoder = th_decode_alloc(&info, setup);
    size_t next = 0;
    for (auto _ : state)
    {
        ogg_packet packet = {};
        packet.packet = packets[next].data();
        packet.bytes = static_cast<long>(packets[next].size());
        ogg_int64_t granule = 0;
        th_decode_packetin(decoder, &packet, &granule);
        th_ycbcr_buffer planes;
        th_decode_ycbcr_out(decoder, planes);
        benchmark::DoNotOptimize(planes[0].data);
        // After the last packet decoding starts over at the first, which works because a Theora
        // stream begins with a key frame.
        next = (next + 1) % packets.size();
    }
    th_decode_free(decoder);
    th_setup_free(setup);
    th_info_clear(&info);
    th_comment_clear(&comment);
    ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TheoraDecodeLoop)->Unit(benchmark::kMillisecond);
}  // namespace
