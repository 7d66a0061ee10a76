// The link to a GBA handheld: absent on this console. It starts, stops and disables without doing anything;
// its four data queues exist, empty, for the life of the program.
#pragma once

#include <cstdint>
#include <deque>

class EFGBALinkMgr
{
public:
    EFGBALinkMgr() : muiState(0) {}
    uint32_t Initialize() { return 1; }
    uint32_t Terminate() { return 1; }
    void Disable() {}
    uint32_t GetState() const { return muiState; }

    static std::deque<unsigned long> m_DataStackOut;
    static std::deque<unsigned long> m_DataStackIn;
    static std::deque<unsigned long> m_VerifiedDataStackIn;
    static std::deque<unsigned long> m_QuickDataStackOut;

private:
    uint32_t muiState;
};

extern EFGBALinkMgr* gpoGBALinkMgr;
