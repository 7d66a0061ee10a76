// The datagram transport of the host build: non-blocking UDP sockets over IPv4. The only code of the engine
// that opens a socket. Addresses and ports are in host order here; the wire form is the socket library's.
// Tests inject loss (every n-th datagram that a process sends is dropped before it leaves) and delay.
#pragma once

#include <cstdint>

namespace platform
{
namespace udp
{
// 127.0.0.1 in host order.
const uint32_t kLoopback = 0x7F000001u;

// A socket bound to address:port (broadcast allowed, non-blocking; a port in use fails); -1 when it cannot be opened.
int Open(uint32_t address, uint16_t port);
void Close(int socket);
// 0 when the datagram left (or was dropped by the loss injection), -1 on failure.
int SendTo(int socket, uint32_t address, uint16_t port, const void* data, int size);
// One waiting datagram: its full length (more than capacity when it did not fit; only capacity bytes are
// written), -1 when none waits, -2 on failure. The sender's address and port are written when given.
int Receive(int socket, void* buffer, int capacity, uint32_t* address, uint16_t* port);

// Drops every n-th datagram sent from now on (0: none). Returns the count dropped so far and clears it when
// asked.
void SetDropEvery(uint32_t n);
uint32_t GetDroppedCount();

// Holds every datagram sent from now on for this many milliseconds before it leaves (0: none). Held
// datagrams leave during later sends and reads of the process, and at the latest when their socket closes.
void SetDelayMilliseconds(uint32_t milliseconds);

// "a.b.c.d" into a host-order address; false for anything else.
bool ParseAddress(const char* text, uint32_t* address);
}  // namespace udp
}  // namespace platform
