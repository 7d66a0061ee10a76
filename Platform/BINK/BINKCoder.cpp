/*
 * Codes RGB pictures and 16-bit sound into one Ogg file in memory, with a Theora stream for the
 * video and a Vorbis stream for each track. The headers of all streams are written first, then all
 * the video data, then each track's data in turn. Video and sound are thus not interleaved, which
 * suits a reader that loads the whole file before playing. Each stage puts packets into its Ogg
 * stream and appends the pages that come out to the result, and unusable input throws
 * std::logic_error.
 */
#include "Platform/BINK/BINKCoder.h"

#include <theora/theoraenc.h>

#include <cstring>
#include <stdexcept>

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

namespace platform
{
namespace bink
{
namespace
{
// Copies at once, because the page points into the stream's buffers and is valid only until the
// next call on that stream.
void Append(std::vector<uint8_t>& out, const ogg_page& page)
{
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

// Rounds to nearest by adding 0.5 before the cut: 235.045 gives 235 and 239.945 gives 240.
uint8_t Clamp(double v)
{
    return static_cast<uint8_t>(v < 0.0 ? 0.0 : v > 255.0 ? 255.0 : v + 0.5);
}
}  // namespace

std::vector<uint8_t> CodeTheoraVideo(const std::vector<std::vector<uint8_t>>& rgbFrames, uint32_t width, uint32_t height,
                                 uint32_t fpsNumerator, uint32_t fpsDenominator)
{
    return CodeTheoraVideo(rgbFrames, width, height, fpsNumerator, fpsDenominator, {});
}

namespace
{
// One Vorbis stream coding a track.
struct VorbisCoder
{
    vorbis_info info;
    vorbis_comment comment;
    vorbis_dsp_state dsp;
    vorbis_block block;
    ogg_stream_state stream;
};

// Takes out every block the coder can complete so far. Only full pages are written; the caller
// flushes the last, partly filled one.
void FlushPackets(VorbisCoder& c, std::vector<uint8_t>& out)
{
    ogg_packet packet;
    ogg_page page;
    while (vorbis_analysis_blockout(&c.dsp, &c.block) == 1)
    {
        vorbis_analysis(&c.block, nullptr);
        vorbis_bitrate_addblock(&c.block);
        while (vorbis_bitrate_flushpacket(&c.dsp, &packet) != 0)
        {
            ogg_stream_packetin(&c.stream, &packet);
            while (ogg_stream_pageout(&c.stream, &page) != 0)
            {
                Append(out, page);
            }
        }
    }
}
}  // namespace

std::vector<uint8_t> CodeTheoraVideo(const std::vector<std::vector<uint8_t>>& rgbFrames, uint32_t width, uint32_t height,
                                 uint32_t fpsNumerator, uint32_t fpsDenominator, const std::vector<SoundTrack>& tracks)
{
    // Chroma has half the size in both directions, so an odd row or column would have no complete
    // 2 x 2 group.
    if (width == 0 || height == 0 || width % 2 != 0 || height % 2 != 0)
    {
        throw std::logic_error("a video's size must be even and not 0");
    }
    th_info info;
    th_info_init(&info);
    // Theora codes whole 16 x 16 blocks, so the frame is rounded up and the picture sits inside
    // it: a width of 100 gives a frame of 112.
    info.frame_width = (width + 15) & ~15u;
    info.frame_height = (height + 15) & ~15u;
    info.pic_width = width;
    info.pic_height = height;
    info.pic_x = 0;
    info.pic_y = 0;
    info.fps_numerator = fpsNumerator;
    info.fps_denominator = fpsDenominator;
    info.aspect_numerator = 1;
    info.aspect_denominator = 1;
    info.colorspace = TH_CS_UNSPECIFIED;
    info.pixel_fmt = TH_PF_420;
    info.quality = 63;
    info.keyframe_granule_shift = 0;  // every frame a key frame
    th_enc_ctx* encoder = th_encode_alloc(&info);
    th_info_clear(&info);
    if (encoder == nullptr)
    {
        throw std::logic_error("the Theora coder refused the video's settings");
    }
    ogg_stream_state stream;
    ogg_stream_init(&stream, 0x5645);
    std::vector<uint8_t> out;
    th_comment comment;
    th_comment_init(&comment);
    ogg_packet packet;
    ogg_page page;
    // Every stream's first page comes before any other page; then the remaining headers, then the data.
    bool first = true;
    std::vector<VorbisCoder> coders(tracks.size());
    while (th_encode_flushheader(encoder, &comment, &packet) > 0)
    {
        ogg_stream_packetin(&stream, &packet);
        // Flush, not pageout: the first header has to stand alone on its page, and pageout would
        // wait for more data.
        while (ogg_stream_flush(&stream, &page) != 0)
        {
            Append(out, page);
        }
        if (!first)
        {
            continue;
        }
        first = false;
        // Runs once, right after the video's first page, so each track's first page lands before
        // any second header.
        for (size_t i = 0; i < tracks.size(); ++i)
        {
            VorbisCoder& c = coders[i];
            if (tracks[i].channels == 0 || tracks[i].rate == 0 || tracks[i].pcm.size() % tracks[i].channels != 0)
            {
                throw std::logic_error("a sound track of no channels, no rate or a part frame");
            }
            vorbis_info_init(&c.info);
            if (vorbis_encode_init_vbr(&c.info, static_cast<long>(tracks[i].channels), static_cast<long>(tracks[i].rate),
                                       0.9f) != 0)
            {
                throw std::logic_error("the Vorbis coder refused a sound track's settings");
            }
            vorbis_comment_init(&c.comment);
            vorbis_analysis_init(&c.dsp, &c.info);
            vorbis_block_init(&c.dsp, &c.block);
            // Serial numbers must differ within a file. Counting up from this base stays clear of
            // the video's number for up to 5360 tracks.
            ogg_stream_init(&c.stream, 0x4155 + static_cast<int>(i));
            ogg_packet id, comm, code;
            vorbis_analysis_headerout(&c.dsp, &c.comment, &id, &comm, &code);
            ogg_stream_packetin(&c.stream, &id);
            while (ogg_stream_flush(&c.stream, &page) != 0)
            {
                Append(out, page);
            }
            // Held in the stream for now; they are flushed only after the video's remaining
            // headers are out.
            ogg_stream_packetin(&c.stream, &comm);
            ogg_stream_packetin(&c.stream, &code);
        }
    }
    th_comment_clear(&comment);
    for (VorbisCoder& c : coders)
    {
        // Ends the header page here, because Vorbis sound data must begin on a fresh page.
        while (ogg_stream_flush(&c.stream, &page) != 0)
        {
            Append(out, page);
        }
    }
    const uint32_t fw = (width + 15) & ~15u, fh = (height + 15) & ~15u;
    // Filled with black (luma 16, chroma 128). The loops below write only the picture area, so the
    // padding up to the frame size stays black for every frame.
    std::vector<uint8_t> y(size_t(fw) * fh, 16), u(size_t(fw / 2) * (fh / 2), 128), v(u.size(), 128);
    for (size_t f = 0; f < rgbFrames.size(); ++f)
    {
        const std::vector<uint8_t>& rgb = rgbFrames[f];
        if (rgb.size() != size_t(width) * height * 3)
        {
            throw std::logic_error("a video frame of the wrong size");
        }
        for (uint32_t row = 0; row < height; ++row)
        {
            for (uint32_t x = 0; x < width; ++x)
            {
                const uint8_t* p = &rgb[(size_t(row) * width + x) * 3];
                // Studio range, the counterpart of the player's conversion: white gives 16 + 0.859
                // * 255 = 235.045, stored as 235, and black gives 16.
                y[size_t(row) * fw + x] = Clamp(16.0 + 0.257 * p[0] + 0.504 * p[1] + 0.098 * p[2]);
            }
        }
        for (uint32_t row = 0; row < height / 2; ++row)
        {
            for (uint32_t x = 0; x < width / 2; ++x)
            {
                double r = 0, g = 0, b = 0;
                for (int k = 0; k < 4; ++k)
                {
                    // k walks the 2 x 2 group: k / 2 is the row and k % 2 the column. The average
                    // of the four pixels gives one chroma sample; pure red yields u 90 and v 240.
                    const uint8_t* p = &rgb[((size_t(row) * 2 + k / 2) * width + x * 2 + k % 2) * 3];
                    r += p[0] / 4.0;
                    g += p[1] / 4.0;
                    b += p[2] / 4.0;
                }
                u[size_t(row) * (fw / 2) + x] = Clamp(128.0 - 0.148 * r - 0.291 * g + 0.439 * b);
                v[size_t(row) * (fw / 2) + x] = Clamp(128.0 + 0.439 * r - 0.368 * g - 0.071 * b);
            }
        }
        th_ycbcr_buffer planes;
        planes[0] = {static_cast<int>(fw), static_cast<int>(fh), static_cast<int>(fw), y.data()};
        planes[1] = {static_cast<int>(fw / 2), static_cast<int>(fh / 2), static_cast<int>(fw / 2), u.data()};
        planes[2] = {static_cast<int>(fw / 2), static_cast<int>(fh / 2), static_cast<int>(fw / 2), v.data()};
        if (th_encode_ycbcr_in(encoder, planes) != 0)
        {
            th_encode_free(encoder);
            ogg_stream_clear(&stream);
            throw std::logic_error("the Theora coder refused a frame");
        }
        const bool last = f + 1 == rgbFrames.size();
        // The flag on the last frame marks the end of the stream in its final packet.
        while (th_encode_packetout(encoder, last ? 1 : 0, &packet) > 0)
        {
            ogg_stream_packetin(&stream, &packet);
            while (ogg_stream_pageout(&stream, &page) != 0)
            {
                Append(out, page);
            }
        }
    }
    while (ogg_stream_flush(&stream, &page) != 0)
    {
        Append(out, page);
    }
    th_encode_free(encoder);
    ogg_stream_clear(&stream);
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        VorbisCoder& c = coders[i];
        const SoundTrack& t = tracks[i];
        const size_t frames = t.pcm.size() / t.channels;
        // Feeds the coder in small blocks, so its buffer stays small: 2500 frames go in as 1024,
        // 1024 and 452.
        for (size_t at = 0; at < frames; at += 1024)
        {
            const size_t n = frames - at < 1024 ? frames - at : 1024;
            float** buffer = vorbis_analysis_buffer(&c.dsp, static_cast<int>(n));
            for (size_t f = 0; f < n; ++f)
            {
                for (uint32_t ch = 0; ch < t.channels; ++ch)
                {
                    // Splits the interleaved samples into one array per channel and scales them to
                    // -1.0 up to just under 1.0.
                    buffer[ch][f] = static_cast<float>(t.pcm[(at + f) * t.channels + ch]) / 32768.0f;
                }
            }
            vorbis_analysis_wrote(&c.dsp, static_cast<int>(n));
            FlushPackets(c, out);
        }
        // A count of 0 declares the end of the sound, which lets the coder release the blocks it
        // still holds back. An empty track gets only this call.
        vorbis_analysis_wrote(&c.dsp, 0);
        FlushPackets(c, out);
        while (ogg_stream_flush(&c.stream, &page) != 0)
        {
            Append(out, page);
        }
        // Cleared from user to used: block before dsp, and info last, because the others were set
        // up from it.
        ogg_stream_clear(&c.stream);
        vorbis_block_clear(&c.block);
        vorbis_dsp_clear(&c.dsp);
        vorbis_comment_clear(&c.comment);
        vorbis_info_clear(&c.info);
    }
    return out;
}
}  // namespace bink
}  // namespace platform
