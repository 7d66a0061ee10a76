/*
 * Keeps the open sockets and the register of network clients. Network_BC looks a socket up by
 * identifier and forwards the request to it; an unknown identifier is ignored or gives 0.
 * Initialize and Terminate create and delete only the client manager, while sockets stay in the
 * list until DeleteSocket or the destructor. The client manager owns the clients it is given and
 * shows them to callers as a flat copied array.
 */
#include "Engine/Libraries/H/Network/HKNetwork.h"

#include <cstring>

namespace hk
{
NetworkClientMgr::~NetworkClientMgr()
{
    while (sHKNetworkClient* client = moClients.PopFront())
    {
        delete client;
    }
    delete[] mpClientInfo;
}

void NetworkClientMgr::GetClientInfo(_sNetworkClient** clients, unsigned long* count)
{
    delete[] mpClientInfo;
    unsigned long n = 0;
    for (sHKNetworkClient* client : moClients)
    {
        (void)client;
        ++n;
    }
    // At least one zeroed record is allocated, so the caller gets a usable pointer even when the
    // count is 0.
    mpClientInfo = new _sNetworkClient[n > 0 ? n : 1]();
    unsigned long i = 0;
    for (sHKNetworkClient* client : moClients)
    {
        std::memcpy(mpClientInfo[i].name, client->name, sizeof(client->name));
        // Forces a terminator, so a name that fills all 40 bytes is cut to 39 characters.
        mpClientInfo[i].name[sizeof(mpClientInfo[i].name) - 1] = '\0';
        mpClientInfo[i].identifier = client->identifier;
        ++i;
    }
    if (count != nullptr)
    {
        *count = n;
    }
    if (clients != nullptr)
    {
        *clients = mpClientInfo;
    }
}

void NetworkClientMgr::RemoveClient(unsigned long id)
{
    for (sHKNetworkClient* client : moClients)
    {
        if (client->identifier == id)
        {
            moClients.Remove(client);
            delete client;
            // Returns at once because the loop stands on the client just deleted. Only the first
            // client with this identifier is removed.
            return;
        }
    }
}

void NetworkClientMgr::AddClient(sHKNetworkClient* client)
{
    // The link to the next client lies inside the record, so a client can be in only one list at a
    // time; it must come from new.
    moClients.PushBack(client);
}

Network_BC::~Network_BC()
{
    while (ManagedSocket* socket = moSockets.PopFront())
    {
        delete socket;
    }
    delete mpClientMgr;
}

long Network_BC::Initialize()
{
    // A repeated Initialize keeps the existing manager and its clients.
    if (mpClientMgr == nullptr)
    {
        mpClientMgr = new NetworkClientMgr();
    }
    return 1;
}

void Network_BC::Terminate()
{
    delete mpClientMgr;
    // The null makes later client calls give their empty answers and lets Initialize build a new
    // manager.
    mpClientMgr = nullptr;
}

void Network_BC::Update()
{
    for (ManagedSocket* socket : moSockets)
    {
        socket->ProcessMessages();
    }
}

long Network_BC::CreateSocket(unsigned char type, unsigned long number, char* text)
{
    ManagedSocket* socket = nullptr;
    if (type == kSocketUDP)
    {
        socket = new ManagedSocketUDP();
    }
    else if (type == kSocketTCP)
    {
        socket = new ManagedSocketTCP();
    }
    else
    {
        return -1;
    }
    const long id = socket->Initialize(number, text, mpClientMgr);
    if (id == -1)
    {
        // The socket is not in the list yet, so deleting it is all the cleanup needed. TCP sockets
        // take this path here, as their Initialize returns -1.
        delete socket;
        return -1;
    }
    socket->muiIdentifier = static_cast<uint32_t>(id);
    moSockets.PushBack(socket);
    return id;
}

ManagedSocket* Network_BC::Find(unsigned long id) const
{
    // The first match in list order wins, so among sockets with equal identifiers the oldest is
    // the one reached.
    for (ManagedSocket* socket : moSockets)
    {
        if (socket->muiIdentifier == id)
        {
            return socket;
        }
    }
    return nullptr;
}

void Network_BC::DeleteSocket(unsigned long id)
{
    if (ManagedSocket* socket = Find(id))
    {
        // Deleting a socket does not terminate it, so this has to come first, while the object
        // still exists.
        socket->Terminate();
        moSockets.Remove(socket);
        delete socket;
    }
}

void Network_BC::SetSocketCallback(unsigned long id, ManagedSocket::Callback callback)
{
    if (ManagedSocket* socket = Find(id))
    {
        socket->mpCallback = callback;
    }
}

long Network_BC::SendMsgTo(_sNetworkMessageParams* params, unsigned long value)
{
    if (params == nullptr)
    {
        return 0;
    }
    ManagedSocket* socket = Find(params->socketIdentifier);
    return socket != nullptr ? socket->SendMsgTo(params, value) : 0;
}

void Network_BC::GetClientInfo(_sNetworkClient** clients, unsigned long* count)
{
    if (mpClientMgr != nullptr)
    {
        // Without a manager only the count is written; the clients pointer keeps its old value.
        mpClientMgr->GetClientInfo(clients, count);
    }
    else if (count != nullptr)
    {
        *count = 0;
    }
}

void Network_BC::RemoveClient(unsigned long id)
{
    if (mpClientMgr != nullptr)
    {
        mpClientMgr->RemoveClient(id);
    }
}
}  // namespace hk
