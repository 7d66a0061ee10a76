// A datagram service for tests and fuzzing: packets to read are queued with their sender, sent packets are
// recorded, and the clock moves a fixed step at every reading, so waits end after a known number of polls.
#pragma once

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "Engine/Libraries/H/Kernel/SERVICES/HKServices.h"

class HKScriptedDatagramservice : public HKDatagramservice
{
public:
    struct Packet
    {
        std::string peer;  // sender of a packet read, receiver of one sent ("*" for a broadcast)
        int port;
        std::vector<uint8_t> bytes;
    };

    HKScriptedDatagramservice() : HKDatagramservice("") {}

    int InitializeService() override { return 0; }
    int CreateNetwork() override { return mCreateNetwork; }
    int IsNetworkCreated(int& created) override
    {
        created = 1;
        return 0;
    }
    int DisconnectFromNetwork() override
    {
        ++mDisconnects;
        return 0;
    }
    int GetErrorStateOfNetwork() override { return mErrorState; }
    int Heartbeat() override { return 0; }
    int CreateSocket(int port, int, int& socket) override
    {
        mSocketPort = port;
        socket = 3;
        return 0;
    }
    int DestroySocket(int) override { return 0; }
    int ReadData(int, void* buffer, int& size, char* sender, int senderSize) override
    {
        const int capacity = size;
        size = 0;
        if (mReadResult != 0)
        {
            return mReadResult;
        }
        if (mInbox.empty())
        {
            return 0;
        }
        const Packet p = mInbox.front();
        mInbox.pop_front();
        size = static_cast<int>(p.bytes.size()) < capacity ? static_cast<int>(p.bytes.size()) : capacity;
        if (size > 0)
        {
            std::memcpy(buffer, p.bytes.data(), static_cast<size_t>(size));
        }
        std::strncpy(sender, p.peer.c_str(), static_cast<size_t>(senderSize - 1));
        return 0;
    }
    int SendData(int, const char* receiver, int port, void* data, int size) override
    {
        return Record(receiver, port, data, size);
    }
    int BroadcastData(int, int port, void* data, int size) override { return Record("*", port, data, size); }
    int GetLocalNickname(char* text, int size) override
    {
        std::strncpy(text, mNickname.c_str(), static_cast<size_t>(size));
        return 0;
    }
    int GetPhysicalTime(float& seconds) override
    {
        mTime += mStep;
        seconds = mTime;
        return 0;
    }

    void Queue(const std::string& sender, const std::vector<uint8_t>& bytes) { mInbox.push_back({sender, 0, bytes}); }

    // A packet of a type with a progress id and a nickname, padded to size.
    static std::vector<uint8_t> Named(uint8_t type, uint32_t progress, const char* nickname, size_t size = 68)
    {
        std::vector<uint8_t> p(size, 0);
        p[0] = type;
        p[1] = uint8_t(progress >> 24);
        p[2] = uint8_t(progress >> 16);
        p[3] = uint8_t(progress >> 8);
        p[4] = uint8_t(progress);
        std::strncpy(reinterpret_cast<char*>(&p[5]), nickname, 63);
        return p;
    }

    std::deque<Packet> mInbox;
    std::vector<Packet> mSent;
    // Called after each recorded send: a test queues the partner's reply here.
    std::function<void(const Packet&)> mOnSend;
    std::string mNickname = "local";
    int mCreateNetwork = 0;
    int mErrorState = 0;
    int mReadResult = 0;
    int mSendResult = 0;
    int mSocketPort = -1;
    int mDisconnects = 0;
    float mTime = 0.0f;
    float mStep = 0.001f;

private:
    int Record(const char* receiver, int port, void* data, int size)
    {
        const uint8_t* b = static_cast<const uint8_t*>(data);
        mSent.push_back({receiver, port, std::vector<uint8_t>(b, b + size)});
        if (mOnSend)
        {
            mOnSend(mSent.back());
        }
        return mSendResult;
    }
};
