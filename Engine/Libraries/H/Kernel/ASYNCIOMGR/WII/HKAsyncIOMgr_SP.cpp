/*
 * Reads disc files through a fixed table of slots, each with one transfer in flight at most. A
 * read fills in its slot and issues a first chunk; the DVD callbacks then deliver each chunk and
 * issue the next until Finish reports to the caller. ReadFile waits for that same chain, while
 * asynchronous readers depend on Update being called regularly. Update also carries out shutdown
 * requests, completes delayed closes and runs the drive watch, which keeps control while a disc
 * problem lasts. Leaving the program goes through a clean-up that blanks the screen and releases
 * the controllers.
 */
#include "Engine/Libraries/H/Kernel/ASYNCIOMGR/HKAsyncIOMgr.h"

#include <algorithm>
#include <cstring>

#include "Engine/Libraries/H/Kernel/ASYNCIOMGR/HKDiscErrorHooks.h"
#include "Engine/Libraries/H/Kernel/WII/HKErrorWII.h"
#include "Libraries/Base/Memory/MMAlign.h"
#include "Libraries/Base/Memory/MMBlockOwners.h"
#include "Platform/DVD/DVD.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSExec.h"
#include "Platform/OS/OSReset.h"
#include "Platform/PAD/PAD.h"
#include "Platform/VI/VI.h"
#include "Platform/WPAD/WPAD.h"

namespace
{
// The disc library's record of a read in flight is its own, not the reader's.
template <class... Args>
BOOL DiscReadAsync(Args... args)
{
    const memory::BlockOwnerScope discLibrarysOwn(0);
    return DVDReadAsyncPrio(args...);
}
}  // namespace

static_assert(sizeof(DVDFileInfo) == sizeof(HKAsyncFileSlot::fileInfo) && alignof(DVDFileInfo) <= 4,
              "a slot's file record holds the DVD library's");

// The DVD callbacks are static and receive only a DVDFileInfo, so they reach the manager through
// this instance.
HKAsyncIOMgr goAsyncIOMgr;

namespace
{
const int32_t kPriority = 2;

inline DVDFileInfo& FileInfo(HKAsyncFileSlot& s)
{
    return *reinterpret_cast<DVDFileInfo*>(s.fileInfo);
}
inline const DVDFileInfo& FileInfo(const HKAsyncFileSlot& s)
{
    return *reinterpret_cast<const DVDFileInfo*>(s.fileInfo);
}

// True from the start of a touch until its callback. It guards gTouchDiscInfo and filebuff, which
// can serve one touch read at a time.
bool gbTouchingDisc = false;
DVDFileInfo gTouchDiscInfo;
// DVD reads need a destination aligned to 32 bytes and a length that is a multiple of 32; 1024 is
// 32 times 32.
alignas(32) uint8_t filebuff[1024];

inline bool Aligned32(const void* p)
{
    return (reinterpret_cast<uintptr_t>(p) & 31u) == 0;
}

inline unsigned long SlotOf(const DVDFileInfo* fileInfo)
{
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(fileInfo->cb.userData));
}

// Bytes from the end of a file up to the next 8-byte boundary: a looping read counts them before it wraps
// to the start.
inline uint32_t EndPadding(uint32_t fileLength)
{
    // A length of 100 rounds up to 104 and gives 4; a length that is a multiple of 8 gives 0.
    return ((fileLength + 7u) & ~7u) - fileLength;
}

// Wraps a looping read to the start of its file.
void SeekToLoopStart(HKAsyncFileSlot& s, unsigned long slot)
{
    // The loop goes on in DvdSeekCallback, which issues the first chunk from the start of the
    // file.
    if (!DVDSeekAsyncPrio(&FileInfo(s), 0, HKAsyncIOMgr_SP::DvdSeekCallback, s.priority))
    {
        OSPanic(__FILE__, __LINE__, "disc layer: seek refused on slot %lu (\"%s\")\n", slot, s.name);
    }
}
}  // namespace

void ConvertBackSlashToSlash(char* destination, const char* source)
{
    // At most 255 characters are copied and then the terminator, so the destination needs 256
    // bytes; a longer source is cut.
    size_t i = 0;
    for (; source[i] != 0 && i < 255; ++i)
    {
        destination[i] = source[i] == '\\' ? '/' : source[i];
    }
    destination[i] = 0;
}

HKAsyncIOMgr_SP::HKAsyncIOMgr_SP()
    : miLastDriveStatus(0),
      mbErrorMode(false),
      mbPowerResetEnabled(true),
      mbResetRequested(false),
      mbPowerOffRequested(false),
      mbReturnToMenuRequested(false),
      mbReturnToDataManagerRequested(false),
      mbInShutdownCleanup(false),
      mbDelayErrors(false),
      mbReadRetrySeen(0),
      mbNoDiscSeen(0),
      mbResetCallbackInstalled(false)
{
    for (HKAsyncFileSlot& s : mSlots)
    {
        // A zeroed command block reads as DVD_STATE_END, so a slot that was never opened counts as
        // idle. ResetSlot leaves this record alone.
        std::memset(&FileInfo(s), 0, sizeof(DVDFileInfo));
        ResetSlot(s);
    }
}

HKAsyncIOMgr_SP::~HKAsyncIOMgr_SP() {}

