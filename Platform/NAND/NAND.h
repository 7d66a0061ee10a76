// Stand-in for the console's internal-memory library: a save folder on the host.
//
// The save folder is the value of PLATFORM_NAND_FOLDER when NANDInit runs, else "NAND" below the working
// directory, unless platform::nand::SetRootFolder names another. NAND paths are absolute ("/title/data/x")
// or relative to the current directory (NANDChangeDir); the home directory is "/title/data". A path with
// an empty component, "." or "..", a character outside [A-Za-z0-9._-], a component above 12 characters
// or a length above 63 is refused (NAND_RESULT_INVALID): nothing reaches outside the save folder.
//
// An opened file is read whole into memory; writes change that copy. NANDClose (and NANDSimpleSafeClose)
// of a file that was written stores it the power-loss-safe way: a temporary file beside it, written and
// flushed, renamed over the file, then the folder flushed. A power loss at any moment therefore leaves the
// old file or the new one, never a mix. A file created but never closed after a write is an empty file.
//
// Asynchronous calls do their work at once and deliver their completion at the next platform::nand::Poll,
// never inside the call. Main thread only.
//
// PLATFORM_NAND_FAULT (read by NANDInit): a negative result code that every call answers for the whole
// run, e.g. -4 (damaged), -3 (unreachable), -64 (an error); another value stops the program with a message.
//
// Test hooks: a forced result for every call (a damaged or unreachable memory, any result code), a queue
// of results for the next calls, and the free space that NANDCheck and NANDFreeBlocksAsync report.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#define NAND_RESULT_OK 0
#define NAND_RESULT_ACCESS (-1)
#define NAND_RESULT_ALLOC_FAILED (-2)
#define NAND_RESULT_BUSY (-3)
#define NAND_RESULT_CORRUPT (-4)
#define NAND_RESULT_ECC_CRIT (-5)
#define NAND_RESULT_EXISTS (-6)
#define NAND_RESULT_INVALID (-8)
#define NAND_RESULT_MAXBLOCKS (-9)
#define NAND_RESULT_MAXFD (-10)
#define NAND_RESULT_MAXFILES (-11)
#define NAND_RESULT_NOEXISTS (-12)
#define NAND_RESULT_NOTEMPTY (-13)
#define NAND_RESULT_OPENFD (-14)
#define NAND_RESULT_UNKNOWN (-64)
#define NAND_RESULT_FATAL_ERROR (-128)

#define NAND_ACCESS_READ 1
#define NAND_ACCESS_WRITE 2
#define NAND_ACCESS_RW 3

// NANDCheck's answer bits.
#define NAND_CHECK_HOME_NOSPACE 0x01
#define NAND_CHECK_HOME_NOINODE 0x02
#define NAND_CHECK_SYS_NOSPACE 0x04
#define NAND_CHECK_SYS_NOINODE 0x08

#define NAND_BANNER_TITLE_MAX 32
#define NAND_BANNER_ICON_MAX 8
#define NAND_BANNER_FLAG_NOCOPY 0x01
#define NAND_BANNER_FLAG_ANIM_BOUNCE 0x10

