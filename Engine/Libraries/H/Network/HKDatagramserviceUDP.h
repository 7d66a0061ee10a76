// The datagram service over UDP of the host build. A sender is named by a text of 12 hexadecimal digits and
// its port ("0100007f:40001"): the address's octets last first, so that the six bytes the replication layer
// folds into a host id tell apart machines on one network. Numbers inside packets are the layer's business.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Kernel/SERVICES/HKServices.h"

struct HKDatagramConfig
{
    uint32_t address;           // the local address sockets bind to, host order; loopback by default
    uint32_t broadcastAddress;  // where searches go; loopback by default
    int portOffset;             // added to every port the layer names
    char nickname[64];          // the local nickname; the product identification when empty
};

class HKDatagramserviceUDP : public HKDatagramservice
{
public:
    static const int kMaxSockets = 8;
    static const int kSenderTextSize = 24;

    HKDatagramserviceUDP(const char* productId, const HKDatagramConfig& config);
    ~HKDatagramserviceUDP() override;

    int InitializeService() override { return 0; }
    int ShutdownService() override;
    int CreateNetwork() override { return 0; }
    int IsNetworkCreated(int& created) override
    {
        created = 1;
        return 0;
    }
    int DisconnectFromNetwork() override { return 0; }
    int GetErrorStateOfNetwork() override { return 0; }
    int Heartbeat() override { return 0; }
    int CreateSocket(int port, int, int& socket) override;
    int DestroySocket(int socket) override;
    int ReadData(int socket, void* buffer, int& size, char* sender, int senderSize) override;
    int SendData(int socket, const char* receiver, int port, void* data, int size) override;
    int GetLocalIdentifier(char* text, int size) override;
    int GetLocalNickname(char* text, int size) override;
    int BroadcastData(int socket, int port, void* data, int size) override;
    int GetPhysicalTime(float& seconds) override;

    // The sender text of an address and port, and back; false for a text that is not one.
    static void FormatSender(uint32_t address, uint16_t port, char* text, int size);
    static bool ParseSender(const char* text, uint32_t* address);

    // The configuration that services made by HKCreateDatagramservice take.
    static void SetDefaultConfig(const HKDatagramConfig& config);
    static HKDatagramConfig GetDefaultConfig();

private:
    int Port(int port) const;
    int Send(int socket, uint32_t address, int port, const void* data, int size);

    HKDatagramConfig moConfig;
    int maSockets[kMaxSockets];
    uint16_t maPorts[kMaxSockets];
    double mdStart;
};

// The datagram service that the hardware-abstraction layer makes for a product identification.
HKDatagramservice* HKCreateDatagramservice(const char* productId);