void HKAsyncIOMgr_SP::ResetSlot(HKAsyncFileSlot& s)
{
    s.requested = 0;
    s.toReport = 0;
    s.state = HKAsyncFileSlot::kClosed;
    s.callback = nullptr;
    s.destination = nullptr;
    s.entry = -1;
    s.position = 0;
    s.priority = kPriority;
    s.closePending = 0;
    s.transferred = 0;
    s.dataPointer = nullptr;
    // No file position reaches this value, so together with the zero length it describes an empty
    // cache.
    s.chunkStart = 0xFFFFFFFFu;
    s.chunkLength = 0;
    s.asynchronous = 0;
    s.open = false;
    s.bounceValid = false;
    s.name[0] = 0;
    s.chunkInBounce = false;
    s.callbackPending = false;
    s.canceled = false;
    s.loop = false;
    s.segmentStart = 0;
    s.segmentLength = 0;
    s.segmentDone = 0;
}

// A slot waiting to close is still open, so OpenFile cannot give it out again, but it is no longer
// valid and takes no new read or seek.
bool HKAsyncIOMgr_SP::IsValidSlot(unsigned long slot) const
{
    return slot < kHKAsyncNumSlots && mSlots[slot].open && mSlots[slot].closePending == 0;
}

unsigned long HKAsyncIOMgr_SP::GetFileLength(unsigned long slot) const
{
    return IsValidSlot(slot) ? FileInfo(mSlots[slot]).length : 0;
}

bool HKAsyncIOMgr_SP::IsCompleted(unsigned long slot) const
{
    // Both conditions are needed: the slot's own read has finished and the DVD library holds no
    // command for the file. A file just opened is kReady and so not completed.
    return IsValidSlot(slot) && mSlots[slot].state == HKAsyncFileSlot::kCompleted &&
           FileInfo(mSlots[slot]).cb.state == DVD_STATE_END;
}

unsigned long HKAsyncIOMgr_SP::SizeReadProgress(unsigned long slot) const
{
    return IsValidSlot(slot) ? mSlots[slot].transferred : 0;
}

long HKAsyncIOMgr_SP::OpenAsyncFile(const char*, const char*)
{
    return -1;
}

void HKAsyncIOMgr_SP::CloseAsyncFile(unsigned long) {}

long HKAsyncIOMgr_SP::OpenFile(const char* path, const char*)
{
    // The disc library's table of the paths it has seen is its own, not the opener's.
    const memory::BlockOwnerScope discLibrarysOwn(0);
    // This test is what lets the strcpy into s.name below fit, terminator included.
    if (path == nullptr || std::strlen(path) >= sizeof(mSlots[0].name))
    {
        return -1;
    }
    char name[256];
    ConvertBackSlashToSlash(name, path);
    const int32_t entry = DVDConvertPathToEntrynum(name);
    // The lookup gives a negative number for an unknown path, and entry 0 is the root directory,
    // which cannot be read as a file.
    if (entry < 1)
    {
        return -1;
    }
    // The search starts at 1, so slot 0 is never given out. When the others are all taken the
    // result is -1.
    for (unsigned long slot = 1; slot < kHKAsyncNumSlots; ++slot)
    {
        HKAsyncFileSlot& s = mSlots[slot];
        if (s.open)
        {
            continue;
        }
        if (!DVDFastOpen(entry, &FileInfo(s)))
        {
            ResetSlot(s);
            return -1;
        }
        // The slot number travels with the DVD record; SlotOf reads it back in every slot
        // callback.
        FileInfo(s).cb.userData = reinterpret_cast<void*>(static_cast<uintptr_t>(slot));
        s.entry = entry;
        s.state = HKAsyncFileSlot::kReady;
        s.open = true;
        s.position = 0;
        std::strcpy(s.name, path);
        return static_cast<long>(slot);
    }
    return -1;
}

// Reads a chunk into the slot's own buffer, for requests that miss the drive's rules: offset a
// multiple of 4, length a multiple of 32, destination aligned to 32. For offset 10 and 50 bytes,
// skip is 2, the read starts at 8, chunkLength is 52 and the transfer length is (50 + 35) & ~31 =
// 64. With a skip, a chunk that is a multiple of 32 transfers 32 bytes more than its size, and the
// buffer must have room for them.
void HKAsyncIOMgr_SP::IssueBounce(unsigned long slot, uint32_t offset, uint32_t dataLength,
                                  DVDCallback callback)
{
    HKAsyncFileSlot& s = mSlots[slot];
    const uint32_t skip = offset & 3u;
    const uint32_t length = skip == 0 ? memory::RoundUp32(dataLength) : ((dataLength + 35u) & ~31u);
    s.chunkStart = offset - skip;
    // Counts the wanted bytes and the skip but not the rounding, so the cache never offers the
    // extra bytes at the end of the transfer.
    s.chunkLength = skip + dataLength;
    s.chunkInBounce = true;
    s.bounceValid = true;
    s.dataPointer = s.bounce;
    if (!DiscReadAsync(&FileInfo(s), s.bounce, static_cast<int32_t>(length),
                          static_cast<int32_t>(s.chunkStart), callback, s.priority))
    {
        OSPanic(__FILE__, __LINE__, "disc layer: transfer refused on slot %lu (\"%s\")\n", slot, s.name);
    }
}

