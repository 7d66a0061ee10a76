/*
 * Implements the datagram service on the platform's UDP sockets. Callers hold indices into a small
 * table of platform sockets in which -1 marks a free entry, so an index can be given out again
 * after DestroySocket. The configured port offset is added both when a socket is opened and when a
 * packet is sent, so peers with equal offsets meet on the same port. ReadData names the sender by
 * a text that SendData parses back into an address, while the port to send to is passed
 * separately.
 */
#include <chrono>
#include <cstdio>
#include <cstring>

#include "Engine/Libraries/H/Network/HKDatagramserviceUDP.h"
#include "Platform/UDP/UDP.h"

namespace
{
HKDatagramConfig gDefaultConfig = {platform::udp::kLoopback, platform::udp::kLoopback, 0, {0}};

double Seconds()
{
    // A steady clock does not jump when the system time is set.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int CopyText(char* text, int size, const char* from)
{
    if (text == nullptr || size <= 0)
    {
        return 0;
    }
    // Cuts a long text to size - 1 characters and terminates it; the result is 0 in that case too.
    std::snprintf(text, static_cast<size_t>(size), "%s", from);
    return 0;
}
}  // namespace

HKDatagramserviceUDP::HKDatagramserviceUDP(const char* productId, const HKDatagramConfig& config)
    : HKDatagramservice(productId), moConfig(config), mdStart(Seconds())
{
    // The copied nickname may fill its array without a terminator, so the last byte is forced to
    // zero before it is read as text.
    moConfig.nickname[sizeof(moConfig.nickname) - 1] = '\0';
    if (moConfig.nickname[0] == '\0' && productId != nullptr)
    {
        CopyText(moConfig.nickname, sizeof(moConfig.nickname), productId);
    }
    for (int i = 0; i < kMaxSockets; ++i)
    {
        maSockets[i] = -1;
        maPorts[i] = 0;
    }
}

HKDatagramserviceUDP::~HKDatagramserviceUDP()
{
    ShutdownService();
}

int HKDatagramserviceUDP::ShutdownService()
{
    for (int i = 0; i < kMaxSockets; ++i)
    {
        // DestroySocket refuses free entries without harm, so the loop needs no test and a second
        // shutdown, as from the destructor, does nothing.
        DestroySocket(i);
    }
    return 0;
}

int HKDatagramserviceUDP::Port(int port) const
{
    const long p = static_cast<long>(port) + moConfig.portOffset;
    // Port 0 and ports above 65535 are refused after the offset is added: 65500 with an offset of
    // 100 gives 65600 and so -1.
    return p > 0 && p <= 0xFFFF ? static_cast<int>(p) : -1;
}

int HKDatagramserviceUDP::CreateSocket(int port, int, int& socket)
{
    socket = -1;
    const int p = Port(port);
    if (p < 0)
    {
        return 1;
    }
    for (int i = 0; i < kMaxSockets; ++i)
    {
        if (maSockets[i] == -1)
        {
            // The platform socket is opened only once a free entry is found, so a full table
            // leaves no open socket behind.
            const int s = platform::udp::Open(moConfig.address, static_cast<uint16_t>(p));
            if (s < 0)
            {
                return 1;
            }
            maSockets[i] = s;
            maPorts[i] = static_cast<uint16_t>(p);
            socket = i;
            return 0;
        }
    }
    return 1;
}

int HKDatagramserviceUDP::DestroySocket(int socket)
{
    if (socket < 0 || socket >= kMaxSockets || maSockets[socket] == -1)
    {
        return 1;
    }
    platform::udp::Close(maSockets[socket]);
    maSockets[socket] = -1;
    return 0;
}

int HKDatagramserviceUDP::ReadData(int socket, void* buffer, int& size, char* sender, int senderSize)
{
    // On entry size is the buffer's capacity, on return the bytes received. It is zeroed early so
    // that each failing path reports no data.
    const int capacity = size;
    size = 0;
    if (sender != nullptr && senderSize > 0)
    {
        // Clears the whole field, not just the first byte, so that callers can compare senders
        // over its full length.
        std::memset(sender, 0, static_cast<size_t>(senderSize));
    }
    if (socket < 0 || socket >= kMaxSockets || maSockets[socket] == -1 || capacity < 0)
    {
        return 2;
    }
    uint32_t address = 0;
    uint16_t port = 0;
    const int got = platform::udp::Receive(maSockets[socket], buffer, capacity, &address, &port);
    // A result of -1 means nothing is waiting: the call succeeds with size 0. Other negative
    // results are errors.
    if (got == -1)
    {
        return 0;
    }
    if (got < 0)
    {
        return 2;
    }
    // A datagram longer than the buffer arrives cut to it; the caller sees it fill the whole buffer.
    size = got < capacity ? got : capacity;
    if (sender != nullptr && senderSize > 0)
    {
        FormatSender(address, port, sender, senderSize);
    }
    return 0;
}

int HKDatagramserviceUDP::Send(int socket, uint32_t address, int port, const void* data, int size)
{
    const int p = Port(port);
    if (socket < 0 || socket >= kMaxSockets || maSockets[socket] == -1 || p < 0)
    {
        return 2;
    }
    return platform::udp::SendTo(maSockets[socket], address, static_cast<uint16_t>(p), data, size) == 0 ? 0 : 2;
}

int HKDatagramserviceUDP::SendData(int socket, const char* receiver, int port, void* data, int size)
{
    uint32_t address = 0;
    if (!ParseSender(receiver, &address))
    {
        return 2;
    }
    return Send(socket, address, port, data, size);
}

int HKDatagramserviceUDP::BroadcastData(int socket, int port, void* data, int size)
{
    return Send(socket, moConfig.broadcastAddress, port, data, size);
}

int HKDatagramserviceUDP::GetLocalIdentifier(char* text, int size)
{
    char own[kSenderTextSize];
    // Port 0 is written because the identifier names the machine, not a socket; for loopback the
    // text is "0100007f:0".
    FormatSender(moConfig.address, 0, own, sizeof(own));
    return CopyText(text, size, own);
}

int HKDatagramserviceUDP::GetLocalNickname(char* text, int size)
{
    return CopyText(text, size, moConfig.nickname);
}

int HKDatagramserviceUDP::GetPhysicalTime(float& seconds)
{
    // The subtraction is done in double and only the small difference is narrowed, so a long
    // uptime does not cost precision.
    seconds = static_cast<float>(Seconds() - mdStart);
    return 0;
}

void HKDatagramserviceUDP::FormatSender(uint32_t address, uint16_t port, char* text, int size)
{
    if (text == nullptr || size <= 0)
    {
        return;
    }
    std::snprintf(text, static_cast<size_t>(size), "%02x%02x%02x%02x:%u", address & 0xFFu, (address >> 8) & 0xFFu,
                  (address >> 16) & 0xFFu, address >> 24, static_cast<unsigned>(port));
}

bool HKDatagramserviceUDP::ParseSender(const char* text, uint32_t* address)
{
    if (text == nullptr)
    {
        return false;
    }
    uint32_t a = 0;
    for (int i = 0; i < 8; ++i)
    {
        const char c = text[i];
        uint32_t digit;
        if (c >= '0' && c <= '9')
        {
            digit = static_cast<uint32_t>(c - '0');
        }
        else if (c >= 'a' && c <= 'f')
        {
            digit = static_cast<uint32_t>(c - 'a' + 10);
        }
        else
        {
            // A text that is too short also ends here, because its terminator is not a digit, so
            // nothing past it is read. Upper-case digits are refused, and the output is left
            // untouched.
            return false;
        }
        // Octet i/2 from the lowest, high digit first.
        const int octet = i / 2;
        // In "0100007f" the '7' at i = 6 belongs to octet 3 and is shifted by 28, the 'f' at i = 7
        // by 24, which gives 0x7F000000.
        a |= digit << (octet * 8 + ((i & 1) ? 0 : 4));
    }
    // Only the colon is required; the port after it is not looked at.
    if (text[8] != ':')
    {
        return false;
    }
    *address = a;
    return true;
}

void HKDatagramserviceUDP::SetDefaultConfig(const HKDatagramConfig& config)
{
    // Services hold their own copy of the configuration, so this affects only those created
    // afterwards.
    gDefaultConfig = config;
}

HKDatagramConfig HKDatagramserviceUDP::GetDefaultConfig()
{
    return gDefaultConfig;
}

HKDatagramservice* HKCreateDatagramservice(const char* productId)
{
    return new HKDatagramserviceUDP(productId, gDefaultConfig);
}
