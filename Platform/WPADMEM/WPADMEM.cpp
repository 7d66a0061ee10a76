/*
 * Keeps each remote's memory in a file under the NAND root folder and serves it through calls that
 * complete later. A call does its whole transfer at once, but the result waits in gCompletions
 * until Poll runs the callback. Tests steer the answers by queueing results, taking remotes away
 * and setting the time. A write also stamps the title and time set beforehand. In the file the
 * title starts at byte 0, the time at 32 and the game data at 64.
 */
#include "Platform/WPADMEM/WPADMEM.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/NAND/NAND.h"

namespace
{
struct Completion
{
    WPADCallback callback;
    int32_t channel;
    int32_t result;
};

bool gAbsent[platform::wpadmem::kChannels] = {};
// Results still to be handed out, oldest first. One transfer can take two: its return value and
// its completion.
std::deque<int32_t> gQueued[platform::wpadmem::kChannels];
std::vector<Completion> gCompletions;
uint16_t gNextTitle[WPAD_GAME_TITLE_UNITS] = {};
// One unit longer than a title, so that a title filling every unit still ends in a zero.
uint16_t gReadTitle[WPAD_GAME_TITLE_UNITS + 1] = {};
int64_t gTime = 0;
uint32_t gCalls = 0;

bool ValidChannel(int32_t channel)
{
    return channel >= 0 && channel < static_cast<int32_t>(platform::wpadmem::kChannels);
}

std::string FilePath(int32_t channel)
{
    std::string folder = platform::nand::GetRootFolder() + "/wpad";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return folder + "/remote" + std::to_string(channel) + ".bin";
}

// The answer of a call or completion: a queued fault first, then an absent remote.
int32_t Answer(int32_t channel, int32_t natural)
{
    // The channel must have been checked already, as it indexes the arrays directly. A queued
    // result also hides that the remote is absent.
    if (!gQueued[channel].empty())
    {
        int32_t r = gQueued[channel].front();
        gQueued[channel].pop_front();
        return r;
    }
    return gAbsent[channel] ? WPAD_ERR_NO_CONTROLLER : natural;
}

// The remote's memory: a blank one when it has no file yet; false when the file is damaged.
bool Load(int32_t channel, std::vector<uint8_t>* image)
{
    image->assign(platform::wpadmem::kFileSize, 0);
    FILE* f = std::fopen(FilePath(channel).c_str(), "rb");
    if (f == nullptr)
    {
        return true;
    }
    // One byte over, so that a file that is too long reads as kFileSize + 1 bytes and is refused
    // like a short one.
    std::vector<uint8_t> data(platform::wpadmem::kFileSize + 1);
    size_t n = std::fread(data.data(), 1, data.size(), f);
    std::fclose(f);
    if (n != platform::wpadmem::kFileSize)
    {
        return false;
    }
    std::memcpy(image->data(), data.data(), n);
    return true;
}

// Writes a temporary file and renames it over the old one, so a failed write leaves the old image
// in place.
bool Store(int32_t channel, const std::vector<uint8_t>& image)
{
    const std::string path = FilePath(channel);
    const std::string temporary = path + ".tmp~";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
    {
        return false;
    }
    // A short write counts as a failure. The sync comes before the rename so that the name does
    // not point to data still on its way to the disk.
    bool ok =
        ::write(fd, image.data(), image.size()) == static_cast<ssize_t>(image.size()) && ::fsync(fd) == 0;
    // The close stands first so that the descriptor is released even after a failed write; the
    // rename happens only when everything before it worked.
    ok = ::close(fd) == 0 && ok && std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok)
    {
        ::unlink(temporary.c_str());
        return false;
    }
    // Syncing the folder makes the rename itself last. A failure here does not turn the store into
    // a failure.
    int dir = ::open(std::filesystem::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0)
    {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

// The callers set exactly one of destination and source, which tells a read from a write. An error
// at the start is the return value and no callback follows; later errors, such as a bad range,
// reach only the callback.
int32_t Transfer(int32_t channel, void* destination, const void* source, uint16_t length, uint32_t offset,
                 WPADCallback callback)
{
    ++gCalls;
    if (!ValidChannel(channel))
    {
        return WPAD_ERR_INVALID;
    }
    int32_t start = Answer(channel, WPAD_ERR_NONE);
    if (start != WPAD_ERR_NONE)
    {
        return start;
    }
    int32_t result = WPAD_ERR_NONE;
    std::vector<uint8_t> image;
    // Added in 64 bits, because in 32 an offset of 0xFFFFFFFF plus a length of 1 would wrap to 0
    // and pass.
    if ((destination == nullptr && source == nullptr) ||
        static_cast<uint64_t>(offset) + length > WPAD_GAME_DATA_SIZE)
    {
        result = WPAD_ERR_INVALID;
    }
    else if (!Load(channel, &image))
    {
        result = WPAD_ERR_CORRUPTED;
    }
    else if (destination != nullptr)
    {
        std::memcpy(destination, image.data() + 64 + offset, length);
    }
    else
    {
        // Changes only its part of the loaded image, so the other game data is kept. Offset 10
        // lands at byte 74.
        std::memcpy(image.data() + 64 + offset, source, length);
        std::memcpy(image.data(), gNextTitle, sizeof(gNextTitle));
        std::memcpy(image.data() + 32, &gTime, sizeof(gTime));
        result = Store(channel, image) ? WPAD_ERR_NONE : WPAD_ERR_TRANSFER;
    }
    // With WPAD_ERR_NONE and then WPAD_ERR_TRANSFER queued, the call returns WPAD_ERR_NONE and the
    // callback gets WPAD_ERR_TRANSFER. A write has already reached the file by then.
    gCompletions.push_back({callback, channel, Answer(channel, result)});
    return WPAD_ERR_NONE;
}
}  // namespace

extern "C"
{
    int32_t WPADReadGameData(int32_t channel, void* destination, uint16_t length, uint32_t offset,
                             WPADCallback callback)
    {
        if (destination == nullptr)
        {
            return WPAD_ERR_INVALID;
        }
        return Transfer(channel, destination, nullptr, length, offset, callback);
    }

    int32_t WPADWriteGameData(int32_t channel, const void* source, uint16_t length, uint32_t offset,
                              WPADCallback callback)
    {
        if (source == nullptr)
        {
            return WPAD_ERR_INVALID;
        }
        return Transfer(channel, nullptr, source, length, offset, callback);
    }

    int32_t WPADSetGameTitleUtf16(const uint16_t* title)
    {
        // Cleared first, so a null title means none and a short one leaves no old units behind. A
        // remote gets the title only with its next write.
        std::memset(gNextTitle, 0, sizeof(gNextTitle));
        for (uint32_t i = 0; title != nullptr && i < WPAD_GAME_TITLE_UNITS && title[i] != 0; ++i)
        {
            gNextTitle[i] = title[i];
        }
        return WPAD_ERR_NONE;
    }

    // Returns a buffer shared by all channels, which the next successful read of a title
    // overwrites. An absent remote, a damaged file and an empty title all give null, and queued
    // results are not used up.
    const uint16_t* WPADGetGameTitleUtf16(int32_t channel)
    {
        std::vector<uint8_t> image;
        if (!ValidChannel(channel) || gAbsent[channel] || !Load(channel, &image))
        {
            return nullptr;
        }
        std::memset(gReadTitle, 0, sizeof(gReadTitle));
        std::memcpy(gReadTitle, image.data(), WPAD_GAME_TITLE_UNITS * 2);
        return gReadTitle[0] != 0 ? gReadTitle : nullptr;
    }

    int32_t WPADGetGameDataTimeStamp(int32_t channel, int64_t* time)
    {
        std::vector<uint8_t> image;
        if (!ValidChannel(channel) || time == nullptr)
        {
            return WPAD_ERR_INVALID;
        }
        if (gAbsent[channel])
        {
            return WPAD_ERR_NO_CONTROLLER;
        }
        if (!Load(channel, &image))
        {
            return WPAD_ERR_CORRUPTED;
        }
        // A remote with no file yet gives 0, from the blank image.
        std::memcpy(time, image.data() + 32, sizeof(*time));
        return WPAD_ERR_NONE;
    }
}

namespace platform
{
namespace wpadmem
{
void Poll()
{
    std::vector<Completion> due;
    // Taken out first, so a callback may start another transfer without disturbing this loop; that
    // one completes at the next Poll.
    due.swap(gCompletions);
    for (const Completion& c : due)
    {
        if (c.callback != nullptr)
        {
            c.callback(c.channel, c.result);
        }
    }
}

void SetPresent(int32_t channel, bool present)
{
    if (ValidChannel(channel))
    {
        gAbsent[channel] = !present;
    }
}

void QueueResults(int32_t channel, std::initializer_list<int32_t> results)
{
    if (ValidChannel(channel))
    {
        gQueued[channel].insert(gQueued[channel].end(), results.begin(), results.end());
    }
}

void SetTime(int64_t time)
{
    gTime = time;
}

uint32_t GetCallCount()
{
    return gCalls;
}

// Pending completions are dropped without their callbacks. The files stay on disk, so what was
// written to a remote outlives the reset.
void Reset()
{
    for (uint32_t i = 0; i < kChannels; ++i)
    {
        gAbsent[i] = false;
        gQueued[i].clear();
    }
    gCompletions.clear();
    std::memset(gNextTitle, 0, sizeof(gNextTitle));
    gTime = 0;
    gCalls = 0;
}
}  // namespace wpadmem
}  // namespace platform