// Common start of ReadFile, ReadAsyncFile and loop reads that do not wrap. It returns false for an
// invalid or busy slot; true means that the read was served from the cache, had nothing to
// transfer, or is now in flight.
bool HKAsyncIOMgr_SP::Read(unsigned long slot, void* destination, unsigned long size,
                           HKAsyncReadCallback callback, bool checkFirst)
{
    if (checkFirst)
    {
        CheckErrors(0);
    }
    if (!IsValidSlot(slot))
    {
        return false;
    }
    HKAsyncFileSlot& s = mSlots[slot];
    if (DVDGetCommandBlockStatus(&FileInfo(s).cb) != DVD_STATE_END)
    {
        return false;
    }
    const uint32_t fileLength = FileInfo(s).length;
    // The position is limited first, so that the subtraction below cannot wrap below zero.
    if (s.position > fileLength)
    {
        s.position = fileLength;
    }
    const uint32_t left = fileLength - s.position;
    uint8_t* dst = static_cast<uint8_t*>(destination);
    s.transferred = 0;
    s.destination = dst;
    s.canceled = false;
    s.loop = false;
    s.callbackPending = false;

    // Only synchronous reads use what an earlier chunk left in the bounce buffer.
    if (s.asynchronous == 0 && s.bounceValid)
    {
        const uint32_t cacheEnd = s.chunkStart + s.chunkLength;
        if (s.position >= s.chunkStart && s.position < cacheEnd)
        {
            const uint32_t cached = cacheEnd - s.position;
            const uint8_t* from = s.bounce + (s.position - s.chunkStart);
            // The cached part is copied and the rest is read by a second pass. With bytes 0 to 99
            // cached, position 90 and size 30, 10 bytes are copied, the position becomes 100 and
            // 20 bytes are read to dst + 10. The cache is marked empty first, so the second pass
            // goes to the disc.
            if (size > cached)
            {
                std::memcpy(dst, from, cached);
                s.position += cached;
                s.bounceValid = false;
                return Read(slot, dst + cached, size - cached, callback, false);
            }
            std::memcpy(dst, from, size);
            s.position += static_cast<uint32_t>(size);
            s.transferred = static_cast<uint32_t>(size);
            if (s.position == cacheEnd)
            {
                s.bounceValid = false;
            }
            s.requested = 0;
            s.state = HKAsyncFileSlot::kReady;
            return true;
        }
        s.bounceValid = false;
    }

    // A request that goes past the end of the file is shortened to what is left.
    const uint32_t request = static_cast<uint32_t>(std::min<unsigned long>(size, left));
    s.callback = callback;
    if (request == 0)
    {
        // Nothing to transfer; an asynchronous caller still hears of the end, at the next Update.
        s.requested = 0;
        s.toReport = 0;
        if (s.asynchronous != 0)
        {
            s.state = HKAsyncFileSlot::kCompleted;
            s.callbackPending = callback != nullptr;
        }
        else
        {
            s.state = HKAsyncFileSlot::kReady;
        }
        return true;
    }
    // A synchronous read fills the cache ahead; an asynchronous one reads only what was asked.
    const uint32_t chunk = std::min<uint32_t>(s.asynchronous != 0 ? request : left, kHKAsyncChunkSize);
    s.requested = request;
    s.toReport = request;
    // The slot must be complete before the transfer is issued, because the callback works from
    // these fields and may come at any time afterwards.
    s.state = HKAsyncFileSlot::kBusy;
    IssueBounce(slot, s.position, chunk, DvdCallback);
    return true;
}

// Issues the next chunk of a plain read; Read itself sends the first one through the bounce
// buffer. A chunk that meets the drive's rules for offset, length and alignment goes straight to
// the destination and saves the copy. Any other takes the bounce buffer again.
void ReadNext(unsigned long slot)
{
    HKAsyncIOMgr_SP& m = goAsyncIOMgr;
    HKAsyncFileSlot& s = m.mSlots[slot];
    const uint32_t offset = s.position + s.transferred;
    const uint32_t chunk = std::min<uint32_t>(
        std::min<uint32_t>(s.requested - s.transferred, FileInfo(s).length - offset), kHKAsyncChunkSize);
    uint8_t* dst = s.destination + s.transferred;
    if ((chunk & 31u) == 0 && (offset & 3u) == 0 && Aligned32(dst))
    {
        s.chunkStart = offset;
        s.chunkLength = chunk;
        s.chunkInBounce = false;
        // The chunk fields now describe data in the caller's memory, so the bounce buffer must no
        // longer be taken for a cache.
        s.bounceValid = false;
        s.dataPointer = dst;
        if (!DiscReadAsync(&FileInfo(s), dst, static_cast<int32_t>(chunk), static_cast<int32_t>(offset),
                              HKAsyncIOMgr_SP::DvdCallback, s.priority))
        {
            OSPanic(__FILE__, __LINE__, "disc layer: transfer refused on slot %lu (\"%s\")\n", slot, s.name);
        }
        return;
    }
    m.IssueBounce(slot, offset, chunk, HKAsyncIOMgr_SP::DvdCallback);
}

void HKAsyncIOMgr_SP::Finish(unsigned long slot)
{
    HKAsyncFileSlot& s = mSlots[slot];
    s.requested = 0;
    s.state = HKAsyncFileSlot::kCompleted;
    if (s.asynchronous != 0)
    {
        // What an asynchronous read leaves in the bounce buffer is not kept, so a later ReadFile
        // starts from the disc.
        s.bounceValid = false;
    }
    // The callback and the count are taken out and the slot is settled before the call, so nothing
    // the callback sets in the slot is overwritten here afterwards.
    const HKAsyncReadCallback callback = s.callback;
    const uint32_t toReport = s.toReport;
    s.toReport = 0;
    // A file closed while its read was in flight reports nothing.
    if (callback != nullptr && s.closePending == 0)
    {
        callback(static_cast<long>(toReport), slot);
    }
}

// Ends a read without moving the position or calling back. kReady ends the wait in ReadFile, and
// canceled makes it return -1.
void HKAsyncIOMgr_SP::EndUnfinished(unsigned long slot)
{
    HKAsyncFileSlot& s = mSlots[slot];
    s.requested = 0;
    s.toReport = 0;
    s.bounceValid = false;
    s.canceled = true;
    s.loop = false;
    s.state = HKAsyncFileSlot::kReady;
}

