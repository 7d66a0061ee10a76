/*
 * Serves the console's file calls from a folder on the host. A path goes through Normalize and
 * Host to reach its host file; opening loads that file whole into one of eight slots, reads and
 * writes work on this copy, and closing stores a changed copy through StoreSafely. Asynchronous
 * calls do their work at once in Start and only hold the callback back until Poll. File calls ask
 * Answer before they work, so that tests can script failures. The state is global and has no lock,
 * so calls and Poll belong on one thread.
 */
#include "Platform/NAND/NAND.h"

#include "Platform/OS/OSHostAllocator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <vector>

namespace
{
namespace fs = std::filesystem;

const char kHomeDir[] = "/title/data";
const uint32_t kMaxOpenFiles = 8;
// Counts the characters of the absolute path, without the closing null.
const size_t kMaxPath = 63;
const size_t kMaxComponent = 12;

// One slot of the open-file table. The slot owns a full copy of the file, so two opens of the same
// path do not see each other's writes.
struct OpenFile
{
    bool used = false;
    // Set by a write or a truncating open; without it, closing leaves the host file untouched.
    bool dirty = false;
    uint32_t access = 0;
    platform::HostString host;
    platform::HostVector<uint8_t> data;  // an open file's bytes: the host's memory
};

// A finished asynchronous call whose callback is still owed. The block pointer is only passed
// through, so what it points to must live until Poll if the callback uses it.
struct Completion
{
    NANDAsyncCallback callback;
    NANDCommandBlock* block;
    int32_t result;
};

bool gInitialized = false;
// Stays empty until EnsureRoot or SetRootFolder fills it.
std::string gRoot;
std::string gCwd = kHomeDir;
OpenFile gFiles[kMaxOpenFiles];
std::vector<Completion> gCompletions;
int32_t gForced = 0;
std::deque<int32_t> gQueued;
// A limit to compare against, not a running count: writing and creating files do not lower this or
// gFreeInodes.
uint32_t gFreeBytes = 1u << 30;
uint32_t gFreeInodes = 1000;
uint32_t gLastWriteLength = 0;

// A queued result wins over the forced one, and the forced one over the natural one. Each use
// takes one entry from the queue: a synchronous call uses one, an asynchronous call one for its
// start and, if that is not negative, one for its result.
int32_t Answer(int32_t natural)
{
    if (!gQueued.empty())
    {
        int32_t r = gQueued.front();
        gQueued.pop_front();
        return r;
    }
    return gForced != 0 ? gForced : natural;
}

void EnsureRoot()
{
    // The environment is read only while no root is set, so changing the variable later has no
    // effect.
    if (gRoot.empty())
    {
        const char* env = std::getenv("PLATFORM_NAND_FOLDER");
        gRoot = env != nullptr && env[0] != '\0' ? std::string(env) : (fs::current_path() / "NAND").string();
    }
    // Runs on each call, so folders deleted meanwhile come back. Errors are not reported here;
    // they show up in the file operation that follows.
    std::error_code ec;
    fs::create_directories(fs::path(gRoot) / "title" / "data", ec);
    fs::create_directories(fs::path(gRoot) / "tmp", ec);
}

bool ValidChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

// The absolute NAND path of a path, or an empty text when it is refused.
std::string Normalize(const char* path)
{
    if (path == nullptr || path[0] == '\0')
    {
        return std::string();
    }
    // With the current folder /title/data, "save.bin" becomes "/title/data/save.bin". The root is
    // a special case because adding a slash to it would give an empty first name.
    std::string full = path[0] == '/' ? std::string(path) : (gCwd == "/" ? "/" : gCwd + "/") + path;
    if (full.size() > kMaxPath)
    {
        return std::string();
    }
    size_t start = 1;
    // The bound includes full.size() so that a trailing slash yields one last empty part and is
    // refused: "/tmp/" gives "tmp", then "".
    while (start <= full.size())
    {
        size_t end = full.find('/', start);
        if (end == std::string::npos)
        {
            end = full.size();
        }
        std::string part = full.substr(start, end - start);
        // The root alone also yields an empty part, but it is a valid path.
        if (full != "/")
        {
            // Dot names are refused rather than resolved, so going up a folder takes an absolute
            // path.
            if (part.empty() || part == "." || part == ".." || part.size() > kMaxComponent)
            {
                return std::string();
            }
            for (char c : part)
            {
                if (!ValidChar(c))
                {
                    return std::string();
                }
            }
        }
        start = end + 1;
    }
    return full;
}

// A rename or removal changes the folder, not the file, so it reaches the disk for certain only
// after the folder itself is flushed.
int SyncFolder(const std::string& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
    {
        return -1;
    }
    int r = ::fsync(fd);
    ::close(fd);
    return r;
}

// Temporary file, flush, rename, flush the folder: the old file or the new one survives a power loss.
bool StoreSafely(const std::string& host, const platform::HostVector<uint8_t>& data)
{
    // ValidChar refuses '~', so this name cannot collide with a file that a NAND path can reach.
    const std::string temporary = host + ".tmp~";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
    {
        return false;
    }
    size_t done = 0;
    while (done < data.size())
    {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        // A write may take only part of the data, and the loop goes on from there. Zero counts as
        // a failure, since repeating it might never end; an interrupted call is simply tried
        // again.
        if (n <= 0)
        {
            if (n < 0 && errno == EINTR)
            {
                continue;
            }
            ::close(fd);
            ::unlink(temporary.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0 || std::rename(temporary.c_str(), host.c_str()) != 0)
    {
        ::unlink(temporary.c_str());
        return false;
    }
    // A false from here comes after the rename, so the new contents are already in place, only not
    // known to be flushed.
    return SyncFolder(fs::path(host).parent_path().string()) == 0;
}

bool ReadWhole(const std::string& host, platform::HostVector<uint8_t>* data)
{
    FILE* f = std::fopen(host.c_str(), "rb");
    if (f == nullptr)
    {
        return false;
    }
    data->clear();
    uint8_t chunk[4096];
    size_t n;
    // A file of 10000 bytes arrives as 4096, 4096 and 1808; the next read gives 0 and ends the
    // loop.
    while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0)
    {
        data->insert(data->end(), chunk, chunk + n);
    }
    std::fclose(f);
    return true;
}

// Expects a path from Normalize: its leading slash is what separates it from the root folder.
std::string Host(const std::string& nandPath)
{
    EnsureRoot();
    return gRoot + nandPath;
}

bool IsFile(const std::string& host)
{
    // With an error code, a path that cannot be examined counts as no file instead of throwing.
    std::error_code ec;
    return fs::is_regular_file(host, ec);
}

// The host path of an existing file: OK, INVALID for a refused path, NOEXISTS.
int32_t ExistingFile(const char* path, std::string* host)
{
    const std::string p = Normalize(path);
    if (p.empty())
    {
        return NAND_RESULT_INVALID;
    }
    *host = Host(p);
    return IsFile(*host) ? NAND_RESULT_OK : NAND_RESULT_NOEXISTS;
}

// Guards the calls that take an open file. A failed open or a close leaves slot at -1, so using
// the record again gives null here and NAND_RESULT_INVALID to the caller.
OpenFile* FileOf(NANDFileInfo* info)
{
    if (info == nullptr || info->slot < 0 || info->slot >= static_cast<int32_t>(kMaxOpenFiles) ||
        !gFiles[info->slot].used)
    {
        return nullptr;
    }
    return &gFiles[info->slot];
}

// The order of the tests decides the answer: an existing name is reported before a missing parent
// folder, and that before a lack of inodes. Folders are not created on the way.
int32_t DoCreate(const char* path)
{
    std::string p = Normalize(path);
    if (p.empty())
    {
        return NAND_RESULT_INVALID;
    }
    std::string host = Host(p);
    std::error_code ec;
    if (fs::exists(host, ec))
    {
        return NAND_RESULT_EXISTS;
    }
    if (!fs::is_directory(fs::path(host).parent_path(), ec))
    {
        return NAND_RESULT_NOEXISTS;
    }
    if (gFreeInodes == 0)
    {
        return NAND_RESULT_MAXFILES;
    }
    return StoreSafely(host, platform::HostVector<uint8_t>()) ? NAND_RESULT_OK : NAND_RESULT_UNKNOWN;
}

int32_t DoDelete(const char* path)
{
    std::string host;
    const int32_t found = ExistingFile(path, &host);
    if (found != NAND_RESULT_OK)
    {
        return found;
    }
    if (std::remove(host.c_str()) != 0)
    {
        return NAND_RESULT_UNKNOWN;
    }
    // The file is already gone, so a failed flush does not change the answer.
    SyncFolder(fs::path(host).parent_path().string());
    return NAND_RESULT_OK;
}

// The file must exist even when it is to be truncated; opening creates nothing.
int32_t DoOpen(const char* path, NANDFileInfo* info, uint8_t access, bool truncate)
{
    if (info == nullptr || access == 0 || access > NAND_ACCESS_RW)
    {
        return NAND_RESULT_INVALID;
    }
    // Cleared before the path is looked at, so that a failure below leaves the record closed.
    info->slot = -1;
    std::string host;
    const int32_t found = ExistingFile(path, &host);
    if (found != NAND_RESULT_OK)
    {
        return found;
    }
    for (uint32_t i = 0; i < kMaxOpenFiles; ++i)
    {
        if (!gFiles[i].used)
        {
            OpenFile& f = gFiles[i];
            // Loaded before the slot is marked used, so a failed read leaves the slot free.
            if (!truncate && !ReadWhole(host, &f.data))
            {
                return NAND_RESULT_ACCESS;
            }
            if (truncate)
            {
                f.data.clear();
            }
            f.used = true;
            // A truncating open is dirty from the start: closing it without a write still stores
            // an empty file. Until then the host keeps the old contents.
            f.dirty = truncate;
            f.access = access;
            f.host.assign(host.data(), host.size());
            info->slot = static_cast<int32_t>(i);
            info->position = 0;
            info->access = access;
            return NAND_RESULT_OK;
        }
    }
    return NAND_RESULT_MAXFD;
}

int32_t DoClose(NANDFileInfo* info)
{
    OpenFile* f = FileOf(info);
    if (f == nullptr)
    {
        return NAND_RESULT_INVALID;
    }
    // Must run before the slot is reset, which discards the data. The slot is freed even when
    // storing fails, so a failed close cannot be repeated and the changes are lost.
    bool stored = !f->dirty || StoreSafely(std::string(f->host.data(), f->host.size()), f->data);
    *f = OpenFile();
    info->slot = -1;
    return stored ? NAND_RESULT_OK : NAND_RESULT_UNKNOWN;
}

int32_t DoRead(NANDFileInfo* info, void* buffer, uint32_t length)
{
    OpenFile* f = FileOf(info);
    if (f == nullptr || (buffer == nullptr && length != 0))
    {
        return NAND_RESULT_INVALID;
    }
    if ((f->access & NAND_ACCESS_READ) == 0)
    {
        return NAND_RESULT_ACCESS;
    }
    uint32_t size = static_cast<uint32_t>(f->data.size());
    // With 100 bytes and position 80, a request for 50 copies 20. At the end of the file the
    // result is 0, which is not an error.
    uint32_t n = info->position < size ? std::min(length, size - info->position) : 0;
    if (n != 0)
    {
        std::memcpy(buffer, f->data.data() + info->position, n);
    }
    info->position += n;
    return static_cast<int32_t>(n);
}

int32_t DoWrite(NANDFileInfo* info, const void* buffer, uint32_t length)
{
    // Recorded before the checks, so refused writes count too; a write whose start was answered
    // with a failure does not get here.
    gLastWriteLength = length;
    OpenFile* f = FileOf(info);
    // A larger length would turn negative when returned as a signed 32-bit count.
    if (f == nullptr || (buffer == nullptr && length != 0) || length > 0x7FFFFFFFu)
    {
        return NAND_RESULT_INVALID;
    }
    if ((f->access & NAND_ACCESS_WRITE) == 0)
    {
        return NAND_RESULT_ACCESS;
    }
    // Added in 64 bits so that a position near the 32-bit limit cannot wrap around.
    uint64_t end = static_cast<uint64_t>(info->position) + length;
    // The limit applies to the end of this one file. With 100 free bytes and position 80, writing
    // 20 succeeds and writing 21 is refused with nothing written.
    if (end > gFreeBytes)
    {
        return NAND_RESULT_MAXBLOCKS;
    }
    // The file only grows here; writing inside it keeps the bytes after the written part.
    if (end > f->data.size())
    {
        f->data.resize(static_cast<size_t>(end));
    }
    if (length != 0)
    {
        std::memcpy(f->data.data() + info->position, buffer, length);
    }
    info->position = static_cast<uint32_t>(end);
    f->dirty = true;
    return static_cast<int32_t>(length);
}

// PLATFORM_NAND_FAULT: a negative result every call answers (a damaged or unreachable memory for a whole
// run). Anything else is refused and stops the program.
void ReadFaultSetting()
{
    const char* value = std::getenv("PLATFORM_NAND_FAULT");
    if (value == nullptr)
    {
        return;
    }
    char* end = nullptr;
    const long result = std::strtol(value, &end, 10);
    // The end pointer must reach the closing null, so "-4" is taken while "-4x", an empty text and
    // 0 are refused.
    if (value[0] == '\0' || *end != '\0' || result >= 0 || result < -1000)
    {
        std::fprintf(stderr, "PLATFORM_NAND_FAULT=\"%s\" is refused: give a negative result code such as -4\n",
                     value);
        std::exit(1);
    }
    gForced = static_cast<int32_t>(result);
}

// Starts an asynchronous call: a failing start calls nothing back.
int32_t Start(int32_t (*work)(void*), void* context, NANDAsyncCallback callback, NANDCommandBlock* block)
{
    // The first of two answers: a negative one returns before the work runs and queues no
    // callback.
    int32_t start = Answer(NAND_RESULT_OK);
    if (start < 0)
    {
        return start;
    }
    // The work runs now, so its effects are visible before Poll. A scripted second answer replaces
    // only the reported result: after QueueResults({0, -4}) a read still fills its buffer, but its
    // callback receives -4.
    int32_t result = Answer(work(context));
    gCompletions.push_back({callback, block, result});
    return NAND_RESULT_OK;
}
}  // namespace

extern "C"
{
    int32_t NANDInit(void)
    {
        ReadFaultSetting();
        EnsureRoot();
        gInitialized = true;
        return NAND_RESULT_OK;
    }

    int32_t NANDCreate(const char* path, uint8_t, uint8_t)
    {
        int32_t start = Answer(NAND_RESULT_OK);
        return start < 0 ? start : DoCreate(path);
    }
    int32_t NANDCreateAsync(const char* path, uint8_t, uint8_t, NANDAsyncCallback callback,
                            NANDCommandBlock* block)
    {
        return Start([](void* p) { return DoCreate(static_cast<const char*>(p)); }, const_cast<char*>(path),
                     callback, block);
    }
    int32_t NANDDelete(const char* path)
    {
        int32_t start = Answer(NAND_RESULT_OK);
        return start < 0 ? start : DoDelete(path);
    }
    int32_t NANDDeleteAsync(const char* path, NANDAsyncCallback callback, NANDCommandBlock* block)
    {
        return Start([](void* p) { return DoDelete(static_cast<const char*>(p)); }, const_cast<char*>(path),
                     callback, block);
    }
    int32_t NANDOpen(const char* path, NANDFileInfo* info, uint8_t access)
    {
        int32_t start = Answer(NAND_RESULT_OK);
        return start < 0 ? start : DoOpen(path, info, access, false);
    }
    int32_t NANDOpenAsync(const char* path, NANDFileInfo* info, uint8_t access, NANDAsyncCallback callback,
                          NANDCommandBlock* block)
    {
        // May live on the stack because Start finishes the work before it returns; only the
        // callback and its block outlast the call.
        struct Args
        {
            const char* path;
            NANDFileInfo* info;
            uint8_t access;
        } args{path, info, access};
        return Start(
            [](void* p)
            {
                Args* a = static_cast<Args*>(p);
                return DoOpen(a->path, a->info, a->access, false);
            },
            &args, callback, block);
    }
    // A scripted failure still gives the slot back, so repeated failures do not use up the table.
    int32_t NANDClose(NANDFileInfo* info)
    {
        int32_t start = Answer(NAND_RESULT_OK);
        if (start < 0)
        {
            // The file is closed without storing what was written.
            if (OpenFile* f = FileOf(info))
            {
                *f = OpenFile();
                info->slot = -1;
            }
            return start;
        }
        return DoClose(info);
    }
    int32_t NANDRead(NANDFileInfo* info, void* buffer, uint32_t length)
    {
        int32_t start = Answer(NAND_RESULT_OK);
        return start < 0 ? start : DoRead(info, buffer, length);
    }
    int32_t NANDReadAsync(NANDFileInfo* info, void* buffer, uint32_t length, NANDAsyncCallback callback,
                          NANDCommandBlock* block)
    {
        struct Args
        {
            NANDFileInfo* info;
            void* buffer;
            uint32_t length;
        } args{info, buffer, length};
        return Start(
            [](void* p)
            {
                Args* a = static_cast<Args*>(p);
                return DoRead(a->info, a->buffer, a->length);
            },
            &args, callback, block);
    }
    int32_t NANDWrite(NANDFileInfo* info, const void* buffer, uint32_t length)
    {
        int32_t start = Answer(NAND_RESULT_OK);
        return start < 0 ? start : DoWrite(info, buffer, length);
    }
    int32_t NANDWriteAsync(NANDFileInfo* info, const void* buffer, uint32_t length,
                           NANDAsyncCallback callback, NANDCommandBlock* block)
    {
        struct Args
        {
            NANDFileInfo* info;
            const void* buffer;
            uint32_t length;
        } args{info, buffer, length};
        return Start(
            [](void* p)
            {
                Args* a = static_cast<Args*>(p);
                return DoWrite(a->info, a->buffer, a->length);
            },
            &args, callback, block);
    }
    // Counts the copy in memory, including writes that are not stored yet.
    int32_t NANDGetLength(NANDFileInfo* info, uint32_t* length)
    {
        int32_t start = Answer(NAND_RESULT_OK);
        if (start < 0)
        {
            return start;
        }
        OpenFile* f = FileOf(info);
        if (f == nullptr || length == nullptr)
        {
            return NAND_RESULT_INVALID;
        }
        *length = static_cast<uint32_t>(f->data.size());
        return NAND_RESULT_OK;
    }
    int32_t NANDFreeBlocksAsync(uint32_t* bytes, uint32_t* inodes, NANDAsyncCallback callback,
                                NANDCommandBlock* block)
    {
        struct Args
        {
            uint32_t* bytes;
            uint32_t* inodes;
        } args{bytes, inodes};
        return Start(
            [](void* p)
            {
                Args* a = static_cast<Args*>(p);
                if (a->bytes == nullptr || a->inodes == nullptr)
                {
                    return NAND_RESULT_INVALID;
                }
                *a->bytes = gFreeBytes;
                *a->inodes = gFreeInodes;
                return NAND_RESULT_OK;
            },
            &args, callback, block);
    }
    // Lack of space is reported through the bits in answer, not through the result, so the caller
    // must look at both.
    int32_t NANDCheck(uint32_t fsBlocks, uint32_t inodes, uint32_t* answer)
    {
        int32_t start = Answer(NAND_RESULT_OK);
        if (start < 0)
        {
            return start;
        }
        if (answer == nullptr)
        {
            return NAND_RESULT_INVALID;
        }
        *answer = 0;
        // Widened because 262144 blocks of 16384 bytes make 2^32, which would wrap to 0. With the
        // default 1 GiB, 65536 blocks just fit and 65537 set the bit.
        if (static_cast<uint64_t>(fsBlocks) * 16384u > gFreeBytes)
        {
            *answer |= NAND_CHECK_HOME_NOSPACE;
        }
        if (inodes > gFreeInodes)
        {
            *answer |= NAND_CHECK_HOME_NOINODE;
        }
        return NAND_RESULT_OK;
    }
    int32_t NANDGetHomeDir(char* path)
    {
        int32_t start = Answer(NAND_RESULT_OK);
        if (start < 0)
        {
            return start;
        }
        if (path == nullptr)
        {
            return NAND_RESULT_INVALID;
        }
        // Needs room for 12 bytes with the closing null. The home folder stays the same whatever
        // NANDChangeDir has set.
        std::strcpy(path, kHomeDir);
        return NAND_RESULT_OK;
    }
    int32_t NANDChangeDir(const char* path)
    {
        int32_t start = Answer(NAND_RESULT_OK);
        if (start < 0)
        {
            return start;
        }
        std::string p = Normalize(path);
        if (p.empty())
        {
            return NAND_RESULT_INVALID;
        }
        std::error_code ec;
        if (!fs::is_directory(Host(p), ec))
        {
            return NAND_RESULT_NOEXISTS;
        }
        // Set only after the folder is known to exist, and in normalized form, since Normalize
        // puts it in front of relative paths.
        gCwd = p;
        return NAND_RESULT_OK;
    }
    // Access is reading or writing, not both. Writing starts from an empty copy, and the old file
    // stays on the host until the close replaces it. The caller's buffer is not used.
    int32_t NANDSimpleSafeOpen(const char* path, NANDFileInfo* info, uint8_t access, void*, uint32_t)
    {
        int32_t start = Answer(NAND_RESULT_OK);
        if (start < 0)
        {
            return start;
        }
        if (access != NAND_ACCESS_READ && access != NAND_ACCESS_WRITE)
        {
            return NAND_RESULT_INVALID;
        }
        return DoOpen(path, info, access, access == NAND_ACCESS_WRITE);
    }
    int32_t NANDSimpleSafeClose(NANDFileInfo* info)
    {
        return NANDClose(info);
    }
    int32_t NANDMove(const char* path, const char* directory)
    {
        int32_t start = Answer(NAND_RESULT_OK);
        if (start < 0)
        {
            return start;
        }
        std::string from = Normalize(path);
        std::string to = Normalize(directory);
        if (from.empty() || to.empty())
        {
            return NAND_RESULT_INVALID;
        }
        std::string hostFrom = Host(from);
        // The target is a folder and the file keeps its name: moving /title/data/a.bin to /tmp
        // gives /tmp/a.bin.
        std::string hostTo = Host(to) + "/" + fs::path(from).filename().string();
        std::error_code ec;
        if (!IsFile(hostFrom) || !fs::is_directory(Host(to), ec))
        {
            return NAND_RESULT_NOEXISTS;
        }
        if (std::rename(hostFrom.c_str(), hostTo.c_str()) != 0)
        {
            return NAND_RESULT_UNKNOWN;
        }
        // The move changes two folders, so both are flushed.
        SyncFolder(Host(to));
        SyncFolder(fs::path(hostFrom).parent_path().string());
        return NAND_RESULT_OK;
    }
    void NANDInitBanner(NANDBanner* banner, uint32_t flags, const uint16_t* title, const uint16_t* comment)
    {
        if (banner == nullptr)
        {
            return;
        }
        // The zero fill also ends both texts, because the loop below copies at most
        // NAND_BANNER_TITLE_MAX - 1 characters. A null text stays empty.
        std::memset(banner, 0, sizeof(*banner));
        banner->signature = 0x5749424Eu;
        banner->flags = flags;
        const uint16_t* texts[2] = {title, comment};
        for (int t = 0; t < 2; ++t)
        {
            for (int i = 0; texts[t] != nullptr && i < NAND_BANNER_TITLE_MAX - 1 && texts[t][i] != 0; ++i)
            {
                banner->comment[t][i] = texts[t][i];
            }
        }
    }
}

namespace platform
{
namespace nand
{
bool IsInitialized()
{
    return gInitialized;
}

// Takes precedence over the environment, because EnsureRoot looks there only for an empty root.
void SetRootFolder(const std::string& folder)
{
    gRoot = folder;
    EnsureRoot();
}

const std::string& GetRootFolder()
{
    EnsureRoot();
    return gRoot;
}

// Gives an empty text for a refused path, and does not check that the file exists.
std::string HostPath(const char* nandPath)
{
    std::string p = Normalize(nandPath);
    return p.empty() ? p : Host(p);
}

void Poll()
{
    std::vector<Completion> due;
    // The list is emptied first, so a callback may start further asynchronous calls without
    // disturbing the loop. Their completions wait for the next Poll.
    due.swap(gCompletions);
    for (const Completion& c : due)
    {
        if (c.callback != nullptr)
        {
            c.callback(c.result, c.block);
        }
    }
}

bool HasPendingCompletions()
{
    return !gCompletions.empty();
}

void SetForcedResult(int32_t result)
{
    gForced = result;
}

// Appends to the results still waiting; they are used in order by whichever calls come next.
void QueueResults(std::initializer_list<int32_t> results)
{
    gQueued.insert(gQueued.end(), results.begin(), results.end());
}

void SetFreeSpace(uint32_t bytes, uint32_t inodes)
{
    gFreeBytes = bytes;
    gFreeInodes = inodes;
}

uint32_t GetLastWriteLength()
{
    return gLastWriteLength;
}

// Open files are dropped without being stored, and pending callbacks are discarded uncalled. The
// root folder, the files in it and the initialized flag stay as they are.
void Reset()
{
    for (OpenFile& f : gFiles)
    {
        f = OpenFile();
    }
    gCompletions.clear();
    gForced = 0;
    gQueued.clear();
    gFreeBytes = 1u << 30;
    gFreeInodes = 1000;
    gLastWriteLength = 0;
    gCwd = kHomeDir;
}
}  // namespace nand
}  // namespace platform
