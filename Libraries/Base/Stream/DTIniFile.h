// Settings store: the flat "key = value" text files of the engine ("ENGINE.INI", "RELTIMESTAMP.INI"). The
// store parses the bytes of a file; reading the file is the caller's.
//
// Syntax: one entry per line; '#' as the first character of a line makes it a comment. Keys are at most
// 35 characters, values at most 67, at most 64 entries, files below 4096 bytes. The file is upper-cased
// unless the reader keeps case, and lookups ignore case over the requested key's length only, so
// "MaxFPS" also matches an earlier "MAXFPSLIMIT". Entries never change once read.
//
// Bad input is bounded and reported on the debug output, by line number, with any binary bytes of the
// file escaped: a line without '=' makes no entry; an over-long key or value makes no entry, entries
// beyond 64 and the lines beyond the read buffer are dropped, and in these three cases Read answers
// false (the entries kept stay usable). A key given again is reported; its first entry is the one found.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Libraries/Base/Collections/DTSimpleLinkList.h"

enum DTConfigDataType
{
    DTConfigDataType_Integer = 1,
    DTConfigDataType_Float = 2,
    DTConfigDataType_Bool = 3,
    DTConfigDataType_Text = 4,
};

class IniListNode
{
public:
    enum
    {
        kMaxKeyLength = 35,
        kMaxValueLength = 67,
    };

    IniListNode();
    // Parses one entry: key runs to the first '=', value to the line end; both lose trailing blanks.
    virtual void SetNode(char* key, char* value);
    virtual ~IniListNode();

    const char* GetKey() const { return mKey; }
    const char* GetValue() const { return mValue; }
    int32_t GetBoolValue() const { return miBool; }    // 1 true, 0 false, -1 not a boolean
    float GetFloatValue() const { return mfFloat; }    // 0.0 when not a float
    int32_t GetIntValue() const { return miInteger; }  // 0 when not an integer
    DTConfigDataType GetType() const { return meType; }
    IniListNode* GetNext() const { return mpNext; }

    char mKey[36];
    int32_t miBool;
    float mfFloat;
    int32_t miInteger;
    DTConfigDataType meType;
    char mValue[68];
    IniListNode* mpNext;
};
static_assert(sizeof(IniListNode) == 128, "IniListNode layout");

// Entries in file order (head and tail); the nodes are owned by the store's array.
class IniList : public DTSimpleLinkList<IniListNode>
{
};

template <class ListT, class NodeT>
class DTIniFileReader
{
public:
    enum
    {
        kMaxEntries = 64,
        kReadBufferSize = 4096,
    };

    DTIniFileReader()
        : miCount(0), miMaxCount(kMaxEntries), mpReadBuffer(nullptr), miFileSize(0), miLinesWithoutEquals(0)
    {
    }
    virtual ~DTIniFileReader() {}
    // Adds one entry; returns its index, or -1 when the store is full.
    virtual long SetNode(char* key, char* value) = 0;
    virtual unsigned long GetFileReadBufferSize() { return kReadBufferSize; }
    virtual char* GetFileReadBuffer();
    virtual long StartFileReadProcess() { return 0; }
    virtual void EndFileReadProcess() {}

    // Fills an empty store from the size bytes at text, the start of a settings file (no terminator
    // needed); name labels the reports. Bytes past the read buffer's size less one are over the limit, so
    // a caller may hand over just the first GetFileReadBufferSize() bytes of a file. False when the store
    // was filled already, nothing was read, or entries were dropped at a limit. The last two are unused.
    bool Read(const char* name, const char* text, unsigned long size, bool keepCase, unsigned long = 32,
              unsigned long = 64);

    // Reader helpers; each value parser sets type only when it recognises the text.
    static bool IsEOL(char c) { return c == 0 || c == '\n' || c == '\r'; }
    static bool IsPermittedCharacter(char c);
    static void UpperCaseString(char* text);
    // The first length bytes, zeros among them or not.
    static void UpperCaseString(char* text, size_t length);
    static int32_t GetBoolValue(const char* text, DTConfigDataType& type);
    static int32_t GetIntegerValue(const char* text, DTConfigDataType& type);
    static int32_t GetIntegerValueShort(const char* text, DTConfigDataType& type);
    static float GetFloatValue(const char* text, DTConfigDataType& type);

    // First entry whose key starts with key (ignoring case), or null.
    const NodeT* FindEntry(const char* key) const;
    const NodeT* GetFirstEntry() const { return mList.GetHead(); }
    unsigned long GetEntryCount() const { return miCount; }
    unsigned long GetFileSize() const { return miFileSize; }
    // Lines of the last Read that held text but no '=' (so made no entry).
    unsigned long GetLinesWithoutEquals() const { return miLinesWithoutEquals; }

protected:
    ListT mList;
    NodeT mNodes[kMaxEntries];
    uint32_t miCount;
    uint32_t miMaxCount;
    char* mpReadBuffer;
    uint32_t miFileSize;
    uint32_t miLinesWithoutEquals;
};

class DTIniFile : public DTIniFileReader<IniList, IniListNode>
{
public:
    DTIniFile();
    ~DTIniFile() override;
    long SetNode(char* key, char* value) override;

    // The engine's store, built empty on first use, destroyed at exit.
    static DTIniFile& GetInstance();
};

extern template class DTIniFileReader<IniList, IniListNode>;