// Completion of one chunk of a plain read: it delivers the bytes, then either asks ReadNext for
// more or moves the position and finishes. After a drive error the slot stays kBusy, so a waiting
// ReadFile keeps running the drive watch.
void HKAsyncIOMgr_SP::DvdCallback(int32_t result, DVDFileInfo* fileInfo)
{
    HKAsyncIOMgr_SP& m = goAsyncIOMgr;
    const unsigned long slot = SlotOf(fileInfo);
    if (slot >= kHKAsyncNumSlots)
    {
        return;
    }
    HKAsyncFileSlot& s = m.mSlots[slot];
    if (result < 0 && result != DVD_RESULT_CANCELED && s.closePending == 0)
    {
        // Left to the drive watch, which stops the program.
        return;
    }
    if (result < 0 || s.closePending != 0)
    {
        // A cancelled command ends the operation unfinished: the slot is usable again and nothing is
        // reported as read. A file closed meanwhile has no owner for its destination any more, so
        // nothing is copied there and no further chunk is issued.
        m.EndUnfinished(slot);
        return;
    }
    const uint32_t offset = s.position + s.transferred;
    // A direct chunk is already in place and counts in full; only a bounced one is copied below.
    uint32_t delivered = s.chunkLength;
    if (s.chunkInBounce)
    {
        const uint32_t available = s.chunkStart + s.chunkLength - offset;
        // A synchronous read may have fetched more than was asked. With 1000 bytes in the chunk
        // and 100 requested, 100 are copied and the other 900 stay as the cache for the next
        // ReadFile.
        delivered = std::min(available, s.requested - s.transferred);
        std::memcpy(s.destination + s.transferred, s.bounce + (offset - s.chunkStart), delivered);
    }
    s.transferred += delivered;
    if (s.transferred < s.requested)
    {
        ReadNext(slot);
        return;
    }
    // The position moves once, at the end of the whole request; until then each chunk's offset is
    // position plus transferred.
    s.position += s.requested;
    m.Finish(slot);
}

// Returns the bytes read, 0 at the end of the file, and -1 for an invalid or busy slot or a
// cancelled read. The count may be less than size when the file ends first.
long HKAsyncIOMgr_SP::ReadFile(unsigned long slot, void* destination, unsigned long size)
{
    if (!IsValidSlot(slot))
    {
        return -1;
    }
    HKAsyncFileSlot& s = mSlots[slot];
    if (s.position >= FileInfo(s).length)
    {
        return 0;
    }
    if (FileInfo(s).cb.state != DVD_STATE_END)
    {
        return -1;
    }
    const uint32_t before = s.position;
    // Selects the synchronous way through Read: the cache is used, and the first chunk reads
    // ahead.
    s.asynchronous = 0;
    if (!Read(slot, destination, size, nullptr, true))
    {
        return -1;
    }
    while (s.state != HKAsyncFileSlot::kReady && s.state != HKAsyncFileSlot::kCompleted)
    {
        // Disc problems are handled inside the watch while the caller waits. With the watch suspended,
        // a dead drive still ends the wait instead of hanging it.
        CheckErrors(0);
        if (mbDelayErrors && DVDGetDriveStatus() == DVD_STATE_FATAL_ERROR)
        {
            OSPanic(__FILE__, __LINE__, "disc: fatal drive error; the console must be turned off\n");
        }
        DVDGetCommandBlockStatus(&FileInfo(s).cb);
    }
    if (s.canceled)
    {
        return -1;
    }
    // Measured from the position, not from transferred, which starts again at 0 when the first
    // part came from the cache: 10 cached bytes and 20 from the disc give 30.
    return static_cast<long>(s.position - before);
}

bool HKAsyncIOMgr_SP::ReadAsyncFile(unsigned long slot, void* destination, unsigned long size,
                                    HKAsyncReadCallback callback)
{
    // Tested before asynchronous is set, so a refused call does not change the mode of a read in
    // flight.
    if (!IsValidSlot(slot) || DVDGetCommandBlockStatus(&FileInfo(mSlots[slot]).cb) != DVD_STATE_END)
    {
        return false;
    }
    mSlots[slot].asynchronous = 1;
    return Read(slot, destination, size, callback, false);
}

// ---------------------------------------------------------------------------------------------------------
// Loop reads: the file's end is followed by its start. After each wrap the destination skips the bytes
// that round the file length up to a multiple of 8.

void HKAsyncIOMgr_SP::IssueLoopChunk(unsigned long slot)
{
    HKAsyncFileSlot& s = mSlots[slot];
    // The offset counts file bytes within the segment, while the destination follows transferred,
    // which also includes the padding skipped at each wrap.
    const uint32_t offset = s.segmentStart + s.segmentDone;
    const uint32_t chunk = std::min<uint32_t>(s.segmentLength - s.segmentDone, kHKAsyncChunkSize);
    uint8_t* dst = s.destination + s.transferred;
    if ((chunk & 31u) == 0 && (offset & 3u) == 0 && Aligned32(dst))
    {
        s.chunkStart = offset;
        s.chunkLength = chunk;
        s.chunkInBounce = false;
        s.bounceValid = false;
        if (!DiscReadAsync(&FileInfo(s), dst, static_cast<int32_t>(chunk), static_cast<int32_t>(offset),
                              DvdLoopCallback, s.priority))
        {
            OSPanic(__FILE__, __LINE__, "disc layer: transfer refused on slot %lu (\"%s\")\n", slot, s.name);
        }
        return;
    }
    IssueBounce(slot, offset, chunk, DvdLoopCallback);
}

