/*
 * Maps the file manager's handles onto slots of the global async disc manager: opening a handle
 * stores the slot number it was given, and the size, read, seek and close calls go through that
 * number. The slot array starts at -1, which stands for no slot, and the methods test for it
 * before they touch the disc manager. SpecificUpdate polls the slots and moves the handle states
 * on, so it has to run repeatedly for opens and reads to show as finished.
 */
#include "Engine/Libraries/H/Kernel/WII/HKFileMgr_SP.h"

#include "Engine/Libraries/H/Kernel/ASYNCIOMGR/HKAsyncIOMgr.h"

HKFileMgr_SP::HKFileMgr_SP()
{
    // Slot 0 is a valid slot, so the empty mark has to be negative.
    for (int32_t& s : miSlot)
    {
        s = -1;
    }
}

HKFileMgr_SP::~HKFileMgr_SP() {}

unsigned long HKFileMgr_SP::GetHandleProgress(unsigned long handle)
{
    if (handle >= kNumHandles)
    {
        return 0;
    }
    // Refreshes bytesRead before it is returned, so progress is current even between updates. A
    // handle without a slot keeps its last stored count.
    SpecificUpdateFile(handle);
    return mHandles[handle].bytesRead;
}

void HKFileMgr_SP::SpecificUpdate()
{
    // The disc manager goes first, so that the slot states tested below belong to this update.
    goAsyncIOMgr.Update();
    for (unsigned long h = 0; h < kNumHandles; ++h)
    {
        HKFileHandleRecord& r = mHandles[h];
        const int32_t slot = miSlot[h];
        if (slot < 0 || (r.state != HKFileHandleState_Opening && r.state != HKFileHandleState_Open &&
                         r.state != HKFileHandleState_Reading && r.state != HKFileHandleState_ReadComplete))
        {
            continue;
        }
        if (goAsyncIOMgr.IsCompleted(static_cast<unsigned long>(slot)))
        {
            if (r.state == HKFileHandleState_Reading)
            {
                // The final byte count is stored before the state changes, so whoever sees
                // ReadComplete also finds the full count.
                SpecificUpdateFile(h);
                r.state = HKFileHandleState_ReadComplete;
            }
        }
        else if (goAsyncIOMgr.IsValidSlot(static_cast<unsigned long>(slot)) &&
                 goAsyncIOMgr.GetSlot(static_cast<unsigned long>(slot)).state == HKAsyncFileSlot::kReady)
        {
            r.state = HKFileHandleState_Open;
        }
    }
}

void HKFileMgr_SP::SpecificUpdateFile(unsigned long handle)
{
    if (handle < kNumHandles && miSlot[handle] >= 0)
    {
        mHandles[handle].bytesRead =
            static_cast<uint32_t>(goAsyncIOMgr.SizeReadProgress(static_cast<unsigned long>(miSlot[handle])));
    }
}

bool HKFileMgr_SP::SpecificRequestFileOpen(unsigned long handle)
{
    const long slot = goAsyncIOMgr.OpenFile(mHandles[handle].name, "r");
    if (slot < 0)
    {
        // A failed open shows in the handle state as well as in the result; miSlot is left as it
        // was.
        mHandles[handle].state = HKFileHandleState_NotFound;
        return false;
    }
    miSlot[handle] = static_cast<int32_t>(slot);
    return true;
}

void HKFileMgr_SP::SpecificRequestFileClose(unsigned long handle)
{
    if (miSlot[handle] >= 0)
    {
        goAsyncIOMgr.CloseFile(static_cast<unsigned long>(miSlot[handle]));
    }
    // Forgetting the slot keeps a second close from reaching a slot that may serve another file by
    // then.
    miSlot[handle] = -1;
}

bool HKFileMgr_SP::SpecificIsFileFound(unsigned long)
{
    return false;
}

bool HKFileMgr_SP::SpecificIsFileNotFound(unsigned long)
{
    return false;
}

unsigned long HKFileMgr_SP::SpecificGetFileSize(unsigned long handle)
{
    // The handle is not range-checked here, so callers must pass one below kNumHandles. Without a
    // slot the size is 0.
    return miSlot[handle] >= 0 ? goAsyncIOMgr.GetFileLength(static_cast<unsigned long>(miSlot[handle])) : 0;
}

bool HKFileMgr_SP::SpecificFileRead(unsigned long handle, void* destination, unsigned long size,
                                    HKAsyncReadCallback callback)
{
    // The slot test comes first and short-circuits, so -1 never reaches the disc manager as a huge
    // unsigned number.
    return miSlot[handle] >= 0 && goAsyncIOMgr.ReadAsyncFile(static_cast<unsigned long>(miSlot[handle]),
                                                             destination, size, callback);
}

void HKFileMgr_SP::SpecificFileWrite(unsigned long) {}

bool HKFileMgr_SP::SpecificFileReadLoop(unsigned long handle, void* destination, unsigned long size,
                                        HKAsyncReadCallback callback)
{
    return miSlot[handle] >= 0 && goAsyncIOMgr.ReadAsyncFileLoop(static_cast<unsigned long>(miSlot[handle]),
                                                                 destination, size, callback);
}

bool HKFileMgr_SP::SpecificHasFileHitEOF(unsigned long)
{
    return false;
}

void HKFileMgr_SP::Seek(unsigned long handle, unsigned long offset, unsigned long origin)
{
    if (handle < kNumHandles && miSlot[handle] >= 0)
    {
        goAsyncIOMgr.Seek(static_cast<unsigned long>(miSlot[handle]), static_cast<long>(offset),
                          static_cast<long>(origin));
    }
}
