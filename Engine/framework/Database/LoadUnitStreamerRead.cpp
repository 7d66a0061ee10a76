// Loading states that read a load unit's files: images, sound banks and the logic module.
#include <cstdio>
#include <cstring>

#include "Engine/Libraries/H/Audio/HAMemorySlot.h"
#include "Engine/Libraries/H/Kernel/HKModuleLoader.h"
#include "Engine/framework/Database/LoadUnitStreamerStates.h"
#include "Engine/framework/Database/MemorySlot.h"
#include "Engine/framework/Database/UncompressStreamer.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/Memory/MMAlign.h"
#include "Libraries/Base/Memory/MMMemory.h"

namespace database
{
namespace
{
// A load whose general image stays empty restarts a few times (the file may still be being written) and
// then fails rather than loop for ever.
const uint32_t kMaxEmptyRestarts = 3;

// Keeps the run in the state it is in: the result is OK, done is false and next is left alone. A
// state returns this while a file or a sound bank is still busy, then polls again on its next
// Update.
int32_t Wait(bool* done)
{
    *done = false;
    return kResultOk;
}

// Ends the run for a fault of the file at path (the report names it).
int32_t Fail(const LoadUnitStreamingContext& ctx, const char* path, bool* done,
             LoadUnitStreamingStateBase** next, const char* why)
{
    // The strings made by DTPrintable are temporaries that live until the end of this statement,
    // so their c_str() pointers may be used inside the call but not kept.
    DTPrintf("LoadUnitStreamer: load of \"%s\" failed: \"%s\": %s\n", DTPrintable(ctx.mszFolder).c_str(),
             DTPrintable(path).c_str(), why);
    return EndRun(done, next, kResultFailure);
}

// The logic module's path: the general image's, its last four characters replaced by ".REL".
const char* ModulePath(const LoadUnitStreamingContext& ctx, char (&path)[kPathSize])
{
    // On failure path becomes an empty string, so callers always get terminated text that they can
    // open, look up or print.
    if (!lip::MakeLogicModulePath(path, sizeof(path), ctx.mszGeneralPath))
    {
        path[0] = '\0';
    }
    return path;
}

// Starts opening path; false when no open could start. A file that does not exist is refused by the open
// itself on this platform: the opening states then see it as not found.
bool StartOpen(LoadUnitStreamingContext& ctx, const char* path)
{
    // The context has a single file object that the image and module states share, so the previous
    // file is closed before the next one is opened.
    ctx.mFile.Close();
    const long r = ctx.mFile.OpenAsync(path, HKFileOpenMode_Read);
    // Written on every call, so a refusal remembered from an earlier file is cleared by the next
    // open that starts.
    ctx.mbOpenNotFound = (r == HKFile_BC::kRefused);
    return r == HKFile_BC::kOk || r == HKFile_BC::kRefused;
}

// The state of the current file, as the states poll it. A refused open is answered from the flag,
// without asking the file object. bytes may be null when the caller needs no count.
HKFileHandleState FileProgress(LoadUnitStreamingContext& ctx, unsigned long* bytes)
{
    if (ctx.mbOpenNotFound)
    {
        // The count is set even when nothing was opened, so a caller working out a fraction never
        // reads a stale number.
        if (bytes != nullptr)
        {
            *bytes = 0;
        }
        return HKFileHandleState_NotFound;
    }
    return static_cast<HKFileHandleState>(ctx.mFile.GetProgress(bytes));
}

// Settles a read in flight: true once its bytes are in; otherwise *result is what the state returns now
// (wait, or fail when the file went away: never reported as a success).
bool ReadSettled(LoadUnitStreamingContext& ctx, const char* path, HKFileHandleState fileState, bool* done,
                 LoadUnitStreamingStateBase** next, int32_t* result)
{
    // *result is written only when false is returned. Callers return it at once and go on only
    // after true.
    switch (fileState)
    {
        case HKFileHandleState_Reading:
            *result = Wait(done);
            return false;
        // A read that stopped at the end of the file counts as finished, just like a complete one.
        case HKFileHandleState_ReadComplete:
        case HKFileHandleState_EndOfFile:
            return true;
        case HKFileHandleState_NotFound:
            *result = Fail(ctx, path, done, next, "file lost while reading");
            return false;
        default:
            *result = Fail(ctx, path, done, next, "unexpected file state while reading");
            return false;
    }
}

// Turns an image's path into the path of its compressed form.
void CompressedName(char* path)
{
    // The name is built in a second buffer and then copied back, because path is also the source.
    // If no name can be made, path stays as it is: the retry opens the same name again and ends as
    // not found in either form.
    char compressed[kPathSize];
    if (lip::MakeCompressedPath(compressed, sizeof(compressed), path))
    {
        std::memcpy(path, compressed, std::strlen(compressed) + 1);
    }
}

// Tests by opening and closing the file at once. It blocks, unlike the opens of the loading
// states, and serves only to word a failure report.
bool FileExists(const char* path)
{
    const unsigned long handle = HKFopen(path, "r");
    if (handle == 0xFFFFFFFFul)
    {
        return false;
    }
    HKFclose(handle);
    return true;
}

// A path as "lusizes.tbl" lists it: without the working folder.
const char* RelativeToDisc(const char* path)
{
    // Returns a pointer into path itself, so the result lives only as long as path. With the
    // folder "data/", the path "data/a/b.lu" gives "a/b.lu"; a path that does not begin with the
    // folder comes back whole.
    const char* folder = HKGetWorkingFolder();
    const size_t folderLength = std::strlen(folder);
    return std::strncmp(path, folder, folderLength) == 0 ? path + folderLength : path;
}

// Why the slot cannot hold the general image: a load unit that does not exist, or whose general image
// "lusizes.tbl" does not list (the slot is sized from it), or a slot made too small.
void DescribeSmallSlot(const LoadUnitStreamingContext& ctx, char* why, size_t whySize)
{
    const char* general = ctx.mszGeneralPath;
    const char* relative = RelativeToDisc(general);
    char compressed[kPathSize];
    if (!lip::MakeCompressedPath(compressed, sizeof(compressed), general))
    {
        compressed[0] = '\0';
    }
    // 0 stands both for a file that is not listed and for one listed with size 0. The cases below
    // part only by whether the file exists on disc.
    const unsigned long listed = services::GetListedSize(relative);
    // The load unit counts as missing only when neither the plain nor the compressed file exists.
    // A compressed name that could not be built counts as a file that does not exist.
    if (listed == 0 && !FileExists(general) && (compressed[0] == '\0' || !FileExists(compressed)))
    {
        std::snprintf(why, whySize,
                      "the file is missing (so is \"%s\") and \"lusizes.tbl\" does not list it: there is no "
                      "such load unit; are the game and load-unit names right?",
                      DTPrintable(compressed).c_str());
    }
    else if (listed == 0)
    {
        std::snprintf(
            why, whySize,
            "the file is absent from \"lusizes.tbl\" (or listed with size 0), so its slot was given no "
            "memory: list \"%s\" there with the file's size",
            DTPrintable(relative).c_str());
    }
    else
    {
        std::snprintf(
            why, whySize,
            "its slot of %lu bytes is smaller than any image (\"lusizes.tbl\" lists \"%s\" with %lu "
            "bytes)",
            ctx.mpSlot->GetSize(), DTPrintable(relative).c_str(), listed);
    }
}

// The size test comes first: an image that ends before the directory does would have its item
// count read from slot memory that the load never filled.
bool HasLogicCodeResources(const LoadUnitStreamingContext& ctx)
{
    return ctx.muiGeneralSize >= lip::kLoadUnitDirectoryEnd &&
           ctx.mpSlot->GetLoadUnit()->GetItemCount(UIDTYPE_LOGIC_CODE_RESOURCE) != 0;
}

// Opening state of an image (general or language): opening, not found (then the compressed name), opened.
int32_t OpenImageStep(LoadUnitStreamingContext& ctx, bool language, bool* done,
                      LoadUnitStreamingStateBase** next)
{
    // Points at the context's own buffer, since the compressed retry rewrites the name in place.
    // The reading state and the reports then name the file that was really opened.
    char* path = language ? ctx.mszLanguagePath : ctx.mszGeneralPath;
    switch (FileProgress(ctx, nullptr))
    {
        case HKFileHandleState_Opening:
            return Wait(done);
        case HKFileHandleState_NotFound:
            // The first "not found" leads to one retry under the compressed name, the second one
            // ends the run. The same flag later tells whether the opened file has to be decoded.
            if (ctx.mbTriedCompressed)
            {
                return Fail(ctx, path, done, next, "image not found in either form");
            }
            ctx.mFile.Close();
            CompressedName(path);
            ctx.mbTriedCompressed = true;
            if (!StartOpen(ctx, path))
            {
                return Fail(ctx, path, done, next, "no file handle");
            }
            return Wait(done);
        case HKFileHandleState_Open:
            break;
        default:
            return Fail(ctx, path, done, next, "unexpected file state while opening");
    }
    const uint32_t size = static_cast<uint32_t>(ctx.mFile.GetSize());
    // The language image lies directly behind the general one in the same slot. With a slot of
    // 1000 bytes and a general image of 600, it starts at offset 600 and has 400 bytes of room.
    // This needs muiGeneralSize to be the decoded size already.
    const uint32_t offset = language ? ctx.muiGeneralSize : 0;
    const uint32_t room = static_cast<uint32_t>(ctx.mpSlot->GetSize()) - offset;
    // Only the general image is restarted when empty; an empty language image goes on to be read.
    if (!language && size == 0)
    {
        ctx.mFile.Close();
        // The count goes up before the test, so with a limit of 3 the first three empty opens go
        // back to the preparing state and the fourth one fails.
        if (++ctx.muiEmptyRestarts > kMaxEmptyRestarts)
        {
            return Fail(ctx, path, done, next, "general image is empty");
        }
        return MoveToState(ctx, DBSTATE_PREPARING_LOAD, done, next);
    }
    // For a compressed file this compares the packed size only. The decoded size is not known yet,
    // so the same room is also passed to the streamer.
    if (size > room)
    {
        // The slot is sized from the sizes table: say what it lists, since either may be the wrong one.
        char why[kPathSize + 160];
        std::snprintf(why, sizeof(why),
                      "image of %lu bytes larger than the slot's %lu bytes left (\"lusizes.tbl\" lists \"%s\" "
                      "with %lu bytes)",
                      static_cast<unsigned long>(size), static_cast<unsigned long>(room),
                      DTPrintable(RelativeToDisc(path)).c_str(), services::GetListedSize(RelativeToDisc(path)));
        return Fail(ctx, path, done, next, why);
    }
    uint8_t* destination = ctx.mpSlot->GetBase() + offset;
    if (!language)
    {
        // A compressed image is checked once it is whole.
        ctx.mImageCheck.Begin(ctx.mbTriedCompressed ? nullptr : destination, size);
    }
    if (ctx.mbTriedCompressed)
    {
        ctx.mbCompressed = true;
        // Pieces are read into a separate buffer and decoded straight to the image's place in the
        // slot. Both the streamer and the buffer are needed until the last piece is decoded.
        ctx.mpUncompress =
            new UncompressStreamer(reinterpret_cast<char*>(destination), room, 0, kStreamPieceSize);
        ctx.mpReadBuffer = static_cast<uint8_t*>(MMMalloc(kStreamPieceSize));
        ctx.muiCompressedSize = size;
        ctx.muiCompressedRead = 0;
        ctx.muiDecompressed = 0;
        ctx.muiHanded = 0;
        // A file shorter than one piece is read whole. One of two and a half pieces takes three
        // reads, the last of half a piece.
        ctx.muiReadInFlight = size < kStreamPieceSize ? size : kStreamPieceSize;
        if (ctx.mFile.ReadAsync(ctx.mpReadBuffer, ctx.muiReadInFlight, nullptr) != HKFile_BC::kOk)
        {
            return Fail(ctx, path, done, next, "read refused");
        }
    }
    else
    {
        // The plain size is stored before the read starts, because the reading state divides by it
        // to report progress. A compressed image gets its size only after decoding.
        ctx.muiReadInFlight = size;
        if (language)
        {
            ctx.muiLanguageSize = size;
        }
        else
        {
            ctx.muiGeneralSize = size;
        }
        if (ctx.mFile.ReadAsync(destination, size, nullptr) != HKFile_BC::kOk)
        {
            return Fail(ctx, path, done, next, "read refused");
        }
    }
    return MoveToState(ctx, language ? DBSTATE_READING_LANG_LU : DBSTATE_READING_GEN_LU, done, next);
}

// Reading state of an image: plain, or compressed in pieces decoded while the next piece is read.
int32_t ReadImageStep(LoadUnitStreamingStateBase& state, LoadUnitStreamingContext& ctx, bool language,
                      bool* done, LoadUnitStreamingStateBase** next)
{
    const char* path = language ? ctx.mszLanguagePath : ctx.mszGeneralPath;
    unsigned long bytes = 0;
    const HKFileHandleState fileState = FileProgress(ctx, &bytes);
    if (ctx.mbCompressed)
    {
        if (ctx.muiCompressedSize != 0)
        {
            // Progress is measured in compressed bytes: finished pieces plus the part of the
            // current one that has arrived. With 3000 bytes finished and 500 arrived out of 7000,
            // the fraction is 0.5.
            state.mfFraction = float(double(ctx.muiCompressedRead + bytes) / double(ctx.muiCompressedSize));
        }
    }
    else
    {
        const uint32_t size = language ? ctx.muiLanguageSize : ctx.muiGeneralSize;
        // An empty image keeps its previous fraction instead of dividing by zero.
        if (size != 0)
        {
            state.mfFraction = float(double(bytes) / double(size));
        }
    }
    // Uses the time of the running read to decode pieces handed over earlier. The piece now being
    // read is not touched until its read has settled.
    if (fileState == HKFileHandleState_Reading && ctx.mbCompressed)
    {
        ctx.muiDecompressed += static_cast<uint32_t>(ctx.mpUncompress->Uncompress());
        if (ctx.mpUncompress->HasFailed())
        {
            return Fail(ctx, path, done, next, "damaged compressed image");
        }
    }
    // This runs before the read is settled, so the check also gets the byte count of the poll that
    // finds the read complete.
    if (!language && !ctx.mbCompressed)
    {
        // The bytes read so far stay as they are: checked now, their items are still in the cache.
        ctx.mImageCheck.Continue(bytes);
    }
    int32_t result = kResultOk;
    if (!ReadSettled(ctx, path, fileState, done, next, &result))
    {
        return result;
    }
    if (ctx.mbCompressed)
    {
        UncompressStreamer& z = *ctx.mpUncompress;
        // Here the piece in flight is complete. It has to be handed to the streamer before the
        // next read starts, since that read overwrites the same buffer.
        ctx.muiCompressedRead += ctx.muiReadInFlight;
        ctx.muiDecompressed += static_cast<uint32_t>(
            z.CopyReadDataInCompressedBuffer(reinterpret_cast<char*>(ctx.mpReadBuffer), ctx.muiReadInFlight));
        ctx.muiHanded += ctx.muiReadInFlight;
        // While compressed bytes remain, the next piece is started and the state stays the same.
        // If the streamer has failed, no more is read and the failure is reported below.
        if (ctx.muiCompressedRead < ctx.muiCompressedSize && !z.HasFailed())
        {
            const uint32_t remaining = ctx.muiCompressedSize - ctx.muiCompressedRead;
            ctx.muiReadInFlight = remaining < kStreamPieceSize ? remaining : kStreamPieceSize;
            if (ctx.mFile.ReadAsync(ctx.mpReadBuffer, ctx.muiReadInFlight, nullptr) != HKFile_BC::kOk)
            {
                return Fail(ctx, path, done, next, "read refused");
            }
            return Wait(done);
        }
        // With the last piece handed over, this call decodes what is still pending, so the total
        // is final before it becomes the image's size.
        ctx.muiDecompressed += static_cast<uint32_t>(z.Uncompress());
        if (z.HasFailed())
        {
            return Fail(ctx, path, done, next, "damaged compressed image");
        }
        // The file is used up, yet the streamer still holds an unfinished block: the data ended in
        // the middle of it.
        if (z.IsBlockCarried())
        {
            return Fail(ctx, path, done, next, "compressed image cut short");
        }
        // The decoded total becomes the image's size. For the general image this must happen
        // before the language image is opened, as it sets where that one begins.
        if (language)
        {
            ctx.muiLanguageSize = ctx.muiDecompressed;
        }
        else
        {
            ctx.muiGeneralSize = ctx.muiDecompressed;
        }
        // Done after the last use of z and once the decoded total has been copied to the image's
        // size.
        ctx.ReleaseCompressedRead();
    }
    ctx.mFile.Close();
    // Cleared so that the language image is tried under its plain name first, even when the
    // general image was compressed.
    ctx.mbTriedCompressed = false;
    // The sizes table decides whether there is a language image. When it is not listed, or listed
    // with size 0, the load goes straight to the logic-code image.
    if (!language && services::GetListedSize(ctx.mszLanguageRelPath) != 0)
    {
        if (!StartOpen(ctx, ctx.mszLanguagePath))
        {
            return Fail(ctx, ctx.mszLanguagePath, done, next, "no file handle");
        }
        return MoveToState(ctx, DBSTATE_OPENING_LANG_LU, done, next);
    }
    if (!StartOpen(ctx, ctx.mszLogicCodePath))
    {
        return Fail(ctx, ctx.mszLogicCodePath, done, next, "no file handle");
    }
    return MoveToState(ctx, DBSTATE_OPENING_LOGIC_CODE_LU, done, next);
}

// After the sound banks: the logic module when the load unit has logic code resources, else relocation.
int32_t AfterSoundBanks(LoadUnitStreamingContext& ctx, bool* done, LoadUnitStreamingStateBase** next)
{
    // The load is marked as not cancellable before either following state, so this holds with or
    // without a logic module.
    ctx.mbCancellable = false;
    return MoveToState(ctx,
                       HasLogicCodeResources(ctx) ? DBSTATE_OPENING_LOGIC_REL : DBSTATE_PREPARING_RELOCATION,
                       done, next);
}

// A missing audio slot is not a failure; only a bank that does not fit or is not found is.
bool BankFailed(const HALibrary::HAMemorySlot* audio)
{
    return audio != nullptr && (audio->muiStatus == HALibrary::SNDBANK_DOES_NOT_FIT ||
                                audio->muiStatus == HALibrary::SNDBANK_NOT_FOUND);
}

// A failed bank counts as settled, and so does a missing slot: sound trouble never stops the load,
// and the reading states do not wait for a bank that will not come.
bool BankSettled(const HALibrary::HAMemorySlot* audio)
{
    return audio == nullptr || audio->muiStatus == HALibrary::SNDBANK_DONE || BankFailed(audio);
}
}  // namespace

int32_t PreparingLoad_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                         LoadUnitStreamingStateBase** next)
{
    // A negative result ends the run and is passed on unchanged. The slot is marked as prepared
    // only after this succeeds.
    const int32_t prepared = ctx.mpSlot->PrepareLoading();
    if (prepared < 0)
    {
        return EndRun(done, next, prepared);
    }
    ctx.mbSlotPrepared = true;
    // Must come before the header is written below: the header lies in the slot's own memory,
    // which may be too small or have no bytes at all.
    if (ctx.mpSlot->GetSize() < lip::kLoadUnitDirectoryEnd)
    {
        char why[3 * kPathSize];
        DescribeSmallSlot(ctx, why, sizeof(why));
        return Fail(ctx, ctx.mszGeneralPath, done, next, why);
    }
    // No query matches this index while the image is being read.
    ctx.mpSlot->GetLoadUnit()->GetHeader().mIndex = lip::kHalfReadLoadUnitIndex;
    // An empty general image brings the run back here, so what the earlier attempt left is reset.
    // The count of restarts is not, or the limit would never be reached.
    ctx.mbTriedCompressed = false;
    ctx.muiGeneralSize = 0;
    if (!StartOpen(ctx, ctx.mszGeneralPath))
    {
        return Fail(ctx, ctx.mszGeneralPath, done, next, "no file handle");
    }
    return MoveToState(ctx, DBSTATE_OPENING_GEN_LU, done, next);
}