// Reads as if the file repeated without end. For a length of 100, position 60 and size 150, the
// segments are 40, 100 and 2 bytes with 4 bytes of padding after each of the first two, and the
// position ends at 2. Padding bytes in the destination are not written, but they count in the size
// reported.
bool HKAsyncIOMgr_SP::ReadAsyncFileLoop(unsigned long slot, void* destination, unsigned long size,
                                        HKAsyncReadCallback callback)
{
    if (!IsValidSlot(slot) || DVDGetCommandBlockStatus(&FileInfo(mSlots[slot]).cb) != DVD_STATE_END)
    {
        return false;
    }
    HKAsyncFileSlot& s = mSlots[slot];
    s.asynchronous = 1;
    const uint32_t fileLength = FileInfo(s).length;
    if (s.position > fileLength)
    {
        s.position = fileLength;
    }
    // A request that ends inside the file needs no wrap. An empty file also goes this way, since
    // its segments and padding would both be 0 and the loop could never advance.
    if (fileLength == 0 || size <= fileLength - s.position)
    {
        return Read(slot, destination, size, callback, false);
    }
    s.destination = static_cast<uint8_t*>(destination);
    s.transferred = 0;
    s.requested = static_cast<uint32_t>(size);
    s.toReport = static_cast<uint32_t>(size);
    s.callback = callback;
    s.canceled = false;
    s.callbackPending = false;
    s.loop = true;
    s.state = HKAsyncFileSlot::kBusy;
    s.segmentStart = s.position;
    // The request is known to go past the end, so the first segment takes all that is left of the
    // file.
    s.segmentLength = fileLength - s.position;
    s.segmentDone = 0;
    if (s.segmentLength == 0)
    {
        // At the end already: the padding that follows the file's end comes first, then the wrap.
        s.transferred = std::min(s.requested, EndPadding(fileLength));
        SeekToLoopStart(s, slot);
        return true;
    }
    IssueLoopChunk(slot);
    return true;
}

// Common start of both loop callbacks. Failures, cancellations and closing slots go to
// DvdCallback, which treats them as for a plain read; null tells the caller that nothing remains
// to be done.
HKAsyncFileSlot* HKAsyncIOMgr_SP::LoopingSlot(int32_t result, DVDFileInfo* fileInfo, unsigned long* slot)
{
    *slot = SlotOf(fileInfo);
    if (*slot >= kHKAsyncNumSlots)
    {
        return nullptr;
    }
    HKAsyncFileSlot& s = goAsyncIOMgr.mSlots[*slot];
    if (result < 0 || s.closePending != 0)
    {
        DvdCallback(result, fileInfo);
        return nullptr;
    }
    return &s;
}

void HKAsyncIOMgr_SP::DvdLoopCallback(int32_t result, DVDFileInfo* fileInfo)
{
    HKAsyncIOMgr_SP& m = goAsyncIOMgr;
    unsigned long slot = 0;
    HKAsyncFileSlot* const loop = LoopingSlot(result, fileInfo, &slot);
    if (loop == nullptr)
    {
        return;
    }
    HKAsyncFileSlot& s = *loop;
    const uint32_t offset = s.segmentStart + s.segmentDone;
    uint32_t delivered = s.chunkLength;
    if (s.chunkInBounce)
    {
        // No limit by the request is needed, as in DvdCallback: a loop chunk never goes past its
        // segment, and the last segment is cut to the request.
        delivered = s.chunkStart + s.chunkLength - offset;
        std::memcpy(s.destination + s.transferred, s.bounce + (offset - s.chunkStart), delivered);
    }
    s.transferred += delivered;
    s.segmentDone += delivered;
    if (s.segmentDone < s.segmentLength)
    {
        m.IssueLoopChunk(slot);
        return;
    }
    if (s.transferred < s.requested)
    {
        // Padding is added only when more is wanted, and it may overshoot: with 40 bytes read of
        // 42, 4 more give 44, which is cut back to 42 below, and no seek follows.
        s.transferred += EndPadding(FileInfo(s).length);
    }
    if (s.transferred >= s.requested)
    {
        s.transferred = s.requested;
        s.position = s.segmentStart + s.segmentLength;
        s.loop = false;
        m.Finish(slot);
        return;
    }
    SeekToLoopStart(s, slot);
}

void HKAsyncIOMgr_SP::DvdSeekCallback(int32_t result, DVDFileInfo* fileInfo)
{
    HKAsyncIOMgr_SP& m = goAsyncIOMgr;
    unsigned long slot = 0;
    HKAsyncFileSlot* const loop = LoopingSlot(result, fileInfo, &slot);
    if (loop == nullptr)
    {
        return;
    }
    HKAsyncFileSlot& s = *loop;
    s.position = 0;
    // Only a loop read that began at the end of the file can be complete here, because
    // DvdLoopCallback finishes such a request before it seeks.
    if (s.transferred >= s.requested)
    {
        s.transferred = s.requested;  // the padding covered the rest of the request
        s.loop = false;
        m.Finish(slot);
        return;
    }
    s.segmentStart = 0;
    // The last segment is cut to the request: with 148 of 150 bytes accounted for, it is 2 bytes
    // long.
    s.segmentLength = std::min(s.requested - s.transferred, FileInfo(s).length);
    s.segmentDone = 0;
    m.IssueLoopChunk(slot);
}

// ---------------------------------------------------------------------------------------------------------

