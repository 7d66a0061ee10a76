// Fuzz target of the replication packets as the layer receives them: the input's first byte picks the side
// (master searching, slave searching, slave with a chosen host, connected), the rest is a run of packets
// (length-prefixed pieces), each read by a heartbeat. The ghosts sit between guard bytes that must stay.
#include <cstdlib>
#include <cstring>

#include "Engine/Libraries/H/Network/HKReplicationLayer.h"
#include "Engine/Libraries/H/Network/HKScriptedDatagramservice_testutil.h"
#include "Testing/FuzzTarget.h"

namespace
{
// The ghost holds 13 bytes, the largest size registered below, so a write just past either end
// lands in a guard.
struct Guarded
{
    uint8_t before[8];
    uint8_t ghost[13];
    uint8_t after[8];
};
const char* const kPartner = "0100007f:7000";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    testutil::FuzzInput input(data, size);
    const uint8_t mode = input.Byte() & 3;
    HKScriptedDatagramservice service;
    service.mStep = 0.05f;
    HKReplicationLayer layer(&service, 7000, 0);
    layer.SetTiming(1, 0.1f, 0.1f, 1.5f);
    uint8_t things[3][13] = {};
    Guarded ghosts[3];
    std::memset(ghosts, 0xA5, sizeof(ghosts));
    // Ids 0 and 255 are the ends of the id range, and a pair of size 0 sends only its id byte. The
    // entries take 14 + 3 + 2 = 19 bytes, so BufferSize gives 68.
    const int sizes[3] = {1, 13, 0};
    const unsigned char ids[3] = {0, 9, 255};
    for (int i = 0; i < 3; ++i)
    {
        layer.RegisterPairThingGhost(ids[i], things[i], ghosts[i].ghost, sizes[i]);
    }
    layer.InitiateSearch(mode == 0 ? 1 : 0);
    layer.Heartbeat();
    // The host id is computed from kPartner, so the slave chooses its host before any fuzzed
    // packet is queued.
    if (mode == 2)
    {
        layer.ConnectToMaster(static_cast<int>(hkreplication::HostId(kPartner)));
    }
    if (mode == 3)
    {
        service.Queue(kPartner, HKScriptedDatagramservice::Named(hkreplication::kPacketConnect, 0, "p"));
        layer.Heartbeat();
    }
    // The beat limit bounds the run on long inputs. Every fifth packet (beats 4, 9, 14) comes from
    // a sender other than the partner.
    for (int beat = 0; beat < 64 && input.Left() != 0; ++beat)
    {
        const std::string packet = input.Piece();
        const std::string sender = beat % 5 == 4 ? std::string("someone") : std::string(kPartner);
        service.Queue(sender, std::vector<uint8_t>(packet.begin(), packet.end()));
        layer.Heartbeat();
        const int state = layer.GetState();
        if (state < 0 || state > 7 || std::strlen(layer.GetPartnerName()) >= hkreplication::kSenderSize)
        {
            std::abort();
        }
        const HKHostInformation_* host = layer.GetHostInformation();
        if (host->name != nullptr && std::strlen(host->nickname) > 63)
        {
            std::abort();
        }
    }
    for (const Guarded& g : ghosts)
    {
        for (int i = 0; i < 8; ++i)
        {
            if (g.before[i] != 0xA5 || g.after[i] != 0xA5)
            {
                std::abort();
            }
        }
    }
    return 0;
}

namespace
{
// The length goes first, as four bytes in the machine's own byte order copied from n.
std::string Piece(const std::vector<uint8_t>& bytes)
{
    const uint32_t n = static_cast<uint32_t>(bytes.size());
    std::string s(reinterpret_cast<const char*>(&n), 4);
    return s + std::string(bytes.begin(), bytes.end());
}
// The id bytes stand at 2, 4 and 18: id 0 takes 1 + 1 bytes and id 9 takes 1 + 13. These offsets
// must follow the sizes registered in the target, or CheckDataEntries finds a wrong id.
std::vector<uint8_t> DataPacket(uint8_t sequence)
{
    std::vector<uint8_t> p(68, 0);
    p[0] = hkreplication::kPacketData;
    p[1] = sequence;
    p[2] = 0;
    p[4] = 9;
    p[18] = 255;
    return p;
}
}  // namespace

// The first byte of each seed is its mode. It is built by count because a "\0" literal would make
// an empty string.
void WriteFuzzSeeds(testutil::FuzzSeeds& seeds)
{
    seeds.Add("master-search", std::string(1, '\0') + Piece(std::vector<uint8_t>(68, 0)) +
                                   Piece(HKScriptedDatagramservice::Named(2, 0, "slave")));
    seeds.Add("slave-answer", std::string(1, '\1') + Piece(HKScriptedDatagramservice::Named(1, 0, "boss")));
    seeds.Add("slave-chosen", std::string(1, '\2') + Piece(HKScriptedDatagramservice::Named(1, 0, "boss")) +
                                  Piece(DataPacket(1)));
    // Sequence 2 comes twice to exercise a repeated packet. The last piece has 69 bytes, one more
    // than the 68-byte buffer size, which CheckPacket reports as oversized before looking at its
    // type.
    seeds.Add("connected", std::string(1, '\3') + Piece(DataPacket(1)) + Piece(DataPacket(2)) +
                               Piece(DataPacket(2)) + Piece(std::vector<uint8_t>(69, 3)));
}
