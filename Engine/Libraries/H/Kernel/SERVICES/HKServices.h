// The datagram service of the hardware-abstraction layer: packets between consoles. The base class is a
// complete null service: it sends nothing and answers 1 (not available); 0 means done. Outputs are emptied.
#pragma once

#include <cstdint>

// Stands in wherever no real datagram service exists. The class holds no data and each method
// works alone, so a derived service can override just the calls it supports while the others go on
// reporting failure. Callers can therefore use the results without first asking which service they
// hold.
class HKDatagramservice
{
public:
    // The product id is not kept; a derived service that needs it must store it itself.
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
        // The failed socket is -1, not 0, so it differs from a descriptor numbered 0.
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
    // Writes the terminator alone, so one byte of room is enough; a null buffer or a size below 1
    // is left alone.
    static int Empty(char* text, int size)
    {
        if (text != nullptr && size > 0)
        {
            text[0] = '\0';
        }
        return 1;
    }
};
