// The console services of the hardware-abstraction layer: datagrams between consoles, message dialogs,
// the platform's own save interface, program restart with stable memory, and the software keyboard.
// Each base class is a complete null service: it shows nothing, sends nothing and answers 1 (not
// available) or, for the save interface, 2 (not supported); 0 means done. Outputs are emptied. Only the
// restart service has a platform class on this console (WII/HKRebootServiceWII.h).
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Kernel/SERVICES/HKServiceTypes.h"

class HKDatagramservice
{
public:
    explicit HKDatagramservice(const char* productId) { (void)productId; }
    virtual ~HKDatagramservice() {}
    virtual int InitializeService() { return 1; }
    virtual int ShutdownService() { return 1; }
    virtual int CreateNetwork() { return 1; }
    virtual int IsNetworkCreated(int& created)
    {
        created = 0;
        return 1;
    }
    virtual int DisconnectFromNetwork() { return 1; }
    virtual int GetErrorStateOfNetwork() { return 1; }
    virtual int Heartbeat() { return 1; }
    virtual int CreateSocket(int, int, int& socket)
    {
        socket = -1;
        return 1;
    }
    virtual int DestroySocket(int) { return 1; }
    virtual int ReadData(int, void*, int& size, char* sender, int senderSize)
    {
        size = 0;
        if (sender != nullptr && senderSize > 0)
        {
            sender[0] = '\0';
        }
        return 1;
    }
    virtual int SendData(int, const char*, int, void*, int) { return 1; }
    virtual int GetLocalIdentifier(char* text, int size) { return Empty(text, size); }
    virtual int GetLocalNickname(char* text, int size) { return Empty(text, size); }
    virtual int BroadcastData(int, int, void*, int) { return 1; }
    virtual int GetPhysicalTime(float& seconds)
    {
        seconds = 0.0f;
        return 1;
    }

private:
    static int Empty(char* text, int size)
    {
        if (text != nullptr && size > 0)
        {
            text[0] = '\0';
        }
        return 1;
    }
};

class HKMessageService
{
public:
    virtual ~HKMessageService() {}
    virtual int InitializeService(const char*) { return 1; }
    virtual int ShowMessage(stMessageDialogSettings*, const char*) { return 1; }
    virtual int ShowMessage(stMessageDialogSettings*, unsigned long) { return 1; }
    virtual int UpdateAndRender() { return 1; }
    virtual int IsMessageDisplayed() { return 0; }
    virtual int MessageReturn() { return 0; }
    virtual void AbortMessage() {}
};

class HKLoadSaveService
{
public:
    virtual ~HKLoadSaveService() {}
    virtual int InitializeService(const char*, const char*) { return 2; }
    virtual int UpdateAndRender() { return 2; }
    virtual int StartSingleCallLoadSave(_LoadSaveType) { return 2; }
    virtual int DoMultiCallLoadSave(_MCLoadSaveType, _MCLoadSaveState, bool) { return 2; }
    virtual int SetLoadSaveCallFinishedCallback(void (*)()) { return 2; }
    virtual int IsSaveLoadActive() { return 0; }
    virtual int GetLoadSaveResult() { return 3; }
    virtual int GetLastLoadSaveErrorCode() { return 0; }
    virtual int GetLoadSaveFreeMemResult(unsigned long*, unsigned long*, unsigned long*, unsigned long*)
    {
        return 0;
    }
    virtual int GetLoadSaveFileListResult(long*, FILEDESCRIPTOR*, long*, FILEDESCRIPTOR*, long*,
                                          FILEDESCRIPTOR*)
    {
        return 2;
    }
    virtual int GetLoadSaveUserIdListResult(long*, char**) { return 2; }
    virtual int IsMemStickPresent() { return 0; }
    virtual int SetProductNumber(const char*) { return 2; }
    virtual int SetSaveData(const void*, unsigned long) { return 2; }
    virtual int SetIcon(const void*, unsigned long) { return 2; }
    virtual int SetIconAnimation(const void*, unsigned long) { return 2; }
    virtual int SetBackground(const void*, unsigned long) { return 2; }
    virtual int SetSound(const void*, unsigned long) { return 2; }
    virtual int SetSaveTitles(const char*, const char*, const char*) { return 2; }
    virtual int SetParentalControlLevel(unsigned long) { return 2; }
    virtual int SetUserId(unsigned long) { return 2; }
    virtual void SetSaveSlotCount(unsigned long) {}
    virtual int GetProfileSlotIndex() { return 0; }
};

class HKRebootService
{
public:
    virtual ~HKRebootService() {}
    virtual int IsFirstBoot(int& first) const
    {
        first = 1;
        return 1;
    }
    virtual int GetStableMemorySize(unsigned long& size) const
    {
        size = 0;
        return 1;
    }
    virtual int CopyToStableMemory(const void*, unsigned long) { return 1; }
    virtual int CopyFromStableMemory(void*, unsigned long) { return 1; }
    virtual int Reboot(const char*, const char**) { return 1; }
    virtual int InitializeService(bool) { return 1; }
};

class HKKeyboardService
{
public:
    virtual ~HKKeyboardService() {}
    virtual int InitializeService(const char*) { return 1; }
    virtual int ShowKeyboard(unsigned short*, unsigned short*) { return 1; }
    virtual int IsKeyboardShown() { return 2; }
    virtual int GetKeyboardResult(unsigned short* text, unsigned long size)
    {
        if (text != nullptr && size != 0)
        {
            text[0] = 0;
        }
        return 0;
    }
    virtual int GetNickName(char* text, unsigned long size)
    {
        if (text != nullptr && size != 0)
        {
            text[0] = '\0';
        }
        return 0;
    }
    virtual void UpdateAndRender() {}
    virtual int Sleep() { return 1; }
    virtual int WakeUp() { return 1; }
};
