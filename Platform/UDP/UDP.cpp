/*
 * Wraps non-blocking IPv4 datagram sockets and can drop or delay what is sent. SendTo counts a
 * datagram, may drop it, and then either sends it or puts it in a process-wide list of held
 * datagrams. No timer or thread empties that list: sends, reads, a change of the delay and Close
 * do it through Release. The counters and the list are shared by all sockets and have no lock.
 */
#include "Platform/UDP/UDP.h"
#include "Platform/OS/OSArena.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <deque>
#include <vector>

namespace platform
{
namespace udp
{
namespace
{
uint32_t gDropEvery = 0;
uint32_t gSent = 0;
uint32_t gDropped = 0;
uint32_t gDelayMs = 0;

struct Held
{
    // The descriptor is borrowed, so Close has to flush a socket's entries before the number
    // becomes invalid.
    int socket;
    sockaddr_in to;
    std::vector<uint8_t> bytes;
    std::chrono::steady_clock::time_point due;
};
std::deque<Held> gHeld;

// Sends the held datagrams that are due (all of a socket's when it closes).
void Release(int closing)
{
    const auto now = std::chrono::steady_clock::now();
    for (auto it = gHeld.begin(); it != gHeld.end();)
    {
        // Passing -1 for closing selects by time alone, since SendTo refuses negative sockets and
        // none is ever held. Entries go out in the order they were queued.
        if (it->due <= now || it->socket == closing)
        {
            ::sendto(it->socket, it->bytes.data(), it->bytes.size(), 0, reinterpret_cast<const sockaddr*>(&it->to),
                     sizeof(it->to));
            it = gHeld.erase(it);
        }
        else
        {
            ++it;
        }
    }
}

sockaddr_in Address(uint32_t address, uint16_t port)
{
    sockaddr_in a;
    std::memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(port);
    return a;
}
}  // namespace

int Open(uint32_t address, uint16_t port)
{
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0)
    {
        return -1;
    }
    const int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_BROADCAST, &one, sizeof(one));
    const sockaddr_in a = Address(address, port);
    // A failed bind must also close the descriptor, or each failed Open would leak one.
    if (::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) != 0)
    {
        ::close(s);
        return -1;
    }
    return s;
}

void Close(int socket)
{
    if (socket >= 0)
    {
        Release(socket);
        ::close(socket);
    }
}

int SendTo(int socket, uint32_t address, uint16_t port, const void* data, int size)
{
    if (socket < 0 || size < 0 || (data == nullptr && size > 0))
    {
        return -1;
    }
    ++gSent;
    // The count starts at 1 after SetDropEvery, so n = 3 drops the 3rd, 6th and 9th datagram. A
    // drop is reported as success, as a loss on the network would be.
    if (gDropEvery != 0 && gSent % gDropEvery == 0)
    {
        ++gDropped;
        return 0;
    }
    const sockaddr_in a = Address(address, port);
    // Older datagrams that are due leave before this one.
    Release(-1);
    if (gDelayMs != 0)
    {
        const uint8_t* b = static_cast<const uint8_t*>(data);
        // The bytes are copied because the caller may reuse its buffer as soon as SendTo returns.
        gHeld.push_back({socket, a, std::vector<uint8_t>(b, b + size),
                         std::chrono::steady_clock::now() + std::chrono::milliseconds(gDelayMs)});
        return 0;
    }
    const ssize_t sent =
        ::sendto(socket, data, static_cast<size_t>(size), 0, reinterpret_cast<const sockaddr*>(&a), sizeof(a));
    // A full send queue loses the datagram, as the network may: the peer's resend covers it.
    return sent == size || (sent < 0 && (errno == EAGAIN || errno == ENOBUFS)) ? 0 : -1;
}

int Receive(int socket, void* buffer, int capacity, uint32_t* address, uint16_t* port)
{
    if (socket < 0 || capacity < 0 || (buffer == nullptr && capacity > 0))
    {
        return -2;
    }
    Release(-1);
    sockaddr_in from;
    socklen_t length = sizeof(from);
    std::memset(&from, 0, sizeof(from));
    platform::os::DeviceWriteBegins(buffer, static_cast<uint32_t>(capacity));
    // With MSG_TRUNC the call returns the datagram's real length even when it exceeds capacity: 10
    // bytes read into a 4-byte buffer give 10, and the remaining 6 are discarded.
    const ssize_t got = ::recvfrom(socket, buffer, static_cast<size_t>(capacity), MSG_TRUNC,
                                   reinterpret_cast<sockaddr*>(&from), &length);
    platform::os::DeviceWriteEnds(buffer, static_cast<uint32_t>(capacity));
    if (got < 0)
    {
        // A refused earlier send (ICMP) is reported on the next read: it is not this read's failure.
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNREFUSED ? -1 : -2;
    }
    if (address != nullptr)
    {
        *address = ntohl(from.sin_addr.s_addr);
    }
    if (port != nullptr)
    {
        *port = ntohs(from.sin_port);
    }
    return static_cast<int>(got);
}

void SetDropEvery(uint32_t n)
{
    gDropEvery = n;
    gSent = 0;
    gDropped = 0;
}

void SetDelayMilliseconds(uint32_t milliseconds)
{
    // Datagrams already held keep the due time they were given, so a delay of 0 does not send them
    // at once.
    Release(-1);
    gDelayMs = milliseconds;
}

uint32_t GetDroppedCount()
{
    return gDropped;
}

bool ParseAddress(const char* text, uint32_t* address)
{
    if (text == nullptr || address == nullptr)
    {
        return false;
    }
    in_addr a;
    // Only a return of 1 means success; *address stays untouched otherwise.
    if (::inet_pton(AF_INET, text, &a) != 1)
    {
        return false;
    }
    *address = ntohl(a.s_addr);
    return true;
}
}  // namespace udp
}  // namespace platform
