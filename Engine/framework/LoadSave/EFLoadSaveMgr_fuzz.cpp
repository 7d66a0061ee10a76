// Fuzz target of what the save-data manager reads from outside: an engine-data buffer, a save file of
// the internal memory read back through the queue, a remote's memory loaded through the queue, and the
// save banner "banner.bin" compared with the banner record before it is rewritten.
//
// Input: a byte choosing the form (0 engine data, 1 save file, 2 remote memory, 3 banner), a byte choosing
// the size a read asks for (the banner's flags), then the bytes of the buffer or file. Whatever the bytes, a
// read hands back the file's bytes (then zeros), a remote load either succeeds with a block whose CRC-32
// matches or reports a failure, nothing is written past the buffers the manager was given, the file is left
// as it was, and the banner file afterwards begins with the banner record.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Engine/framework/LoadSave/EFLoadSaveMgr_testutil.h"
#include "Testing/FuzzTarget.h"

namespace
{
void Require(bool condition, const char* what)
{
    if (!condition)
    {
        std::fprintf(stderr, "save-data fuzz: %s\n", what);
        std::abort();
    }
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint32_t gResult = 99;
long OnRemote(void* result)
{
    gResult = *static_cast<uint32_t*>(result);
    return 0;
}

void EngineData(const std::string& bytes)
{
    EFLoadSaveBuff buff;
    uint32_t block[16] = {};
    EFLoadSaveBuff::SetEngineDataBlock(block, sizeof(block));
    std::vector<char> copy(bytes.begin(), bytes.end());
    const long result = buff.UpdateEngineData(copy.data(), copy.size());
    Require(result == 0 || result == 1 || result == 5 || result == 6, "engine data: an unknown answer");
    Require(std::string(copy.begin(), copy.end()) == bytes, "engine data: the buffer was changed");
    EFLoadSaveBuff::SetEngineDataBlock(nullptr, 0);
}

void SaveFile(lsmtest::SaveFixture& f, uint8_t sizeChoice, const std::string& bytes)
{
    const std::string path = f.HostFile("fuzz.sav");
    WriteFile(path, bytes);
    const uint32_t size = sizeChoice < 200 ? sizeChoice * 97u : 0u;
    lsmtest::Record().calls.clear();
    f.Queue(kLSMRead, {lsmtest::SaveFixture::W("fuzz.sav"), size, 0, 0, 0});
    Require(f.RunQueue() != 0, "save file: the queue never emptied");
    Require(lsmtest::Record().calls.size() == 1, "save file: one callback");
    const lsmtest::Call& c = lsmtest::Record().calls[0];
    Require(c.kind == 'c', "save file: a readable file failed");
    const size_t expected = size == 0 ? bytes.size() : size;
    Require(c.readBuffer.size() == expected, "save file: the read buffer has the size asked for");
    const size_t fromFile = expected < bytes.size() ? expected : bytes.size();
    Require(fromFile == 0 || std::memcmp(c.readBuffer.data(), bytes.data(), fromFile) == 0,
            "save file: not the file's bytes");
    for (size_t i = fromFile; i < expected; ++i)
    {
        Require(c.readBuffer[i] == 0, "save file: bytes past the file are not zero");
    }
    Require(ReadFile(path) == bytes, "save file: the file was changed");
}

void RemoteMemory(lsmtest::SaveFixture& f, const std::string& bytes)
{
    const std::string path = f.mFolder.Path() + "/wpad/remote0.bin";
    std::string file = bytes;
    if (file.size() >= 64 && file.size() < platform::wpadmem::kFileSize)
    {
        file.resize(platform::wpadmem::kFileSize, '\0');  // mostly whole files, so the block is read
    }
    platform::wpadmem::Reset();
    std::error_code ec;
    std::filesystem::create_directories(f.mFolder.Path() + "/wpad", ec);
    WriteFile(path, file);
    const size_t kRoom = EFLoadSaveMgr_SP::kRemoteStoredMax;
    std::vector<uint8_t> buffer(kRoom + 64, 0xA5);
    long length = 7;
    gResult = 99;
    LSM_WII_REMOTE_LOAD load = {};
    load.buffer = lsmtest::SaveFixture::W(buffer.data());
    load.length = lsmtest::SaveFixture::W(&length);
    load.callback = lsmtest::SaveFixture::W(reinterpret_cast<void*>(OnRemote));
    Require(f.mManager.LoadWiiRemoteData(&load) == 1, "remote: queued");
    Require(f.RunQueue() != 0, "remote: the queue never emptied");
    Require(gResult <= kWRSLNoPermission, "remote: an unknown result");
    for (size_t i = kRoom; i < buffer.size(); ++i)
    {
        Require(buffer[i] == 0xA5, "remote: written past the room of a load");
    }
    if (gResult == kWRSLSuccess)
    {
        uint32_t crc, stored;
        std::memcpy(&crc, file.data() + 64, 4);
        std::memcpy(&stored, file.data() + 68, 4);
        Require(length == static_cast<long>(stored) && stored >= 1 && stored <= kRoom, "remote: the length");
        Require(EFLoadSaveBuff::ComputeCrc(reinterpret_cast<const char*>(buffer.data()), stored) == crc,
                "remote: a block whose CRC-32 does not match was loaded");
    }
    else
    {
        Require(length == static_cast<long>(0xFFFFFFFF), "remote: a failure gives the length 0xFFFFFFFF");
    }
    Require(ReadFile(path) == file, "remote: the memory was changed by a load");
}

void BannerFile(lsmtest::SaveFixture& f, uint8_t flags, const std::string& bytes)
{
    f.mManager.InitializeBannerInformation("Title", "Sub", flags);
    const std::string path = f.HostFile("banner.bin");
    WriteFile(path, bytes);
    f.mManager.WriteBannerFile();
    const std::string after = ReadFile(path);
    const size_t expected =
        EFLoadSaveMgr_SP::kBannerHeadSize + EFLoadSaveMgr_SP::kIconImageSize * f.mManager.GetIconCount();
    const char* record = reinterpret_cast<const char*>(f.mManager.GetBannerRecord());
    Require(after.size() >= expected && std::memcmp(after.data(), record, expected) == 0,
            "banner: the file does not begin with the banner record");
    Require(after == bytes || after.size() == expected, "banner: a rewritten file is not the record alone");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    testutil::FuzzInput input(data, size);
    const uint8_t form = input.Byte() % 4;
    const uint8_t sizeChoice = input.Byte();
    const std::string bytes = input.Rest();
    lsmtest::SaveFixture f;
    if (form == 0)
    {
        EngineData(bytes);
    }
    else if (form == 1)
    {
        SaveFile(f, sizeChoice, bytes);
    }
    else if (form == 2)
    {
        RemoteMemory(f, bytes);
    }
    else
    {
        BannerFile(f, sizeChoice, bytes);
    }
    return 0;
}

void WriteFuzzSeeds(testutil::FuzzSeeds& seeds)
{
    // An engine-data buffer of one kind-0 record, its CRCs made as the format defines them.
    std::string engine(140, '\0');
    const uint32_t record[4] = {0x4B434843u, 0, 4, 0x01020304u};
    engine.append(reinterpret_cast<const char*>(record), sizeof(record));
    const uint32_t count = 1;
    const uint32_t total = static_cast<uint32_t>(engine.size());
    std::memcpy(&engine[60], &count, 4);
    std::memcpy(&engine[64], &total, 4);
    const uint32_t header = static_cast<uint32_t>(EFLoadSaveBuff::ComputeCrc(engine.data(), 140));
    const uint32_t all = static_cast<uint32_t>(EFLoadSaveBuff::ComputeCrc(engine.data(), total));
    std::memcpy(&engine[68], &header, 4);
    std::memcpy(&engine[72], &all, 4);
    seeds.Add("engine_data", std::string{0, 0} + engine);
    seeds.Add("save_whole", std::string{1, static_cast<char>(250)} + std::string(5000, 'a'));
    seeds.Add("save_short_request", std::string{1, 3} + std::string(1000, 'b'));
    seeds.Add("save_long_request", std::string{1, 100} + std::string(10, 'c'));
    seeds.Add("save_empty", std::string{1, 0});
    // A remote block of 100 bytes with its CRC-32.
    std::string remote(platform::wpadmem::kFileSize, '\0');
    std::string payload(100, 'r');
    const uint32_t crc = static_cast<uint32_t>(EFLoadSaveBuff::ComputeCrc(payload.data(), 100));
    const uint32_t length = 100;
    std::memcpy(&remote[64], &crc, 4);
    std::memcpy(&remote[68], &length, 4);
    std::memcpy(&remote[72], payload.data(), 100);
    seeds.Add("remote_block", std::string{2, 0} + remote);
    std::string bad = remote;
    bad[80] ^= 1;
    seeds.Add("remote_bad_crc", std::string{2, 0} + bad);
    seeds.Add("remote_truncated", std::string{2, 0} + remote.substr(0, 30));
    // Banners: the record itself (kept), one byte of it changed, one longer and one cut short.
    lsmtest::SaveFixture f;
    f.mManager.InitializeBannerInformation("Title", "Sub", 3);
    const char* head = reinterpret_cast<const char*>(f.mManager.GetBannerRecord());
    const std::string banner(head, head + EFLoadSaveMgr_SP::kBannerHeadSize);
    seeds.Add("banner_same", std::string{3, 3} + banner);
    std::string changed = banner;
    changed[100] ^= 0x20;
    seeds.Add("banner_changed", std::string{3, 3} + changed);
    seeds.Add("banner_longer", std::string{3, 3} + banner + std::string(64, 'x'));
    seeds.Add("banner_short", std::string{3, 3} + banner.substr(0, 500));
}
