/*
 * Divides audio memory into a tree of slots that are used like stacks. A slot either hands parts
 * of its range to children, from the low end up, or holds sound banks read from disc, and muiUsed
 * counts the bytes of whichever it has. A load call only starts opening the file; Update must then
 * be called regularly to carry it from opening through reading to done. One file object serves all
 * slots, so start a load only when no other is running.
 */
#include "Engine/Libraries/H/Audio/HAMemorySlot.h"

#include "Engine/Libraries/H/Kernel/HKFileMgr.h"
#include "Libraries/Base/Stream/DTLUSizesFile.h"

namespace HALibrary
{
namespace
{
// One bank is read at a time, for whichever slot asked: the loader reads banks one after another.
HKFile_BC& BankFile()
{
    static HKFile_BC file;
    return file;
}

enum SubState
{
    SUB_IDLE = 0,
    SUB_OPENING = 1,
    SUB_READING = 2,
};
}  // namespace

HAMemorySlot::HAMemorySlot(HAMemorySlot* parent, unsigned long base, unsigned long size)
    : mpParent(parent),
      mpFirstChild(nullptr),
      mpNextSibling(nullptr),
      muiBase(size != 0 ? base : 0),
      muiSize(size),
      muiUsed(0),
      muiStatus(SNDBANK_NONE),
      muiSubState(0),
      muiFileSize(0)
{
}

HAMemorySlot::~HAMemorySlot()
{
    while (mpFirstChild != nullptr)
    {
        PopChildSlot();
    }
}

HAMemorySlot* HAMemorySlot::PushChildSlot(unsigned long size)
{
    // Bytes in use without a child are bank data, and a slot holding banks takes no children.
    if (mpFirstChild == nullptr && muiUsed != 0)
    {
        return nullptr;
    }
    HAMemorySlot* child;
    if (muiSize - muiUsed >= size)
    {
        child = new HAMemorySlot(this, muiBase + muiUsed, size);
        muiUsed += size;
    }
    else
    {
        // A request that does not fit still gets a child, of size 0, so each push keeps its
        // matching pop. With 64 KB left, asking for 100 KB ends here.
        child = new HAMemorySlot(this, muiBase + muiUsed, 0);
        child->muiStatus = SNDBANK_DOES_NOT_FIT;
    }
    // The newest child goes to the front, where PopChildSlot takes it. Only this reverse order
    // lets muiUsed shrink by the child's size and stay the start of the free part.
    child->mpNextSibling = mpFirstChild;
    mpFirstChild = child;
    return child;
}

bool HAMemorySlot::PopChildSlot()
{
    HAMemorySlot* child = mpFirstChild;
    if (child == nullptr)
    {
        return false;
    }
    mpFirstChild = child->mpNextSibling;
    muiUsed -= child->muiSize;
    delete child;
    return true;
}

bool HAMemorySlot::LoadFromDiscAsync(const char* path)
{
    return LoadOrAppendFromDiscAsync(path, SNDBANK_LOADING);
}

bool HAMemorySlot::AppendFromDiscAsync(const char* path)
{
    return LoadOrAppendFromDiscAsync(path, SNDBANK_APPENDING);
}

bool HAMemorySlot::LoadOrAppendFromDiscAsync(const char* path, uint32_t mode)
{
    // Both states are final for loading: no later request gets past them.
    if (muiStatus == SNDBANK_DOES_NOT_FIT || muiStatus == SNDBANK_NOT_FOUND)
    {
        return false;
    }
    if (DTLUSizesFile::GetInstance().GetSize(path) == 0)
    {
        // Not listed: the load unit has no such bank, which reads as done.
        muiStatus = SNDBANK_DONE;
        muiSubState = SUB_IDLE;
        return false;
    }
    // A load needs an empty slot, so call Unload or Clear first; an append goes behind the data
    // already there.
    if (mpFirstChild != nullptr || (mode == SNDBANK_LOADING && muiUsed != 0))
    {
        return false;
    }
    if (mode == SNDBANK_LOADING)
    {
        muiUsed = 0;
    }
    HKFile_BC& file = BankFile();
    file.Close();
    const long opened = file.OpenAsync(path, HKFileOpenMode_Read);
    if (opened == HKFile_BC::kRefused)
    {
        // The file is not on the disc: a failure that stays until the slot is destroyed.
        muiStatus = SNDBANK_NOT_FOUND;
        return false;
    }
    // Other failures leave the status as it was, so the caller can ask again.
    if (opened != HKFile_BC::kOk)
    {
        return false;
    }
    muiStatus = mode;
    muiSubState = SUB_OPENING;
    return true;
}

bool HAMemorySlot::Unload()
{
    muiUsed = 0;
    return true;
}

void HAMemorySlot::Clear()
{
    if (mpFirstChild != nullptr)
    {
        return;
    }
    // The pending read is closed first, since it would still write into memory that is about to
    // count as free.
    if (muiStatus == SNDBANK_LOADING || muiStatus == SNDBANK_APPENDING)
    {
        BankFile().Close();
        muiStatus = SNDBANK_NONE;
        muiSubState = SUB_IDLE;
    }
    muiUsed = 0;
}

void HAMemorySlot::Update()
{
    if (muiStatus == SNDBANK_LOADING || muiStatus == SNDBANK_APPENDING)
    {
        HKFile_BC& file = BankFile();
        const unsigned long state = file.GetProgress(nullptr);
        if (muiSubState == SUB_OPENING && state == HKFileHandleState_Open)
        {
            muiFileSize = static_cast<uint32_t>(file.GetSize());
            // The size is known only once the file is open, so the check for room waits until
            // here.
            if (muiFileSize > muiSize - muiUsed)
            {
                file.Close();
                muiStatus = SNDBANK_DOES_NOT_FIT;
                muiSubState = SUB_IDLE;
            }
            else if (file.ReadAsync(reinterpret_cast<void*>(static_cast<uintptr_t>(muiBase + muiUsed)),
                                    muiFileSize, nullptr) == HKFile_BC::kOk)
            {
                muiSubState = SUB_READING;
            }
        }
        else if (muiSubState == SUB_OPENING && state == HKFileHandleState_NotFound)
        {
            file.Close();
            muiStatus = SNDBANK_NOT_FOUND;
            muiSubState = SUB_IDLE;
        }
        else if (muiSubState == SUB_READING &&
                 (state == HKFileHandleState_ReadComplete || state == HKFileHandleState_EndOfFile))
        {
            file.Close();
            // Counted only when the read has finished, so a bank cut off half way takes no space.
            muiUsed += muiFileSize;
            muiStatus = SNDBANK_DONE;
            muiSubState = SUB_IDLE;
        }
    }
    for (HAMemorySlot* child = mpFirstChild; child != nullptr; child = child->mpNextSibling)
    {
        child->Update();
    }
}

const HAMemorySlot* HAMemorySlot::FindByBase(const HAMemorySlot* root, uintptr_t base)
{
    if (root == nullptr)
    {
        return nullptr;
    }
    // The deepest slot at that base holds the banks (a parent shares its first child's base).
    for (const HAMemorySlot* child = root->mpFirstChild; child != nullptr; child = child->mpNextSibling)
    {
        if (const HAMemorySlot* found = FindByBase(child, base))
        {
            return found;
        }
    }
    // Slots with children or of size 0 never match, so a parent and its first child at the same
    // base give the child.
    return root->muiSize != 0 && root->muiBase == base && root->mpFirstChild == nullptr ? root : nullptr;
}
}  // namespace HALibrary