int32_t OpeningGenLu_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                        LoadUnitStreamingStateBase** next)
{
    return OpenImageStep(ctx, false, done, next);
}

int32_t ReadingGenLu_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                        LoadUnitStreamingStateBase** next)
{
    return ReadImageStep(*this, ctx, false, done, next);
}

int32_t OpeningLangLu_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                         LoadUnitStreamingStateBase** next)
{
    return OpenImageStep(ctx, true, done, next);
}

int32_t ReadingLangLu_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                         LoadUnitStreamingStateBase** next)
{
    return ReadImageStep(*this, ctx, true, done, next);
}

int32_t OpeningLogicCodeLu_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                              LoadUnitStreamingStateBase** next)
{
    // Unlike the images, the logic-code image has no compressed form to try: "not found" fails at
    // once, together with any unexpected state.
    switch (FileProgress(ctx, nullptr))
    {
        case HKFileHandleState_Opening:
            return Wait(done);
        case HKFileHandleState_Open:
            break;
        default:
            return Fail(ctx, ctx.mszLogicCodePath, done, next, "logic-code image not found");
    }
    ctx.muiLogicCodeSize = static_cast<uint32_t>(ctx.mFile.GetSize());
    // This image goes to the slot's separate logic memory, so the room does not depend on the
    // sizes of the other images. One that fills that memory exactly is accepted.
    if (ctx.muiLogicCodeSize > ctx.mpSlot->GetLogicSize())
    {
        // The slot is sized from the sizes table: say what it lists, since either may be the wrong one.
        char why[kPathSize + 160];
        std::snprintf(why, sizeof(why),
                      "logic-code image of %lu bytes larger than the slot's logic memory of %lu bytes "
                      "(\"lusizes.tbl\" lists \"%s\" with %lu bytes)",
                      static_cast<unsigned long>(ctx.muiLogicCodeSize),
                      static_cast<unsigned long>(ctx.mpSlot->GetLogicSize()),
                      DTPrintable(RelativeToDisc(ctx.mszLogicCodePath)).c_str(),
                      services::GetListedSize(RelativeToDisc(ctx.mszLogicCodePath)));
        return Fail(ctx, ctx.mszLogicCodePath, done, next, why);
    }
    if (ctx.mFile.ReadAsync(ctx.mpSlot->GetLogicBase(), ctx.muiLogicCodeSize, nullptr) != HKFile_BC::kOk)
    {
        return Fail(ctx, ctx.mszLogicCodePath, done, next, "read refused");
    }
    return MoveToState(ctx, DBSTATE_READING_LOGIC_CODE_LU, done, next);
}