extern "C"
{
    // The open-file record. Only the stand-in reads its fields.
    struct NANDFileInfo
    {
        int32_t slot;  // -1 when closed
        uint32_t position;
        uint32_t access;
        uint32_t reserved[5];
    };

    struct NANDCommandBlock;
    typedef void (*NANDAsyncCallback)(int32_t result, NANDCommandBlock* block);

    // What an asynchronous call hands back to its callback. userData is the caller's.
    struct NANDCommandBlock
    {
        void* userData;
        uint32_t reserved[15];
    };

    // The save banner (the data management screen's view of a save): title and comment in UCS-2, then
    // the banner image and up to eight icons.
    struct NANDBanner
    {
        uint32_t signature;  // 'WIBN'
        uint32_t flags;
        uint16_t iconSpeed;  // 2 bits per icon
        uint8_t reserved[22];
        uint16_t comment[2][NAND_BANNER_TITLE_MAX];
        uint8_t bannerTexture[24576];
        uint8_t iconTexture[NAND_BANNER_ICON_MAX][4608];
    };
    static_assert(sizeof(NANDBanner) == 61600, "the banner holds eight icons");

    int32_t NANDInit(void);

    int32_t NANDCreate(const char* path, uint8_t permission, uint8_t attribute);
    int32_t NANDCreateAsync(const char* path, uint8_t permission, uint8_t attribute,
                            NANDAsyncCallback callback, NANDCommandBlock* block);
    int32_t NANDDelete(const char* path);
    int32_t NANDDeleteAsync(const char* path, NANDAsyncCallback callback, NANDCommandBlock* block);
    int32_t NANDOpen(const char* path, NANDFileInfo* info, uint8_t access);
    int32_t NANDOpenAsync(const char* path, NANDFileInfo* info, uint8_t access, NANDAsyncCallback callback,
                          NANDCommandBlock* block);
    int32_t NANDClose(NANDFileInfo* info);
    // Bytes read or written, or a negative result.
    int32_t NANDRead(NANDFileInfo* info, void* buffer, uint32_t length);
    int32_t NANDReadAsync(NANDFileInfo* info, void* buffer, uint32_t length, NANDAsyncCallback callback,
                          NANDCommandBlock* block);
    int32_t NANDWrite(NANDFileInfo* info, const void* buffer, uint32_t length);
    int32_t NANDWriteAsync(NANDFileInfo* info, const void* buffer, uint32_t length,
                           NANDAsyncCallback callback, NANDCommandBlock* block);
    int32_t NANDGetLength(NANDFileInfo* info, uint32_t* length);
    // Free bytes and file nodes of the title's quota.
    int32_t NANDFreeBlocksAsync(uint32_t* bytes, uint32_t* inodes, NANDAsyncCallback callback,
                                NANDCommandBlock* block);
    // Whether fsBlocks 16 KiB blocks and that many file nodes would fit: answer 0, or the NAND_CHECK_ bits.
    int32_t NANDCheck(uint32_t fsBlocks, uint32_t inodes, uint32_t* answer);
    // Copies the home directory (at most 64 bytes with the terminator).
    int32_t NANDGetHomeDir(char* path);
    int32_t NANDChangeDir(const char* path);
    // A file opened for reading (access 1) or for a safe rewrite (access 2: stored on close as above).
    int32_t NANDSimpleSafeOpen(const char* path, NANDFileInfo* info, uint8_t access, void* buffer,
                               uint32_t length);
    int32_t NANDSimpleSafeClose(NANDFileInfo* info);
    // Moves a file into a directory, replacing a file of the same name there.
    int32_t NANDMove(const char* path, const char* directory);
    void NANDInitBanner(NANDBanner* banner, uint32_t flags, const uint16_t* title, const uint16_t* comment);
}

namespace platform
{
namespace nand
{
bool IsInitialized();

// The host folder that holds the NAND tree (made when missing).
void SetRootFolder(const std::string& folder);
const std::string& GetRootFolder();
// The host path of a NAND path, or an empty text when the path is refused.
std::string HostPath(const char* nandPath);

// Delivers the completions of asynchronous calls made before this poll.
void Poll();
bool HasPendingCompletions();

// Test hooks. A forced result other than 0 is the result of every call and completion from now on
// (file contents stay untouched); 0 ends it.
void SetForcedResult(int32_t result);
// The next calls (and completions) answer these results in order, before any forced result.
void QueueResults(std::initializer_list<int32_t> results);
// The free space of the title (defaults: 1 GiB and 1000 file nodes).
void SetFreeSpace(uint32_t bytes, uint32_t inodes);
// How many bytes the last write call was asked to write.
uint32_t GetLastWriteLength();
// Forgets open files, pending completions, faults and the current directory; the folder stays.
void Reset();
}  // namespace nand
}  // namespace platform
