/*
 * Keeps the save actions as words in one fixed array that fills from its middle: new actions go
 * behind the tail, an action's own steps in front of the head. GetAction chooses the action to run
 * and notes it in muiCurrent, from which UnRegisterAction knows what to retire. Failures are
 * reported through the status words, after which ProcessError empties the queue. Beside this stand
 * a CRC-32 table shared by all instances and the restore of engine data from a checked buffer.
 */
#include "Engine/framework/LoadSave/EFLoadSaveMgr_BC.h"

#include <cstring>

#include "Engine/framework/Database/LogicCodeResource.h"
#include "Engine/framework/GameLogic/EFGameLogicMgr.h"
#include "Libraries/Base/Debug/DTPrintf.h"

uint32_t EFLoadSaveBuff::ms_auiCrcTable[256];
bool EFLoadSaveBuff::ms_bCrcTableBuilt = false;
void* EFLoadSaveBuff::ms_pEngineData = nullptr;
unsigned long EFLoadSaveBuff::ms_ulEngineDataSize = 0;

namespace
{
const uint32_t kHeaderSize = 140;
const uint32_t kRecordTag = 0x4B434843u;

// The copy lets a word lie at any address. Records are not padded, so a payload of 5 bytes puts
// the next tag at an odd offset.
uint32_t Word(const char* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void SetWord(char* p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}
}  // namespace

EFLoadSaveBuff::EFLoadSaveBuff()
{
    // ComputeCrc is static but needs this table, so an instance must have been constructed before
    // its first use.
    if (ms_bCrcTableBuilt)
    {
        return;
    }
    for (uint32_t n = 0; n < 256; ++n)
    {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
        {
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        ms_auiCrcTable[n] = c;
    }
    ms_bCrcTableBuilt = true;
}

unsigned long EFLoadSaveBuff::ComputeCrc(const char* data, unsigned long length)
{
    if (length == 0 || data == nullptr)
    {
        return 0;
    }
    uint32_t crc = 0xFFFFFFFFu;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
    for (unsigned long i = 0; i < length; ++i)
    {
        crc = (crc >> 8) ^ ms_auiCrcTable[(crc ^ p[i]) & 0xFF];
    }
    return ~crc;
}

void EFLoadSaveBuff::SetEngineDataBlock(void* block, unsigned long size)
{
    // The block stays the caller's and has to outlive the restores that copy into it.
    ms_pEngineData = block;
    ms_ulEngineDataSize = block != nullptr ? size : 0;
}

long EFLoadSaveBuff::UpdateEngineData(char* buffer, unsigned long bufferSize)
{
    if (buffer == nullptr || bufferSize < kHeaderSize)
    {
        return 0;
    }
    const uint32_t headerCrc = Word(buffer + 68);
    const uint32_t dataCrc = Word(buffer + 72);
    const uint32_t total = Word(buffer + 64);
    // Both sums are taken with the two CRC fields at zero. The fields are put back before the
    // verdict, so the buffer ends up as it came.
    SetWord(buffer + 68, 0);
    SetWord(buffer + 72, 0);
    const uint32_t header = static_cast<uint32_t>(ComputeCrc(buffer, kHeaderSize));
    // The covered length comes from the buffer itself, so it is checked before it bounds the
    // second sum.
    const bool fits = total >= kHeaderSize && total <= bufferSize;
    const uint32_t data = fits ? static_cast<uint32_t>(ComputeCrc(buffer, total)) : 0;
    SetWord(buffer + 68, headerCrc);
    SetWord(buffer + 72, dataCrc);
    if (header != headerCrc || !fits || data != dataCrc)
    {
        return 0;
    }
    uint32_t at = kHeaderSize;
    while (at < total)
    {
        if (total - at < 12 || Word(buffer + at) != kRecordTag)
        {
            return 5;
        }
        const uint32_t kind = Word(buffer + at + 4);
        const uint32_t length = Word(buffer + at + 8);
        const char* payload = buffer + at + 12;
        // Compared by subtraction, as at + 12 + length could wrap. With a total of 200 and a
        // record at 140, the largest length accepted is 200 - 140 - 12 = 48.
        if (length > total - at - 12)
        {
            return 5;
        }
        if (kind == 0)
        {
            if (ms_pEngineData == nullptr || length > ms_ulEngineDataSize)
            {
                DTPrintf("Engine data: a record of %u bytes has no room in the engine data\n", length);
                return 6;
            }
            std::memcpy(ms_pEngineData, payload, length);
        }
        else if (kind == 1)
        {
            // A kind-1 payload is a run of entries: id, size, two words not read here, then size
            // bytes. With a length of 40, a first entry of size 24 fits exactly, since 40 - 0 - 16
            // = 24.
            uint32_t used = 0;
            while (used < length)
            {
                if (length - used < 16 || Word(payload + used + 4) > length - used - 16)
                {
                    return 5;
                }
                const uint32_t id = Word(payload + used);
                const uint32_t size = Word(payload + used + 4);
                if (gpoGameLogicMgr == nullptr)
                {
                    return 6;
                }
                EFGameMemoryMgr& memory = gpoGameLogicMgr->GetGameMemory();
                void* target = memory.GetGameBuffer(id, size);
                EFGameBuffer* object = memory.GetGameBufferObject(id);
                // The block must hold size bytes or the copy would overrun it. Entries copied
                // before a refusal stay applied.
                if (target == nullptr || object == nullptr || object->mpBlock->muiSize < size)
                {
                    return 6;
                }
                object->mpBlock->muiRefCount = 0;
                std::memcpy(target, payload + used + 16, size);
                used += 16 + size;
            }
        }
        else
        {
            return 6;
        }
        at += 12 + length;
    }
    return 1;
}

EFLoadSaveMgr_BC::EFLoadSaveMgr_BC()
    : mpszFileName(nullptr),
      mpWriteData(nullptr),
      muiWriteSize(0),
      mpReadBuffer(nullptr),
      muiStatus(0),
      miErrorCode(0),
      maFileDescriptor(),
      muiCheckSum(0),
      maQueue(),
      muiTail(kQueueMiddle),
      muiHead(kQueueMiddle),
      muiCurrent(kQueueMiddle),
      muiLastAction(0),
      mpUserTempBuffer(nullptr),
      mpfnErrorCallback(nullptr),
      mpfnCompleteCallback(nullptr),
      muiReadBufferSize(0)
{
}

EFLoadSaveMgr_BC::~EFLoadSaveMgr_BC()
{
    DestroyReadBuffer();
    DestroyUserTempBuffer();
}

// The words must hold as many arguments as the action word's count says, since all of them are
// copied. From the centre, an action with 3 arguments takes 4 words: appended, it moves the tail
// from 64 to 68; in front, it moves the head from 64 to 60.
uint32_t EFLoadSaveMgr_BC::RegisterAction(const void* words, int append)
{
    if (words == nullptr)
    {
        return 0;
    }
    const uint32_t* w = static_cast<const uint32_t*>(words);
    const uint32_t n = LSMArgCount(w[0]) + 1;
    if (append == 1)
    {
        if (muiTail + n > kQueueWords)
        {
            return 0;
        }
        std::memcpy(&maQueue[muiTail], w, n * 4);
        muiTail += n;
        return 1;
    }
    if (muiHead < n)
    {
        return 0;
    }
    muiHead -= n;
    std::memcpy(&maQueue[muiHead], w, n * 4);
    return 1;
}

uint32_t EFLoadSaveMgr_BC::IsAction()
{
    if (muiHead != muiTail)
    {
        return 1;
    }
    // Recentring waits for an empty queue because queued actions are found by their position.
    // Without it the tail would creep to the end of the array and appends would fail.
    muiTail = muiHead = muiCurrent = kQueueMiddle;
    return 0;
}

uint32_t EFLoadSaveMgr_BC::GetAction()
{
    while (muiHead < muiTail && (maQueue[muiHead] & kLSMDone) != 0)
    {
        muiHead += LSMArgCount(maQueue[muiHead]) + 1;
    }
    if (muiHead >= muiTail)
    {
        muiHead = muiTail;
        return 0;
    }
    muiCurrent = muiHead;
    if ((maQueue[muiHead] & kLSMRemember) != 0)
    {
        muiLastAction = maQueue[muiHead] & kLSMCodeMask;
    }
    return maQueue[muiHead] & kLSMCodeMask;
}

uint32_t EFLoadSaveMgr_BC::UnRegisterAction()
{
    if (muiHead == muiTail)
    {
        return 0;
    }
    // The finished action is still the head unless steps were put in front of it. Those have to
    // run first, so it is then marked done in place and GetAction passes over it later.
    if (muiCurrent == muiHead)
    {
        muiHead += LSMArgCount(maQueue[muiHead]) + 1;
        if (muiHead > muiTail)
        {
            muiHead = muiTail;
        }
    }
    else
    {
        maQueue[muiCurrent] |= kLSMDone;
    }
    return 1;
}

uint32_t EFLoadSaveMgr_BC::Initialize()
{
    mpWriteData = nullptr;
    mpReadBuffer = nullptr;
    muiReadBufferSize = 0;
    muiStatus = 0;
    miErrorCode = 0;
    // Centred at once: an action logic appends before the first update must still find room in front of
    // it for its steps.
    muiTail = muiHead = muiCurrent = kQueueMiddle;
    muiLastAction = 0;
    mpfnErrorCallback = nullptr;
    mpfnCompleteCallback = nullptr;
    return SpecificInitialize();
}

void EFLoadSaveMgr_BC::ProcessError()
{
    // Emptied before the callback, so that actions the callback appends survive. The read buffer
    // goes after it, so the callback can still look at the data.
    muiTail = muiHead = muiCurrent = kQueueMiddle;
    if (mpfnErrorCallback != nullptr)
    {
        EFLoadSaveCallbackData data = {GetLastCommand(), miErrorCode};
        database::LogicCodeResource::CallLogicFunc(mpfnErrorCallback, &data);
    }
    DestroyReadBuffer();
}

void EFLoadSaveMgr_BC::CommandsCompleted()
{
    // The callback is the last chance to take data from the read buffer. Actions it appends stay
    // queued for the next update.
    if (mpfnCompleteCallback != nullptr)
    {
        EFLoadSaveCallbackData data = {GetLastCommand(), miErrorCode};
        database::LogicCodeResource::CallLogicFunc(mpfnCompleteCallback, &data);
    }
    DestroyReadBuffer();
}

uint32_t EFLoadSaveMgr_BC::ComputeCheckSum()
{
    muiCheckSum = static_cast<uint32_t>(ComputeCrc(static_cast<const char*>(mpWriteData), muiWriteSize));
    return 0;
}

uint32_t EFLoadSaveMgr_BC::VerifyCheckSum()
{
    // A read buffer shorter than the data written cannot match it.
    const bool readable = mpReadBuffer != nullptr && muiReadBufferSize >= muiWriteSize;
    // Write pads the file to whole blocks, so just the first muiWriteSize bytes are summed. Write
    // also frees its own read-back, so a separate read has to run between it and this check.
    const uint32_t crc =
        readable
            ? static_cast<uint32_t>(ComputeCrc(reinterpret_cast<const char*>(mpReadBuffer), muiWriteSize))
            : 0;
    if (!readable || crc != muiCheckSum)
    {
        Fail(1);
    }
    return 0;
}

void* EFLoadSaveMgr_BC::GetUserTempBuffer(int size)
{
    // The first call fixes the size; later calls get the same buffer whatever they ask for, until
    // DestroyUserTempBuffer.
    if (mpUserTempBuffer == nullptr && size > 0)
    {
        mpUserTempBuffer = new uint8_t[static_cast<uint32_t>(size)]();
    }
    return mpUserTempBuffer;
}

void EFLoadSaveMgr_BC::DestroyUserTempBuffer()
{
    delete[] static_cast<uint8_t*>(mpUserTempBuffer);
    mpUserTempBuffer = nullptr;
}

void EFLoadSaveMgr_BC::DestroyReadBuffer()
{
    delete[] mpReadBuffer;
    mpReadBuffer = nullptr;
    muiReadBufferSize = 0;
}

uint8_t* EFLoadSaveMgr_BC::NewReadBuffer(uint32_t size)
{
    DestroyReadBuffer();
    // A size of 0 still gets one byte, so the pointer is not null while the recorded size is 0.
    mpReadBuffer = new uint8_t[size != 0 ? size : 1]();
    muiReadBufferSize = size;
    return mpReadBuffer;
}