int32_t ReadingLogicCodeLu_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                              LoadUnitStreamingStateBase** next)
{
    unsigned long bytes = 0;
    const HKFileHandleState fileState = FileProgress(ctx, &bytes);
    if (ctx.muiLogicCodeSize != 0)
    {
        mfFraction = float(double(bytes) / double(ctx.muiLogicCodeSize));
    }
    int32_t result = kResultOk;
    if (!ReadSettled(ctx, ctx.mszLogicCodePath, fileState, done, next, &result))
    {
        return result;
    }
    ctx.mFile.Close();
    return MoveToState(ctx, DBSTATE_OPENING_GEN_SOUND_BANK, done, next);
}

int32_t OpeningGenSoundBank_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                               LoadUnitStreamingStateBase** next)
{
    HALibrary::HAMemorySlot* audio = ctx.mpSlot->GetAudioSlot();
    // The order matters: the slot is tested for null before it is used. With audio disabled, no
    // slot or a load that does not start, the run simply moves on to the language bank.
    if (!services::IsAudioDisabled() && audio != nullptr && audio->LoadFromDiscAsync(ctx.mszSoundBankPath))
    {
        return MoveToState(ctx, DBSTATE_READING_GEN_SOUND_BANK, done, next);
    }
    // Covers a bank that failed as soon as its load was asked for; the reading state does the same
    // for one that fails later.
    if (BankFailed(audio))
    {
        ctx.mRelocCtx.SetSoundBankBase(0);
    }
    return MoveToState(ctx, DBSTATE_OPENING_LANG_SOUND_BANK, done, next);
}