void HKAsyncIOMgr_SP::Seek(unsigned long slot, long offset, long origin)
{
    if (!IsValidSlot(slot))
    {
        return;
    }
    HKAsyncFileSlot& s = mSlots[slot];
    // The callbacks work out their offsets from position, so moving it during a transfer would put
    // data in the wrong place.
    if (s.state == HKAsyncFileSlot::kBusy || FileInfo(s).cb.state != DVD_STATE_END)
    {
        OSReport("disc layer: seek on slot %lu (\"%s\") ignored while a read is in flight\n", slot, s.name);
        return;
    }
    // Origin 1 counts from the current position and any other value from the start. The sum is
    // made in 64 bits, so it can be limited to the file's range before it is stored.
    int64_t target = origin == 1 ? static_cast<int64_t>(s.position) + offset : static_cast<int64_t>(offset);
    if (target < 0)
    {
        target = 0;
    }
    if (target > static_cast<int64_t>(FileInfo(s).length))
    {
        target = FileInfo(s).length;
    }
    s.position = static_cast<uint32_t>(target);
    s.transferred = 0;
    // The cache is dropped even when the target lies inside it, so the next ReadFile goes to the
    // disc.
    s.bounceValid = false;
    s.chunkStart = 0xFFFFFFFFu;
    s.chunkLength = 0;
}

void HKAsyncIOMgr_SP::CloseFile(unsigned long slot)
{
    if (slot >= kHKAsyncNumSlots || !mSlots[slot].open)
    {
        return;
    }
    HKAsyncFileSlot& s = mSlots[slot];
    if (FileInfo(s).cb.state != DVD_STATE_END)
    {
        // The caller may release the destination now: the transfer in flight is cancelled and the
        // slot closes at an Update once the drive has let go of it.
        if (s.closePending == 0)
        {
            DVDCancel(&FileInfo(s).cb);
        }
        // From here IsValidSlot refuses the slot, and a chunk that still arrives is neither copied
        // nor reported.
        s.closePending = 1;
        return;
    }
    if (s.state != HKAsyncFileSlot::kReady && s.state != HKAsyncFileSlot::kCompleted)
    {
        EndUnfinished(slot);  // a failed transfer left it busy: nothing more will arrive
    }
    if (DVDClose(&FileInfo(s)))
    {
        ResetSlot(s);
    }
    else
    {
        // The DVD library would not close the file yet; the slot stays taken and Update tries
        // again.
        s.closePending = 1;
    }
}

// The regular pump. Shutdown requests and drive problems come first, and either can keep control
// for a long time, so no slot is served until they are dealt with.
void HKAsyncIOMgr_SP::Update()
{
    CheckShutdown();
    CheckErrors(0);
    for (unsigned long slot = 0; slot < kHKAsyncNumSlots; ++slot)
    {
        HKAsyncFileSlot& s = mSlots[slot];
        if (!s.open)
        {
            continue;
        }
        if (FileInfo(s).cb.state != DVD_STATE_END)
        {
            DVDGetCommandBlockStatus(&FileInfo(s).cb);
        }
        if (s.callbackPending && s.state == HKAsyncFileSlot::kCompleted)
        {
            // Cleared before the call, so that a callback which starts another empty read can set
            // it again.
            s.callbackPending = false;
            const HKAsyncReadCallback callback = s.callback;
            if (callback != nullptr && s.closePending == 0)
            {
                callback(0, slot);
            }
        }
        if (s.closePending != 0)
        {
            // CloseFile sets the flag again when the file cannot be closed yet, so the close is
            // repeated at each Update until it succeeds.
            s.closePending = 0;
            CloseFile(slot);
        }
    }
}

void HKAsyncIOMgr_SP::Terminate()
{
    for (unsigned long slot = 0; slot < kHKAsyncNumSlots; ++slot)
    {
        CloseFile(slot);
    }
    // Gives the closes that had to wait for a cancelled transfer another try.
    Update();
}

// ---------------------------------------------------------------------------------------------------------
// Drive watch. The full watch also freezes the game and shows the console's disc messages while a
// problem lasts, and carries out power-off, reset and menu requests; here it keeps control until the
// drive is readable again, records what the video player looks for, and stops on a fatal drive error.

void HKAsyncIOMgr_SP::PowerCallback()
{
    goAsyncIOMgr.mbPowerOffRequested = true;
}

void HKAsyncIOMgr_SP::ResetCallback()
{
    // Only records the request; CheckShutdown acts on it at the next pump, outside the callback.
    goAsyncIOMgr.mbResetRequested = true;
}

void HKAsyncIOMgr_SP::CheckShutdown()
{
    if (!mbResetCallbackInstalled)
    {
        // Installed at the first pump, not while the program's statics are built.
        mbResetCallbackInstalled = true;
        if (OSResetCallback previous = OSSetResetCallback(ResetCallback))
        {
            OSSetResetCallback(previous);  // someone else hears RESET already
        }
    }
    // While this is off, power-off, reset and menu requests stay recorded and are carried out once
    // it is on again. The data manager request below does not depend on it.
    if (mbPowerResetEnabled)
    {
        if (mbPowerOffRequested)
        {
            KYVShutdownCleanup(true);
            OSShutdownSystem();
        }
        else if (mbResetRequested)
        {
            KYVShutdownCleanup(false);
            mbResetRequested = false;  // only seen again when the restart failed
            OSRestart(0);
        }
        else if (mbReturnToMenuRequested)
        {
            KYVShutdownCleanup(false);
            OSReturnToMenu();
        }
    }
    if (mbReturnToDataManagerRequested)
    {
        KYVShutdownCleanup(false);
        OSReturnToDataManager();
    }
}

