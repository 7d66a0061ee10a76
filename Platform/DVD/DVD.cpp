/*
 * Serves the DVD read calls from files in a host folder, with a queue of commands that moves on
 * only when it is polled. A path becomes an entry number, the entry opens as a host file, and
 * reads and seeks on it join the queue of the one shared drive state. Each status query runs a
 * poll through Pump, which picks due commands by priority, completes them and calls their
 * callbacks on the caller's thread. Between polls the next due read may already be moving in the
 * transfer engine. Scripted states, delays, retries, lost files and fatal errors can be set from
 * outside, and they decide when a command may run and how it ends.
 */
#include "Platform/DVD/DVD.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Platform/DVD/DVDTransfer.h"
#include "Platform/OS/OS.h"

namespace
{
enum CommandKind
{
    kRead,
    kSeek,
};

struct Command
{
    // The queue keeps the caller's pointer, so the file info must stay alive until the command has
    // left the queue.
    DVDFileInfo* file;
    CommandKind kind;
    void* addr;
    uint32_t length;
    uint32_t offset;
    DVDCallback callback;
    int32_t prio;
    // Unique and rising. It breaks ties of priority, marks which commands a poll may see, and
    // names the command that a transfer in flight belongs to.
    uint64_t seq;
    // Number of the first poll that may serve the command. Issued at pumpCount 5 with a delay of 2
    // it is 7, so polls 5 and 6 pass over it.
    uint64_t dueAtPump;
    bool canceled;
};

// The drive's order among commands it may serve: priority first, then the order of issue.
bool ServedBefore(const Command& a, const Command& b)
{
    // A lower prio number goes first.
    return a.prio < b.prio || (a.prio == b.prio && a.seq < b.seq);
}

// Ends the transfer in flight for a command that will not complete with it.
void DropTransferOf(const Command& c)
{
    if (platform::dvd::TransferHeldFor(c.seq))
    {
        platform::dvd::DropTransfer();
    }
}

struct Drive
{
    std::string root;
    std::vector<std::string> entries;      // entry number - 1 -> path below the root, as found on the host
    std::map<std::string, int32_t> byKey;  // upper-cased normalised path -> entry number
    std::set<std::string> lost;            // upper-cased normalised paths
    std::vector<Command> queue;
    uint64_t nextSeq = 0;
    // Number that the next poll will carry. Pump raises it before it serves anything, so a command
    // issued from a callback is due at the following poll at the earliest.
    uint64_t pumpCount = 0;
    // Set while Pump runs, so that a callback that asks for a status does not start a second poll
    // inside the first.
    bool pumping = false;

    std::vector<platform::dvd::DriveStep> script;
    size_t scriptPos = 0;
    // Polls already spent in the current step of the script.
    int scriptSeen = 0;
    bool identified = true;
    int pendingRetry = -1;  // retry reads for the next transfer, -1 none
    int retryReadsLeft = 0;
    // Waits for the next read that gets to run and makes that one fail. Seeks and cancelled
    // commands leave it set.
    bool fatalPending = false;
    // Once set, only cancelled commands still leave the queue through Pump. Reset is what clears
    // it.
    bool fatal = false;
    int delay = 0;
    bool autoFatal = false;
    int32_t lastResult = 0;

