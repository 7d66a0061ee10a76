// The compressed form of an image, and the bytes of files.
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

namespace lub
{

// ---------------------------------------------------------------------------------------------------------
// Compressed form

std::vector<uint8_t> CompressImage(const std::vector<uint8_t>& image, uint32_t chunk, int level)
{
    // The result is a run of blocks, each a 4-byte length in the host's byte order followed by one
    // complete zlib stream of that many bytes. No block depends on an earlier one, which lets
    // DecompressImage inflate them one at a time.
    std::vector<uint8_t> out;
    size_t at = 0;
    while (at < image.size())
    {
        uLong take = static_cast<uLong>(std::min<size_t>(chunk, image.size() - at));
        for (;;)
        {
            // compressBound gives the worst-case size to allocate; compress2 then lowers room to
            // the bytes it wrote.
            uLongf room = compressBound(take);
            std::vector<uint8_t> block(room);
            if (compress2(block.data(), &room, &image[at], take, level) != Z_OK)
            {
                throw std::runtime_error("lub: zlib failed to compress a block");
            }
            // The limit covers the length word too. Input whose block is too big is halved until
            // it fits, and the outer loop goes on after what was taken: with chunk 65536, one
            // halving takes 32768 bytes and the next block starts at 32768.
            if (room + 4 <= lip::kCompressedBlockMax)
            {
                const uint32_t length = static_cast<uint32_t>(room);
                const size_t start = out.size();
                out.resize(start + 4 + room);
                std::memcpy(&out[start], &length, 4);
                std::memcpy(&out[start + 4], block.data(), room);
                break;
            }
            take /= 2;
        }
        at += take;
    }
    return out;
}

// Returns false at the first malformed block; image then still holds whatever was inflated up to
// there.
bool DecompressImage(const std::vector<uint8_t>& compressed, std::vector<uint8_t>* image)
{
    image->clear();
    size_t at = 0;
    while (at < compressed.size())
    {
        uint32_t length = 0;
        if (compressed.size() - at < 4)
        {
            return false;
        }
        std::memcpy(&length, &compressed[at], 4);
        if (length + 4 > lip::kCompressedBlockMax || length > compressed.size() - at - 4)
        {
            return false;
        }
        z_stream stream;
        std::memset(&stream, 0, sizeof(stream));
        if (inflateInit(&stream) != Z_OK)
        {
            return false;
        }
        stream.next_in = const_cast<Bytef*>(&compressed[at + 4]);
        stream.avail_in = length;
        int result = Z_OK;
        uint8_t buffer[65536];
        while (result == Z_OK)
        {
            stream.next_out = buffer;
            stream.avail_out = sizeof(buffer);
            result = inflate(&stream, Z_NO_FLUSH);
            image->insert(image->end(), buffer, buffer + (sizeof(buffer) - stream.avail_out));
            // Input used up with room left in the buffer means the stream was cut short. With a
            // full buffer zlib may still hold output, so the loop has to go round again.
            if (result == Z_OK && stream.avail_in == 0 && stream.avail_out != 0)
            {
                break;
            }
        }
        inflateEnd(&stream);
        if (result != Z_STREAM_END)
        {
            return false;
        }
        at += 4 + length;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Files

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
    {
        if (error != nullptr)
        {
            *error = "cannot create \"" + path + "\": " + std::strerror(errno);
        }
        return false;
    }
    // fclose writes out what is still buffered, so a full disk may show only there. It runs even
    // after a failed write, which releases the handle.
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    if (!(written && closed))
    {
        if (error != nullptr)
        {
            *error = "cannot write \"" + path + "\"";
        }
        return false;
    }
    return true;
}

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
    {
        return false;
    }
    bytes->clear();
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) != 0)
    {
        bytes->insert(bytes->end(), buffer, buffer + got);
    }
    // fread returns 0 both at the end and on an error; ferror tells them apart and must be asked
    // before the file is closed.
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

}  // namespace lub