int32_t ReadingGenSoundBank_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                               LoadUnitStreamingStateBase** next)
{
    HALibrary::HAMemorySlot* audio = ctx.mpSlot->GetAudioSlot();
    // Tested before the settled check, which is also true for a failed bank and leaves this state.
    if (BankFailed(audio))
    {
        ctx.mRelocCtx.SetSoundBankBase(0);
    }
    if (BankSettled(audio))
    {
        return MoveToState(ctx, DBSTATE_OPENING_LANG_SOUND_BANK, done, next);
    }
    return Wait(done);
}

int32_t OpeningLangSoundBank_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                                LoadUnitStreamingStateBase** next)
{
    HALibrary::HAMemorySlot* audio = ctx.mpSlot->GetAudioSlot();
    // The language bank is appended to what the slot holds. If it fails, the sound bank base in
    // the relocation context is left as the general bank's states set it.
    if (!services::IsAudioDisabled() && audio != nullptr &&
        audio->AppendFromDiscAsync(ctx.mszLangSoundBankPath))
    {
        return MoveToState(ctx, DBSTATE_READING_LANG_SOUND_BANK, done, next);
    }
    return AfterSoundBanks(ctx, done, next);
}

int32_t ReadingLangSoundBank_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                                LoadUnitStreamingStateBase** next)
{
    if (BankSettled(ctx.mpSlot->GetAudioSlot()))
    {
        return AfterSoundBanks(ctx, done, next);
    }
    return Wait(done);
}

