#include "Engine/Libraries/H/Audio/HAMemorySlot.h"

namespace HALibrary
{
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
        child = new HAMemorySlot(this, muiBase + muiUsed, 0);
        child->muiStatus = SNDBANK_DOES_NOT_FIT;
    }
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
    (void)path;
    (void)mode;
    if (muiStatus == SNDBANK_DOES_NOT_FIT || muiStatus == SNDBANK_NOT_FOUND)
    {
        return false;
    }
    // Bank files are not read by this build of the audio library yet: every bank reads as one that the
    // sizes table does not list, which the loader treats as done with nothing read.
    muiStatus = SNDBANK_DONE;
    muiSubState = 0;
    return false;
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
    if (muiStatus == SNDBANK_LOADING || muiStatus == SNDBANK_APPENDING)
    {
        muiStatus = SNDBANK_NONE;
        muiSubState = 0;
    }
    muiUsed = 0;
}

void HAMemorySlot::Update()
{
    for (HAMemorySlot* child = mpFirstChild; child != nullptr; child = child->mpNextSibling)
    {
        child->Update();
    }
}
}  // namespace HALibrary