    uint32_t transfers = 0;
    uint64_t bytes = 0;
};

// The state is built on first use, so calls made during static initialisation find it ready.
Drive& D()
{
    static Drive drive;
    return drive;
}

// Changes ASCII letters only and leaves other bytes as they are, whatever the locale.
std::string UpperCase(std::string s)
{
    for (char& c : s)
    {
        if (c >= 'a' && c <= 'z')
        {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return s;
}

// Path below the root with '/' separators and no empty or "." parts; false for ".." or an empty path.
bool Normalise(const char* path, std::vector<std::string>& parts)
{
    // The closing zero is handled like a separator, so the last part goes through the same checks.
    // "\a//./b" gives "a" and "b"; "a/../b" is refused rather than shortened, and "." alone counts
    // as empty.
    parts.clear();
    if (path == nullptr)
    {
        return false;
    }
    std::string part;
    for (const char* p = path;; ++p)
    {
        const char c = *p == '\\' ? '/' : *p;
        if (c == '/' || c == 0)
        {
            if (part == "..")
            {
                return false;
            }
            if (!part.empty() && part != ".")
            {
                parts.push_back(part);
            }
            part.clear();
            if (c == 0)
            {
                break;
            }
        }
        else
        {
            part += c;
        }
    }
    return !parts.empty();
}

std::string HostPath(const std::string& relative)
{
    const std::string& root = D().root;
    // With no root set, paths are relative to the working directory.
    if (root.empty())
    {
        return relative;
    }
    return root.back() == '/' ? root + relative : root + "/" + relative;
}

// Finds each part in its folder, exactly or else without regard to case.
bool Resolve(const std::vector<std::string>& parts, std::string& found)
{
    // Grows by one matched part at a time in the host's own spelling: "movies/test.ogv" can come
    // out as "MOVIES/Test.OGV". An exact match wins; otherwise the first entry the folder listing
    // gives that differs only in case is taken.
    std::string dir;
    for (size_t i = 0; i < parts.size(); ++i)
    {
        const std::string candidate = dir.empty() ? parts[i] : dir + "/" + parts[i];
        struct stat st;
        std::string match;
        if (::stat(HostPath(candidate).c_str(), &st) == 0)
        {
            match = parts[i];
        }
        else
        {
            // The first part has no folder before it, so the root itself is listed, or "." when
            // the root is empty, since opendir fails on an empty name.
            DIR* d =
                ::opendir(dir.empty() ? (D().root.empty() ? "." : D().root.c_str()) : HostPath(dir).c_str());
            if (d == nullptr)
            {
                return false;
            }
            while (dirent* e = ::readdir(d))
            {
                if (strcasecmp(e->d_name, parts[i].c_str()) == 0)
                {
                    match = e->d_name;
                    break;
                }
            }
            ::closedir(d);
            if (match.empty())
            {
                return false;
            }
        }
        dir = dir.empty() ? match : dir + "/" + match;
    }
    // The parts only had to exist so far. The whole path must also be a regular file, so a folder
    // is not found.
    struct stat st;
    if (::stat(HostPath(dir).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    {
        return false;
    }
    found = dir;
    return true;
}

std::string KeyOf(const std::vector<std::string>& parts)
{
    std::string key;
    for (const std::string& p : parts)
    {
        key += (key.empty() ? "" : "/") + p;
    }
    return UpperCase(key);
}

// Looks the entry up by its path, so a file marked lost after it was opened is recognised too.
// Numbers outside the table count as not lost.
bool IsLost(int32_t entry)
{
    if (entry < 1 || static_cast<size_t>(entry) > D().entries.size())
    {
        return false;
    }
    std::vector<std::string> parts;
    Normalise(D().entries[entry - 1].c_str(), parts);
    return D().lost.count(KeyOf(parts)) != 0;
}

int32_t ScriptedStatus()
{
    Drive& d = D();
    return d.scriptPos < d.script.size() ? d.script[d.scriptPos].status : DVD_STATE_END;
}

// One poll of the drive: scripted states and the retry window move on.
void AdvancePoll()
{
    Drive& d = D();
    // A step of 2 polls is current for exactly two: the first two polls raise scriptSeen to 1 and
    // 2, and the third finds 2 >= 2, moves to the next step and counts itself there.
    if (d.scriptPos < d.script.size() && d.scriptSeen >= d.script[d.scriptPos].polls)
    {
        ++d.scriptPos;
        d.scriptSeen = 0;
    }
    if (d.scriptPos < d.script.size())
    {
        ++d.scriptSeen;
    }
    if (d.retryReadsLeft > 0)
    {
        --d.retryReadsLeft;
    }
}

bool Scripted()
{
    return D().scriptPos < D().script.size();
}

// True while the drive serves no command.
bool Stalled()
{
    Drive& d = D();
    // An unidentified disc holds commands back just as a fatal error or a retry does, although
    // DVDGetDriveStatus shows no state of its own for it.
    if (d.fatal || d.retryReadsLeft > 0 || !d.identified)
    {
        return true;
    }
    if (Scripted())
    {
        const int32_t s = ScriptedStatus();
        // Scripted END and BUSY are states of a working drive, so commands are still served under
        // them.
        return s != DVD_STATE_END && s != DVD_STATE_BUSY;
    }
    return false;
}

void CheckTransfer(const void* addr, int32_t length, int32_t offset)
{
    if ((reinterpret_cast<uintptr_t>(addr) & 31u) != 0)
    {
        OSPanic(__FILE__, __LINE__, "DVD: transfer destination %p is not 32-byte aligned\n", addr);
    }
    if (length <= 0 || (length & 31) != 0)
    {
        OSPanic(__FILE__, __LINE__, "DVD: transfer length %d is not a positive multiple of 32\n",
                static_cast<int>(length));
    }
    if (offset < 0 || (offset & 3) != 0)
    {
        OSPanic(__FILE__, __LINE__, "DVD: transfer offset %d is not a multiple of 4\n",
                static_cast<int>(offset));
    }
}

// Runs one command. False when it cannot finish now (a retry started, or a piece of its bytes is still
// moving); it then stays queued.
bool Execute(Command& c, int32_t& result)
{
    Drive& d = D();
    // Cancellation is looked at before any fault, so a cancelled command does not use up a pending
    // retry or fatal error.
    if (c.canceled)
    {
        DropTransferOf(c);
        result = DVD_RESULT_CANCELED;
        return true;
    }
    if (c.kind == kSeek)
    {
        result = DVD_RESULT_GOOD;
        return true;
    }
    // The retry takes effect on the first read that runs, and before a pending fatal error. With 2
    // retry reads this poll and the next report RETRY, and the poll after that counts down to 0
    // and serves the read. A count of 0 is raised to 1, so the state is visible for at least one
    // poll.
    if (d.pendingRetry >= 0)
    {
        // Bytes already moved stay: the retry delivers the same ones.
        d.retryReadsLeft = std::max(d.pendingRetry, 1);
        d.pendingRetry = -1;
        return false;
    }
    if (d.fatalPending || IsLost(static_cast<int32_t>(c.file->startAddr)) || c.file->hostFile == 0)
    {
        DropTransferOf(c);
        d.fatalPending = false;
        d.fatal = true;
        result = DVD_RESULT_FATAL_ERROR;
        return true;
    }
    uint8_t* dst = static_cast<uint8_t*>(c.addr);
    uint32_t got = 0;
    // The transfer engine may hold nothing, or the bytes of another command, for example when a
    // read of higher priority was issued after that transfer began. This read is then done in full
    // here.
    if (!platform::dvd::TransferHeldFor(c.seq))
    {
        got = platform::dvd::ReadFully(c.file->hostFile - 1, dst, c.length, c.offset);
    }
    else if (!platform::dvd::TryTakeTransfer(&got))
    {
        return false;  // a piece is still moving: a later poll completes the read
    }
    // A short read is normal only at the end of the file. Reading 128 bytes from a 100-byte file
    // gets 100, and the last 28 are zeroed; a read that starts beyond the end is all zeros.
    if (got < c.length)
    {
        const uint64_t fileEnd = c.file->length;
        if (static_cast<uint64_t>(c.offset) + got < fileEnd)
        {
            // The host file shrank or failed under us: an unreadable disc.
            d.fatal = true;
            result = DVD_RESULT_FATAL_ERROR;
            return true;
        }
        std::memset(dst + got, 0, c.length - got);  // past the file end
    }
    ++d.transfers;
    d.bytes += c.length;
    // The result is the length asked for, zero padding included, not the number of bytes found in
    // the file.
    result = static_cast<int32_t>(c.length);
    return true;
}

// Hands the read that comes next to the drive's transfer engine, so that its bytes move while the caller
// works until the poll that completes it. Only a read due at the next poll: a destination stays untouched
// while its command waits (a delay, a stalled drive) and may still be cancelled; reads that end in a fault
// move no bytes.
void StartNextTransfer()
{
    Drive& d = D();
    // One transfer is in flight at a time. Pending faults and a stalled drive are ruled out first
    // because Execute would not deliver the bytes at the next poll.
    if (!platform::dvd::TransferIdle() || d.fatalPending || d.pendingRetry >= 0 || Stalled())
    {
        return;
    }
    const Command* best = nullptr;
    for (const Command& c : d.queue)
    {
        // Uses the same order as Pump, and pumpCount is already the number of the next poll, so
        // the read chosen is the one that poll would reach first among the reads.
        if (c.kind == kRead && !c.canceled && c.dueAtPump <= d.pumpCount &&
            (best == nullptr || ServedBefore(c, *best)))
        {
            best = &c;
        }
    }
    // A lost file's read is left for Execute to fail. The test for an empty set spares the path
    // work in IsLost in the usual case.
    if (best == nullptr || best->file->hostFile == 0 ||
        (!d.lost.empty() && IsLost(static_cast<int32_t>(best->file->startAddr))))
    {
        return;
    }
    platform::dvd::StartTransfer(
        {best->seq, best->file->hostFile - 1, static_cast<uint8_t*>(best->addr), best->length, best->offset});
}

// The callers refuse a file that is already BUSY, so a file has at most one command in the queue.
// The command block is marked BUSY here and goes back to END when the command leaves the queue.
void Enqueue(DVDFileInfo* fi, CommandKind kind, void* addr, uint32_t length, uint32_t offset, DVDCallback cb,
             int32_t prio)
{
    Drive& d = D();
    Command c;
    c.file = fi;
    c.kind = kind;
    c.addr = addr;
    c.length = length;
    c.offset = offset;
    c.callback = cb;
    c.prio = prio;
    c.seq = d.nextSeq++;
    c.dueAtPump = d.pumpCount + static_cast<uint64_t>(d.delay);
    c.canceled = false;
    d.queue.push_back(c);
    fi->cb.state = DVD_STATE_BUSY;
    fi->cb.offset = offset;
    fi->cb.length = length;
    fi->cb.addr = addr;
    fi->cb.transferredSize = 0;
    fi->callback = cb;
    // Lets the bytes start moving at once instead of at the first poll, if this read is next and
    // has no delay.
    StartNextTransfer();
}
}  // namespace

extern "C"
{
    void DVDInit(void) {}

    int32_t DVDConvertPathToEntrynum(const char* path)
    {
        Drive& d = D();
        std::vector<std::string> parts;
        if (!Normalise(path, parts))
        {
            return -1;
        }
        const std::string key = KeyOf(parts);
        // Tested before the table, so a path that was resolved earlier also stops being found once
        // it is lost.
        if (d.lost.count(key) != 0)
        {
            return -1;
        }
        auto it = d.byKey.find(key);
        if (it != d.byKey.end())
        {
            return it->second;
        }
        std::string found;
        if (!Resolve(parts, found))
        {
            return -1;
        }
        // The number is the size after the push, so entries count from 1 and 0 is never valid.
        // Failures are not remembered: a file that appears later is found on a new call.
        d.entries.push_back(found);
        const int32_t entry = static_cast<int32_t>(d.entries.size());
        d.byKey[key] = entry;
        return entry;
    }

    BOOL DVDFastOpen(int32_t entrynum, DVDFileInfo* fi)
    {
        Drive& d = D();
        if (fi == nullptr || entrynum < 1 || static_cast<size_t>(entrynum) > d.entries.size() ||
            IsLost(entrynum))
        {
            return 0;
        }
        const int fd = ::open(HostPath(d.entries[entrynum - 1]).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
        {
            return 0;
        }
        struct stat st;
        // The limit keeps lengths and offsets within the signed 32-bit values of the read calls.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 0x7FFFFFFF)
        {
            ::close(fd);
            return 0;
        }
        // The caller's userData is the one field that survives opening; the rest of the structure
        // is cleared.
        void* userData = fi->cb.userData;
        std::memset(fi, 0, sizeof(*fi));
        fi->cb.userData = userData;
        fi->cb.state = DVD_STATE_END;
        fi->startAddr = static_cast<uint32_t>(entrynum);
        fi->length = static_cast<uint32_t>(st.st_size);
        // Stored one higher than the descriptor, so that 0, as the memset leaves it, means not
        // open even though 0 is a valid descriptor.
        fi->hostFile = fd + 1;
        return 1;
    }

    BOOL DVDOpen(const char* path, DVDFileInfo* fi)
    {
        const int32_t entry = DVDConvertPathToEntrynum(path);
        return entry < 1 ? 0 : DVDFastOpen(entry, fi);
    }

    BOOL DVDClose(DVDFileInfo* fi)
    {
        if (fi == nullptr || fi->hostFile == 0)
        {
            return 0;
        }
        // A queued command still points at this structure and its descriptor, so closing is
        // refused. After a cancel, a poll must first take the command out of the queue.
        for (const Command& c : D().queue)
        {
            if (c.file == fi)
            {
                return 0;
            }
        }
        ::close(fi->hostFile - 1);
        fi->hostFile = 0;
        fi->cb.state = DVD_STATE_END;
        return 1;
    }

    BOOL DVDReadAsyncPrio(DVDFileInfo* fi, void* addr, int32_t length, int32_t offset, DVDCallback cb,
                          int32_t prio)
    {
        if (fi == nullptr || fi->hostFile == 0)
        {
            OSPanic(__FILE__, __LINE__, "DVD: read on a file that is not open\n");
        }
        // Misaligned or empty requests panic even when the file is busy; the busy case alone is
        // reported by returning 0.
        CheckTransfer(addr, length, offset);
        if (fi->cb.state == DVD_STATE_BUSY)
        {
            return 0;
        }
        Enqueue(fi, kRead, addr, static_cast<uint32_t>(length), static_cast<uint32_t>(offset), cb, prio);
        return 1;
    }

    int32_t DVDReadPrio(DVDFileInfo* fi, void* addr, int32_t length, int32_t offset, int32_t prio)
    {
        if (D().fatal || !DVDReadAsyncPrio(fi, addr, length, offset, nullptr, prio))
        {
            return DVD_RESULT_FATAL_ERROR;
        }
        // Each turn is a poll through DVDGetDriveStatus, so delays, retries and scripted states
        // run down while this waits. Callbacks of other files can run in here.
        while (fi->cb.state == DVD_STATE_BUSY)
        {
            if (DVDGetDriveStatus() == DVD_STATE_FATAL_ERROR && fi->cb.state == DVD_STATE_BUSY)
            {
                // On a dead drive the read would stay queued for good. Cancelling only marks it;
                // the extra poll removes it, so the caller's buffer and file info are no longer
                // referenced on return.
                DVDCancel(&fi->cb);
                platform::dvd::Pump();
                return DVD_RESULT_FATAL_ERROR;
            }
        }
        return D().lastResult;
    }

    BOOL DVDSeekAsyncPrio(DVDFileInfo* fi, int32_t offset, DVDCallback cb, int32_t prio)
    {
        if (fi == nullptr || fi->hostFile == 0 || fi->cb.state == DVD_STATE_BUSY)
        {
            return 0;
        }
        // A seek moves no bytes. It waits its turn in the queue and then completes with
        // DVD_RESULT_GOOD.
        Enqueue(fi, kSeek, nullptr, 0, static_cast<uint32_t>(offset), cb, prio);
        return 1;
    }

    int32_t DVDGetCommandBlockStatus(const DVDCommandBlock* block)
    {
        // Polls before it looks, so a loop on the status makes progress by itself, and the
        // command's callback may run inside this call.
        platform::dvd::Pump();
        return block != nullptr ? block->state : DVD_STATE_END;
    }

    int32_t DVDGetFileInfoStatus(const DVDFileInfo* fi)
    {
        return fi != nullptr ? DVDGetCommandBlockStatus(&fi->cb) : DVD_STATE_END;
    }

    int32_t DVDGetDriveStatus(void)
    {
        Drive& d = D();
        // The states are reported in a fixed order after the poll: fatal error, retry, script, and
        // last whether commands are queued.
        platform::dvd::Pump();
        if (d.fatal)
        {
            return DVD_STATE_FATAL_ERROR;
        }
        if (d.retryReadsLeft > 0)
        {
            return DVD_STATE_RETRY;
        }
        if (Scripted())
        {
            return ScriptedStatus();
        }
        return d.queue.empty() ? DVD_STATE_END : DVD_STATE_BUSY;
    }

    BOOL DVDIsDiskIdentified(void)
    {
        return D().identified ? 1 : 0;
    }

    int32_t DVDCancel(DVDCommandBlock* block)
    {
        for (Command& c : D().queue)
        {
            if (&c.file->cb == block && !c.canceled)
            {
                // The command stays queued and its file stays BUSY until the next poll, which
                // passes DVD_RESULT_CANCELED to the callback given at issue. Due poll 0 lifts any
                // delay. Returns -1 if the block has no command left to cancel.
                c.canceled = true;
                c.dueAtPump = 0;
                DropTransferOf(c);
                return 0;
            }
        }
        return -1;
    }

    BOOL DVDCancelAsync(DVDCommandBlock* block, DVDCBCallback)
    {
        return DVDCancel(block) == 0 ? 1 : 0;
    }

    int32_t DVDCancelAll(void)
    {
        platform::dvd::DropTransfer();
        for (Command& c : D().queue)
        {
            c.canceled = true;
            c.dueAtPump = 0;
        }
        return 0;
    }

    BOOL DVDSetAutoFatalMessaging(BOOL enable)
    {
        const BOOL previous = D().autoFatal ? 1 : 0;
        D().autoFatal = enable != 0;
        return previous;
    }

}  // extern "C"

namespace platform
{
namespace dvd
{
// Entry numbers given out under the old root are void afterwards and paths must be converted
// again. Files marked lost stay so, since they are kept by path.
void SetRootFolder(const char* folder)
{
    Drive& d = D();
    d.root = folder != nullptr ? folder : "";
    // The table of the old root is given back whole (a memory check after a run counts what is held).
    std::vector<std::string>().swap(d.entries);
    d.byKey.clear();
    if (d.queue.empty())
    {
        std::vector<Command>().swap(d.queue);  // so is the command queue's, grown by streams read at once
    }
}

const char* GetRootFolder()
{
    return D().root.c_str();
}

int Pump()
{
    Drive& d = D();
    // A poll asked for from inside a callback does nothing and reports 0 completions.
    if (d.pumping)
    {
        return 0;
    }
    d.pumping = true;
    AdvancePoll();
    // Commands issued by callbacks during this poll get numbers from here up and are passed over,
    // so a callback that keeps issuing reads cannot keep the loop going for ever.
    const uint64_t before = d.nextSeq;
    const uint64_t pump = d.pumpCount++;
    int completed = 0;
    for (;;)
    {
        // Cancelled commands end even on a stalled drive.
        int best = -1;
        for (size_t i = 0; i < d.queue.size(); ++i)
        {
            const Command& c = d.queue[i];
            // Stalled is asked anew for each command because the one just executed may have raised
            // a fatal error or changed the drive's state. From then on only cancelled commands
            // pass.
            if (c.seq >= before || (c.dueAtPump > pump && !c.canceled) || (Stalled() && !c.canceled))
            {
                continue;
            }
            if (best < 0 || ServedBefore(c, d.queue[best]))
            {
                best = static_cast<int>(i);
            }
        }
        if (best < 0)
        {
            break;
        }
        int32_t result = 0;
        // A command that cannot finish ends the poll, so nothing behind it overtakes it.
        if (!Execute(d.queue[best], result))
        {
            break;
        }
        // Copied and taken off the queue, with the file marked END, before the callback runs: the
        // callback may issue a new read on the same file, which needs it not BUSY and may
        // reallocate the queue.
        const Command c = d.queue[best];
        d.queue.erase(d.queue.begin() + best);
        c.file->cb.state = DVD_STATE_END;
        c.file->cb.transferredSize = result > 0 ? static_cast<uint32_t>(result) : 0;
        d.lastResult = result;
        ++completed;
        if (c.callback != nullptr)
        {
            c.callback(result, c.file);
        }
        // The next due read can start moving while this poll is still going on. If its bytes are
        // not there when the loop reaches it, it completes at a later poll.
        StartNextTransfer();
    }
    d.pumping = false;
    StartNextTransfer();  // the poll may have made another read due
    return completed;
}

void Reset()
{
    Drive& d = D();
    // Commands still queued end as cancelled, so their owners do not wait for them for ever.
    platform::dvd::DropTransfer();
    // The queue is emptied into a local first, so a callback that issues a new command does not
    // disturb this loop.
    std::vector<Command> pending;
    pending.swap(d.queue);
    for (Command& c : pending)
    {
        c.file->cb.state = DVD_STATE_END;
        if (c.callback != nullptr)
        {
            c.callback(DVD_RESULT_CANCELED, c.file);
        }
    }
    // The root folder, the entry table, open files and the auto-fatal setting are kept. The
    // command numbers run on too, so they stay unique.
    d.script.clear();
    d.scriptPos = 0;
    d.scriptSeen = 0;
    d.identified = true;
    d.pendingRetry = -1;
    d.retryReadsLeft = 0;
    d.fatalPending = false;
    d.fatal = false;
    d.delay = 0;
    d.lost.clear();
    d.transfers = 0;
    d.bytes = 0;
}

void ScriptDriveStates(const DriveStep* steps, int count)
{
    Drive& d = D();
    d.script.clear();
    for (int i = 0; i < count; ++i)
    {
        // AdvancePoll moves at most one step a poll, so a step of 0 polls in the middle would
        // still show for one. Such steps are dropped here.
        if (steps[i].polls > 0)
        {
            d.script.push_back(steps[i]);
        }
    }
    d.scriptPos = 0;
    d.scriptSeen = 0;
}

void SetDiskIdentified(bool identified)
{
    D().identified = identified;
}

void InjectReadRetry(int retryReads)
{
    // A negative count means no retry and takes back one that has not started.
    D().pendingRetry = retryReads;
}

void InjectFatalError()
{
    D().fatalPending = true;
}

void LoseFile(const char* path)
{
    std::vector<std::string> parts;
    if (Normalise(path, parts))
    {
        // The file need not exist or have been opened. Later lookups and opens fail, and a read on
        // a file already open ends in a fatal error.
        D().lost.insert(KeyOf(parts));
    }
}

void RestoreFile(const char* path)
{
    std::vector<std::string> parts;
    if (Normalise(path, parts))
    {
        D().lost.erase(KeyOf(parts));
    }
}

void SetTransferDelay(int polls)
{
    // Applies to commands issued from now on, seeks included; those already queued keep their due
    // poll.
    D().delay = polls > 0 ? polls : 0;
}

uint32_t TransferCount()
{
    return D().transfers;
}

uint64_t TransferredBytes()
{
    // Sum of the lengths asked for by completed reads: the 100-byte file read as 128 counts 128.
    return D().bytes;
}

int PendingCommandCount()
{
    // Cancelled commands count until a poll has removed them.
    return static_cast<int>(D().queue.size());
}

bool AutoFatalMessaging()
{
    return D().autoFatal;
}
}  // namespace dvd
}  // namespace platform
