// The network layer: a singleton that owns the sockets logic opens and a register of network clients, and
// lets every socket process its messages once per frame. On this console the sockets are null objects: a
// UDP socket opens (identifier 0) but never sends or receives, a TCP socket cannot be opened. They are the
// place where a real transport would go; the replication layer has its own datagram service.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/Libraries/H/Network/HKNetworkTypes.h"
#include "Libraries/Base/Collections/DTSimpleLinkList.h"
#include "Libraries/Base/Collections/Singleton.h"

namespace hk
{
struct sHKNetworkClient
{
    char name[40];
    uint32_t identifier;
    sHKNetworkClient* mpNext;
};

class NetworkClientMgr
{
public:
    NetworkClientMgr() : mpClientInfo(nullptr) {}
    virtual ~NetworkClientMgr();
    NetworkClientMgr(const NetworkClientMgr&) = delete;
    NetworkClientMgr& operator=(const NetworkClientMgr&) = delete;

    // Hands out an array of every client, valid until the next call or the manager's end.
    void GetClientInfo(_sNetworkClient** clients, unsigned long* count);
    void RemoveClient(unsigned long id);
    // Takes the client; it is deleted when removed or with the manager.
    void AddClient(sHKNetworkClient* client);

private:
    DTSimpleLinkList<sHKNetworkClient> moClients;
    _sNetworkClient* mpClientInfo;
};

class ManagedSocket
{
public:
    typedef void (*Callback)(_sNetworkMessageParams*);

    ManagedSocket() : muiIdentifier(0), mpCallback(nullptr), mpNext(nullptr) {}
    virtual ~ManagedSocket() {}
    // The socket identifier, or -1 when the socket cannot be opened.
    virtual long Initialize(unsigned long number, char* text, NetworkClientMgr* clients) = 0;
    virtual void Terminate() = 0;
    virtual void ProcessMessages() = 0;
    virtual long SendMsgTo(_sNetworkMessageParams* params, unsigned long value) = 0;

    uint32_t muiIdentifier;
    Callback mpCallback;
    ManagedSocket* mpNext;
};

class ManagedSocketUDP_SP : public ManagedSocket
{
public:
    long Initialize(unsigned long, char*, NetworkClientMgr*) override { return 0; }
    void Terminate() override {}
    void ProcessMessages() override {}
    long SendMsgTo(_sNetworkMessageParams*, unsigned long) override { return 0; }
};

class ManagedSocketTCP_SP : public ManagedSocket
{
public:
    long Initialize(unsigned long, char*, NetworkClientMgr*) override { return -1; }
    void Terminate() override {}
    void ProcessMessages() override {}
    long SendMsgTo(_sNetworkMessageParams*, unsigned long) override { return 0; }
};

class ManagedSocketUDP final : public ManagedSocketUDP_SP
{
public:
    ~ManagedSocketUDP() override {}
};

class ManagedSocketTCP final : public ManagedSocketTCP_SP
{
public:
    ~ManagedSocketTCP() override {}
};

class Network_BC
{
public:
    static const unsigned char kSocketUDP = 1;
    static const unsigned char kSocketTCP = 2;

    Network_BC() : mpClientMgr(nullptr) {}
    // Releases the client manager and the sockets still open (without terminating them).
    virtual ~Network_BC();
    virtual long Initialize();
    virtual void Terminate();

    // Once per running frame: every socket processes its messages, in list order.
    void Update();
    long CreateSocket(unsigned char type, unsigned long number, char* text);
    void DeleteSocket(unsigned long id);
    void SetSocketCallback(unsigned long id, ManagedSocket::Callback callback);
    long SendMsgTo(_sNetworkMessageParams* params, unsigned long value);
    // Nothing (count 0 when given) before Initialize.
    void GetClientInfo(_sNetworkClient** clients, unsigned long* count);
    void RemoveClient(unsigned long id);

    NetworkClientMgr* GetClientMgr() const { return mpClientMgr; }
    const DTSimpleLinkList<ManagedSocket>& GetSockets() const { return moSockets; }

private:
    ManagedSocket* Find(unsigned long id) const;

    NetworkClientMgr* mpClientMgr;
    DTSimpleLinkList<ManagedSocket> moSockets;
};

class Network_SP : public Network_BC
{
public:
    long Initialize() override { return Network_BC::Initialize(); }
    void Terminate() override { Network_BC::Terminate(); }
};

class Network : public Network_SP, public DPStaticSingleton<Network>
{
};
}  // namespace hk