int32_t OpeningLogicRel_LuStmState::Init(LoadUnitStreamingContext& ctx)
{
    char path[kPathSize];
    // The path is made directly rather than through ModulePath, which would hide a failure behind
    // an empty name. A module that does not exist still gives OK here, and Update then sees it as
    // not found.
    if (!lip::MakeLogicModulePath(path, sizeof(path), ctx.mszGeneralPath))
    {
        return kResultFailure;
    }
    return StartOpen(ctx, path) ? kResultOk : kResultFailure;
}

int32_t OpeningLogicRel_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                           LoadUnitStreamingStateBase** next)
{
    char path[kPathSize];
    ModulePath(ctx, path);
    switch (FileProgress(ctx, nullptr))
    {
        case HKFileHandleState_NotFound:
            ctx.mFile.Close();
            // A load unit may have no module, so the run can go on. The flag is cleared so that
            // the refused open does not outlast this state.
            ctx.mbOpenNotFound = false;
            // Without its listed module the load unit's logic would never be bound.
            if (services::GetListedSize(RelativeToDisc(path)) != 0)
            {
                return Fail(ctx, path, done, next,
                            "the logic module is missing, though \"lusizes.tbl\" lists it");
            }
            return MoveToState(ctx, DBSTATE_PREPARING_RELOCATION, done, next);
        case HKFileHandleState_Opening:
            return Wait(done);
        case HKFileHandleState_Open:
            break;
        default:
            return Fail(ctx, path, done, next, "unexpected file state while opening the logic module");
    }
    ctx.muiRelFileSize = static_cast<uint32_t>(ctx.mFile.GetSize());
    // Only the header is read first: it gives the size of the uninitialised data, which is needed
    // to allocate memory for the whole module.
    if (ctx.muiRelFileSize < sizeof(ctx.mRelHeader))
    {
        return Fail(ctx, path, done, next, "logic module shorter than its header");
    }
    if (ctx.mFile.ReadAsync(ctx.mRelHeader, sizeof(ctx.mRelHeader), nullptr) != HKFile_BC::kOk)
    {
        return Fail(ctx, path, done, next, "read refused");
    }
    return MoveToState(ctx, DBSTATE_READING_LOGIC_REL, done, next);
}

