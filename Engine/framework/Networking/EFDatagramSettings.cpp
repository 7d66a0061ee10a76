/*
 * Builds the datagram service's configuration from an ini file. Defaults are filled in first and
 * each setting that is present and valid replaces its own, so a complete configuration comes back
 * whatever the ini holds. The local address must be read before the broadcast address, which
 * starts as a copy of it.
 */
#include "Engine/framework/Networking/EFDatagramSettings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/Stream/DTIniFile.h"

namespace
{
const uint32_t kLoopback = 0x7F000001u;

// "a.b.c.d" in host order; false for anything else.
bool Address(const char* text, uint32_t* address)
{
    unsigned a, b, c, d;
    char end;
    if (text == nullptr || std::sscanf(text, "%3u.%3u.%3u.%3u%c", &a, &b, &c, &d, &end) != 4 || a > 255 || b > 255 ||
        c > 255 || d > 255)
    {
        return false;
    }
    *address = (a << 24) | (b << 16) | (c << 8) | d;
    return true;
}

void ReadAddress(const DTIniFile& settings, const char* key, uint32_t* address)
{
    const IniListNode* node = settings.FindEntry(key);
    if (node != nullptr && !Address(node->GetValue(), address))
    {
        DTPrintf("datagram service: the setting %s is not an IPv4 address; %u.%u.%u.%u is used\n", key,
                 *address >> 24, (*address >> 16) & 0xFFu, (*address >> 8) & 0xFFu, *address & 0xFFu);
    }
}
}  // namespace

HKDatagramConfig DatagramConfigFromSettings(const DTIniFile& settings)
{
    HKDatagramConfig config = {kLoopback, kLoopback, 0, {0}};
    ReadAddress(settings, "DatagramAddress", &config.address);
    config.broadcastAddress = config.address;
    ReadAddress(settings, "DatagramBroadcastAddress", &config.broadcastAddress);
    if (const IniListNode* node = settings.FindEntry("DatagramPortOffset"))
    {
        char* end = nullptr;
        const long offset = std::strtol(node->GetValue(), &end, 10);
        // No digits leave end at the start, trailing text leaves it short of the terminator, and a
        // number too large for long comes back as LONG_MAX, which fails the range test.
        if (end == node->GetValue() || *end != '\0' || offset < 0 || offset > 60000)
        {
            DTPrintf("datagram service: the setting DatagramPortOffset is not a number from 0 to 60000; 0 is used\n");
        }
        else
        {
            config.portOffset = static_cast<int>(offset);
        }
    }
    if (const IniListNode* node = settings.FindEntry("DatagramNickname"))
    {
        const char* value = node->GetValue();
        size_t n = 0;
        // Stops one short of the array to leave room for the terminator; a longer name is cut
        // without a message.
        while (n + 1 < sizeof(config.nickname) && value[n] != '\0')
        {
            config.nickname[n] = value[n];
            ++n;
        }
        config.nickname[n] = '\0';
    }
    return config;
}