namespace
{
const OSTime kReadingHoldMs = 2000;

// Busy counts as a problem only until the disc is identified, so an ordinary read does not freeze
// the game. DVD_STATE_WAITING is not one either; CheckErrors handles it in its second loop.
bool DriveProblem(int32_t status)
{
    return status > DVD_STATE_COVER_CLOSED || status < 0 || (status == DVD_STATE_BUSY && !DVDIsDiskIdentified());
}

// The console's buttons while the fatal drive error's screen is up (the console would stay there for ever).
volatile bool gButtonPressed = false;
void OnButton()
{
    gButtonPressed = true;
}

// The buttons while a disc error holds the game: they only record the request.
void OnPowerDuringError()
{
    goAsyncIOMgr.mbPowerOffRequested = true;
}
void OnResetDuringError()
{
    goAsyncIOMgr.mbResetRequested = true;
}
// The callbacks in place before the error, put back when the outermost CheckErrors ends.
OSPowerCallback gGamePower = nullptr;
OSResetCallback gGameReset = nullptr;

// Set while the Reading message is up. It starts the 2 s hold and makes a nested CheckErrors leave
// a busy drive to the hold loop.
bool gReadingMessageOn = false;
HKErrorWII::enError gLastMsg = HKErrorWII::kNone;
OSTime gMessageTime = 0;

void ShowMessage(HKErrorWII::enError message)
{
    // The wait asks for a message round after round; one that is already up is not drawn again and
    // does not restart gMessageTime.
    if (message == gLastMsg)
    {
        return;
    }
    gLastMsg = message;
    if (message != HKErrorWII::kNone)
    {
        gMessageTime = OSGetTime();
        HKErrorWII::DisplayMessageWithRomFont(message);
    }
}
}  // namespace

// Returns at once when the drive is well; otherwise it keeps control until the problem is over.
// Only depth 0 swaps the button callbacks and calls the freeze and resume hooks, so a new problem
// met during the hold, handled at depth + 1, does not freeze the game twice.
void HKAsyncIOMgr_SP::CheckErrors(unsigned long depth)
{
    if (mbDelayErrors)
    {
        return;
    }
    miLastDriveStatus = DVDGetDriveStatus();
    if (!DriveProblem(miLastDriveStatus))
    {
        return;
    }
    if (miLastDriveStatus == DVD_STATE_BUSY && gReadingMessageOn)
    {
        return;
    }
    if (depth == 0)
    {
        mbErrorMode = true;
        gGamePower = OSSetPowerCallback(OnPowerDuringError);
        gGameReset = OSSetResetCallback(OnResetDuringError);
        if (GetDiscErrorHooks().mpOnFreezeGame != nullptr)
        {
            GetDiscErrorHooks().mpOnFreezeGame();
        }
        if (GetDiscErrorHooks().mpOnFreeze != nullptr)
        {
            GetDiscErrorHooks().mpOnFreeze();
        }
    }
    gMessageTime = OSGetTime();
    int32_t previous = 0;
    while (DriveProblem(miLastDriveStatus))
    {
        if (GetDiscErrorHooks().mpOnFrozenRound != nullptr)
        {
            GetDiscErrorHooks().mpOnFrozenRound();
        }
        // A round a field: the message is shown at the retrace, and the wait does not spin.
        VIWaitForRetrace();
        miLastDriveStatus = DVDGetDriveStatus();
        CheckPowerResetDuringError();
        const int32_t status = miLastDriveStatus;
        // A message is chosen when the status changes. A busy drive with an unidentified disc
        // passes every round, and ShowMessage filters the repeats.
        if ((status != DVD_STATE_BUSY && status != previous) || (status == DVD_STATE_BUSY && !DVDIsDiskIdentified()))
        {
            gReadingMessageOn = false;
            HKErrorWII::enError message = HKErrorWII::kNone;
            switch (status)
            {
                case DVD_STATE_BUSY:
                case DVD_STATE_WAITING:
                    message = HKErrorWII::Reading;
                    gReadingMessageOn = true;
                    break;
                case DVD_STATE_NO_DISK:
                    message = HKErrorWII::InsertDisc;
                    mbNoDiscSeen = 1;
                    break;
                case DVD_STATE_WRONG_DISK:
                    message = HKErrorWII::InsertGame;
                    break;
                case DVD_STATE_RETRY:
                    message = HKErrorWII::ReadError;
                    mbReadRetrySeen = 1;
                    break;
                case DVD_STATE_FATAL_ERROR:
                    // This waits for a button and then ends in OSPanic.
                    StayOnFatalError();
                    break;
                default:
                    break;
            }
            ShowMessage(message);
        }
        CheckPowerResetDuringError();
        previous = status;
    }
    // The Reading message stays up for 2 s once the drive reads again; a waiting drive is watched on.
    while (miLastDriveStatus == DVD_STATE_WAITING ||
           (gReadingMessageOn && OSTicksToMilliseconds(OSGetTime() - gMessageTime) < kReadingHoldMs))
    {
        VIWaitForRetrace();
        CheckPowerResetDuringError();
        CheckErrors(depth + 1);
        miLastDriveStatus = DVDGetDriveStatus();
    }
    if (depth == 0)
    {
        if (GetDiscErrorHooks().mpOnResumeGame != nullptr)
        {
            GetDiscErrorHooks().mpOnResumeGame();
        }
        if (GetDiscErrorHooks().mpOnResume != nullptr)
        {
            GetDiscErrorHooks().mpOnResume();
        }
        // The error's own button callbacks are still in place, so a press up to this point is
        // treated as one made during the error.
        CheckPowerResetDuringError();
        OSSetPowerCallback(gGamePower);
        OSSetResetCallback(gGameReset);
        mbErrorMode = false;
    }
    gReadingMessageOn = false;
    // Forgotten, so that the same message is drawn again when the problem comes back.
    gLastMsg = HKErrorWII::kNone;
}

// Unlike CheckShutdown, this does not look at mbPowerResetEnabled, so the buttons work during a
// disc error even when they are held back otherwise.
void HKAsyncIOMgr_SP::CheckPowerResetDuringError()
{
    if (mbPowerOffRequested)
    {
        KYVShutdownCleanup(true);
        OSShutdownSystem();
    }
    if (mbResetRequested)
    {
        KYVShutdownCleanup(false);
        OSReturnToMenu();  // a reset during a disc error goes back to the system menu
    }
}

