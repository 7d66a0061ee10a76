/*
 * Defines the storage of the link manager's static queues and its global pointer, which starts
 * null.
 */
#include "Engine/framework/GBALink/EFGBALinkMgr.h"

EFGBALinkMgr* gpoGBALinkMgr = nullptr;
std::deque<unsigned long> EFGBALinkMgr::m_DataStackOut;
std::deque<unsigned long> EFGBALinkMgr::m_DataStackIn;
std::deque<unsigned long> EFGBALinkMgr::m_VerifiedDataStackIn;
std::deque<unsigned long> EFGBALinkMgr::m_QuickDataStackOut;