int32_t ReadingLogicRel_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                           LoadUnitStreamingStateBase** next)
{
    char path[kPathSize];
    ModulePath(ctx, path);
    int32_t result = kResultOk;
    if (!ReadSettled(ctx, path, FileProgress(ctx, nullptr), done, next, &result))
    {
        return result;
    }
    const uint32_t padded = memory::RoundUp32(ctx.muiRelFileSize);
    const uint32_t bss = goHKModuleLoader.GetBssSize(ctx.mRelHeader);
    // The block holds the rounded file, its uninitialised data and 32 bytes more: 1024 + 500 + 32
    // = 1556. The sum is made in 64 bits, as a damaged size of 0xFFFFFFF0 would wrap in 32 bits to
    // a total of 1040 and pass the test below.
    const uint64_t total = uint64_t(padded) + bss + 32u;
    // A damaged header's uninitialised size must not run the heap out: that ends the engine.
    if (total > 0x10000000u || total > MMGetFreeHeapSize())
    {
        char why[160];
        std::snprintf(why, sizeof(why),
                      "logic module asks for too much memory: %llu bytes (its file and %lu bytes of "
                      "uninitialised data), the heap has %lu free",
                      static_cast<unsigned long long>(total), static_cast<unsigned long>(bss),
                      static_cast<unsigned long>(MMGetFreeHeapSize()));
        return Fail(ctx, path, done, next, why);
    }
    uint8_t* module = static_cast<uint8_t*>(MMMalloc(static_cast<unsigned long>(total)));
    // Clears everything behind the file's bytes: the padding, the uninitialised data, which must
    // start as zero, and the extra 32 bytes. The total is never less than the file size, so the
    // subtraction cannot wrap.
    std::memset(module + ctx.muiRelFileSize, 0, static_cast<size_t>(total - ctx.muiRelFileSize));
    // The slot gets the block before the read starts, so the failure paths from here on do not
    // free it.
    ctx.mpSlot->SetLogicModule(module);
    // The header read moved the file position, so it goes back to the start: the block needs the
    // whole file, header included.
    ctx.mFile.Seek(0, 0);
    // The file's own bytes; the padding behind them is already zero.
    if (ctx.mFile.ReadAsync(module, ctx.muiRelFileSize, nullptr) != HKFile_BC::kOk)
    {
        return Fail(ctx, path, done, next, "read refused");
    }
    return MoveToState(ctx, DBSTATE_LOADING_LOGIC_REL, done, next);
}

int32_t LoadingLogicRel_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                           LoadUnitStreamingStateBase** next)
{
    char path[kPathSize];
    ModulePath(ctx, path);
    int32_t result = kResultOk;
    if (!ReadSettled(ctx, path, FileProgress(ctx, nullptr), done, next, &result))
    {
        return result;
    }
    ctx.mFile.Close();
    // Must be rounded exactly as when the block was allocated, so that the uninitialised data
    // starts in the cleared part right behind the padded file.
    const int bssOffset = static_cast<int>(memory::RoundUp32(ctx.muiRelFileSize));
    // A module that is not one, or does not link, is refused (the slot says why): its load unit's logic
    // could not be bound.
    if (ctx.mpSlot->LoadRelocatableModule(ctx.mszGeneralPath, bssOffset) < 0)
    {
        return Fail(ctx, path, done, next, "logic module refused");
    }
    // The resolver is fetched only after the module has linked, and is set before the relocation
    // states run.
    ctx.mRelocCtx.SetSymbolResolver(ctx.mpSlot->GetSymbolResolver());
    return MoveToState(ctx, DBSTATE_PREPARING_RELOCATION, done, next);
}
}  // namespace database