void HKAsyncIOMgr_SP::KYVShutdownCleanup(bool powerOff)
{
    VISetBlack(1);
    VIFlush();
    // The black picture takes effect at a retrace after the flush; the waits let it appear before
    // the clean-up begins.
    for (int i = 0; i < 3; ++i)
    {
        VIWaitForRetrace();
    }
    mbInShutdownCleanup = true;
    if (GetDiscErrorHooks().mpOnShutdownCleanup != nullptr)
    {
        // Comes before the remotes are released, because the game's part switches off their rumble
        // and so needs them still connected.
        GetDiscErrorHooks().mpOnShutdownCleanup();
    }
    ReleaseControllers(powerOff);
    DVDCancelAll();
    mbInShutdownCleanup = false;
}

namespace
{
bool AnyRemoteAnswers()
{
    for (int32_t channel = 0; channel < WPAD_MAX_CONTROLLERS; ++channel)
    {
        WPADInfo info;
        if (WPADGetInfo(channel, &info) == WPAD_ERR_NONE)
        {
            return true;
        }
    }
    return false;
}

bool Reconnecting()
{
    return WPADGetStatus() == WPAD_STATE_RECONNECTING;
}

// Waits while busy() holds, 2 s at most by the time base. The rounds are counted too, so that a clock that
// stands still (a test's) cannot hold the console: 200 rounds of 10 ms are 2 s on the host's clock.
bool WaitWhile(bool (*busy)())
{
    const OSTime limit = OSSecondsToTicks(OSTime(2));
    const OSTime start = OSGetTime();
    // The condition is tested before the clock and before the sleep, so a wait that is over
    // already returns without delay.
    for (int round = 0; round < 200; ++round)
    {
        if (!busy())
        {
            return true;
        }
        if (OSGetTime() - start >= limit)
        {
            break;
        }
        OSSleepTicks(OSMillisecondsToTicks(OSTime(10)));
    }
    // One last look after the time has run out, so an end during the final round still counts.
    return !busy();
}
}  // namespace

void HKAsyncIOMgr_SP::ReleaseControllers(bool powerOff)
{
    if (powerOff)
    {
        if (WPADGetStatus() != WPAD_STATE_SETUP)
        {
            return;
        }
        for (int32_t channel = 0; channel < WPAD_MAX_CONTROLLERS; ++channel)
        {
            WPADDisconnect(channel);
        }
        if (!WaitWhile(AnyRemoteAnswers))
        {
            OSReport("shutdown: a remote still answers 2 s after it was disconnected; the console turns off\n");
        }
        return;
    }
    // The shifts give the bits of ports 0 to 3, so one call recalibrates all four.
    PADRecalibrate(PAD_CHAN0_BIT | (PAD_CHAN0_BIT >> 1) | (PAD_CHAN0_BIT >> 2) | (PAD_CHAN0_BIT >> 3));
    WPADReconnect();
    if (!WaitWhile(Reconnecting))
    {
        OSReport("shutdown: the remotes are still reconnecting after 2 s; the program leaves\n");
    }
}

void HKAsyncIOMgr_SP::StayOnFatalError()
{
    ShowMessage(HKErrorWII::GeneralError);
    OSReport("disc: fatal drive error; press POWER or RESET\n");
    // Cleared before the callbacks are installed, so an earlier press does not end the wait.
    gButtonPressed = false;
    const OSPowerCallback power = OSSetPowerCallback(OnButton);
    const OSResetCallback reset = OSSetResetCallback(OnButton);
    while (!gButtonPressed)
    {
        VIWaitForRetrace();
        if (!gButtonPressed)
        {
            OSSleepTicks(OSMillisecondsToTicks(10));
        }
    }
    OSSetPowerCallback(power);
    OSSetResetCallback(reset);
    OSPanic(__FILE__, __LINE__, "disc: fatal drive error; the console was turned off on its screen\n");
}

// The result is ignored: a failed or cancelled touch read ends the touch as well, and TouchDisc
// stops waiting.
void HKAsyncIOMgr_SP::DvdTouchDiscCallback(int32_t, DVDFileInfo* fileInfo)
{
    DVDClose(fileInfo);
    gbTouchingDisc = false;
}

void HKAsyncIOMgr_SP::TouchDisc(bool wait, const char* path)
{
    if (gbTouchingDisc)
    {
        return;
    }
    // Set before the read is issued, since the callback that clears it may come at any time
    // afterwards.
    gbTouchingDisc = true;
    if (!DVDOpen(path != nullptr ? path : "/lusizes.tbl", &gTouchDiscInfo) ||
        !DiscReadAsync(&gTouchDiscInfo, filebuff, sizeof(filebuff), 32, DvdTouchDiscCallback, kPriority))
    {
        // Without the touch file there is nothing to wait for; later touches may try again.
        DVDClose(&gTouchDiscInfo);
        gbTouchingDisc = false;
        return;
    }
    // The caller is held here and does not reach Update, so shutdown requests and the drive watch
    // are served in this loop. Without wait, the callback ends the touch later.
    while (wait && gbTouchingDisc)
    {
        CheckShutdown();
        CheckErrors(0);
        DVDGetCommandBlockStatus(&gTouchDiscInfo.cb);
    }
}

// Returns once the touch read has ended, or at once when the file cannot be opened; a null path
// means the default touch file.
void HKAsyncIOMgr_SP::WaitForDisc(const char* path)
{
    TouchDisc(true, path);
}
