/*
 * Reads "key = value" text into an array of nodes and answers lookups by key. Read copies the
 * caller's text into one static buffer, cuts it into lines there and hands each accepted key and
 * value to SetNode, which copies them into the next free node and links it into the list. Each
 * value is also tried as bool, integer and float, and the node records the type that fitted. The
 * buffer is shared by all readers, so two reads must not overlap. Read refuses an object that
 * already holds entries.
 */
#include "Libraries/Base/Stream/DTIniFile.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "Libraries/Base/Debug/DTPrintf.h"

namespace
{
// Read fills up to GetFileReadBufferSize() bytes here, so that size must not exceed this array's.
char gIniReadBuffer[4096];

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
}  // namespace

// ---------------------------------------------------------------------------------------------------------

IniListNode::IniListNode()
    : miBool(-1), mfFloat(0.0f), miInteger(0), meType(DTConfigDataType_Text), mpNext(nullptr)
{
    mKey[0] = 0;
    mValue[0] = 0;
}

IniListNode::~IniListNode() {}

// key and value point into a longer text and need no terminating zero: the scans run until IsEOL
// accepts a character. The caller must make sure that one follows, which Read does by writing a
// line feed after the last byte.
void IniListNode::SetNode(char* key, char* value)
{
    typedef DTIniFileReader<IniList, IniListNode> Reader;

    // Key: up to the first '=' (or the line end), trailing blanks and '=' dropped; cut to the field.
    size_t keyEnd = 0;
    while (key[keyEnd] != '=' && !Reader::IsEOL(key[keyEnd]))
    {
        ++keyEnd;
    }
    // For "Level = 3" the scan stops at index 6, and this loop moves back over the blank to 5,
    // leaving "Level".
    while (keyEnd > 0 && (IsBlank(key[keyEnd - 1]) || key[keyEnd - 1] == '='))
    {
        --keyEnd;
    }
    if (keyEnd > kMaxKeyLength)
    {
        keyEnd = kMaxKeyLength;
    }
    std::memcpy(mKey, key, keyEnd);
    mKey[keyEnd] = 0;

    // Value: up to the line end, trailing blanks dropped; cut to the field.
    size_t valueEnd = 0;
    while (!Reader::IsEOL(value[valueEnd]))
    {
        ++valueEnd;
    }
    while (valueEnd > 0 && IsBlank(value[valueEnd - 1]))
    {
        --valueEnd;
    }
    if (valueEnd > kMaxValueLength)
    {
        valueEnd = kMaxValueLength;
    }
    std::memcpy(mValue, value, valueEnd);
    mValue[valueEnd] = 0;

    // The order of the three calls matters: a converter sets meType only when the text fits, and a
    // later one replaces an earlier one. "1" sets miBool to 1 but ends as Integer, "YES" stays
    // Bool, and "1.5" ends as Float.
    meType = DTConfigDataType_Text;
    miBool = Reader::GetBoolValue(mValue, meType);
    miInteger = Reader::GetIntegerValue(mValue, meType);
    mfFloat = Reader::GetFloatValue(mValue, meType);
    mpNext = nullptr;
}

// ---------------------------------------------------------------------------------------------------------

template <class ListT, class NodeT>
char* DTIniFileReader<ListT, NodeT>::GetFileReadBuffer()
{
    return gIniReadBuffer;
}

// Read uses this only to find where a key starts. Characters after the first are not checked, so a
// key may have blanks inside it.
template <class ListT, class NodeT>
bool DTIniFileReader<ListT, NodeT>::IsPermittedCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '-' || c == '.' ||
           c == '/' || c == '\\' || c == '_';
}

template <class ListT, class NodeT>
void DTIniFileReader<ListT, NodeT>::UpperCaseString(char* text)
{
    UpperCaseString(text, std::strlen(text));
}

// Changes ASCII letters alone, so other bytes pass unchanged whatever the locale.
template <class ListT, class NodeT>
void DTIniFileReader<ListT, NodeT>::UpperCaseString(char* text, size_t length)
{
    for (char* end = text + length; text < end; ++text)
    {
        if (*text >= 'a' && *text <= 'z')
        {
            *text = static_cast<char>(*text - 'a' + 'A');
        }
    }
}

// -1 means the text is no boolean, which keeps that case apart from the 0 of a false value; type
// is then left as it was.
template <class ListT, class NodeT>
int32_t DTIniFileReader<ListT, NodeT>::GetBoolValue(const char* text, DTConfigDataType& type)
{
    if (text[0] == 0)
    {
        return -1;
    }
    if (strcasecmp(text, "TRUE") == 0 || strcasecmp(text, "YES") == 0 || std::strcmp(text, "1") == 0)
    {
        type = DTConfigDataType_Bool;
        return 1;
    }
    if (strcasecmp(text, "FALSE") == 0 || strcasecmp(text, "NO") == 0 || std::strcmp(text, "0") == 0)
    {
        type = DTConfigDataType_Bool;
        return 0;
    }
    return -1;
}

// Reads hexadecimal after "0x" and stops at the first character that is no hex digit, keeping what
// came before: "0x1F" gives 1 * 16 + 15 = 31, and so does "0x1Fz". Other text goes to the stricter
// decimal reader.
template <class ListT, class NodeT>
int32_t DTIniFileReader<ListT, NodeT>::GetIntegerValue(const char* text, DTConfigDataType& type)
{
    if (std::strlen(text) > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    {
        // Unsigned arithmetic: more than 8 digits wrap instead of overflowing.
        uint32_t v = 0;
        for (const char* p = text + 2;; ++p)
        {
            uint32_t d;
            if (IsDigit(*p))
            {
                d = static_cast<uint32_t>(*p - '0');
            }
            else if (*p >= 'a' && *p <= 'f')
            {
                d = static_cast<uint32_t>(*p - 'a' + 10);
            }
            else if (*p >= 'A' && *p <= 'F')
            {
                d = static_cast<uint32_t>(*p - 'A' + 10);
            }
            else
            {
                break;
            }
            v = v * 16u + d;
        }
        type = DTConfigDataType_Integer;
        // Values above the signed range come out negative: 0xFFFFFFFF becomes -1.
        return static_cast<int32_t>(v);
    }
    return GetIntegerValueShort(text, type);
}

// A character other than a digit or a leading '-' rejects the whole text, so "12a" gives 0, not
// 12. That 0 differs from a real one only in that type is not set.
template <class ListT, class NodeT>
int32_t DTIniFileReader<ListT, NodeT>::GetIntegerValueShort(const char* text, DTConfigDataType& type)
{
    bool negative = false;
    uint32_t v = 0;
    for (const char* p = text; *p != 0; ++p)
    {
        if (*p == '-')
        {
            if (p != text)
            {
                return 0;
            }
            negative = true;
        }
        else if (IsDigit(*p))
        {
            v = v * 10u + static_cast<uint32_t>(*p - '0');
        }
        else
        {
            return 0;
        }
    }
    type = DTConfigDataType_Integer;
    // Negating as unsigned cannot overflow: for "-5", 0 - 5 wraps to 4294967291, which converts
    // back to -5.
    return static_cast<int32_t>(negative ? 0u - v : v);
}

// Exactly one dot is required, so "3" stays an integer and "1.2.3" stays text. The scan also keeps
// out forms that strtof would accept, such as exponents and "inf".
template <class ListT, class NodeT>
float DTIniFileReader<ListT, NodeT>::GetFloatValue(const char* text, DTConfigDataType& type)
{
    int dots = 0;
    for (const char* p = text; *p != 0; ++p)
    {
        if (*p == '.')
        {
            ++dots;
        }
        else if (*p == '-')
        {
            if (p != text)
            {
                return 0.0f;
            }
        }
        else if (!IsDigit(*p))
        {
            return 0.0f;
        }
    }
    if (dots != 1)
    {
        return 0.0f;
    }
    type = DTConfigDataType_Float;
    return std::strtof(text, nullptr);
}

// Compares only as many characters as key has, so key acts as a prefix: "Level" also finds
// "LevelName" if that entry comes first. With duplicates the earliest entry wins, and an empty key
// matches the first entry of the list.
template <class ListT, class NodeT>
const NodeT* DTIniFileReader<ListT, NodeT>::FindEntry(const char* key) const
{
    const size_t n = std::strlen(key);
    for (const NodeT* node = mList.GetHead(); node != nullptr; node = node->GetNext())
    {
        if (strncasecmp(node->GetKey(), key, n) == 0)
        {
            return node;
        }
    }
    return nullptr;
}

// False does not mean that nothing was stored: when the text is too long, an entry is oversized or
// the node array is full, the entries accepted so far stay in the list. Lines without '=' are
// counted and reported but do not make the result false.
template <class ListT, class NodeT>
bool DTIniFileReader<ListT, NodeT>::Read(const char* fileName, const char* text, unsigned long size,
                                         bool keepCase, unsigned long, unsigned long)
{
    if (!mList.IsEmpty() || fileName == nullptr || (text == nullptr && size != 0))
    {
        return false;
    }
    StartFileReadProcess();

    char name[256];
    std::strncpy(name, fileName, sizeof(name) - 1);
    name[sizeof(name) - 1] = 0;

    char* buffer = GetFileReadBuffer();
    const unsigned long capacity = GetFileReadBufferSize();
    mpReadBuffer = buffer;

    // One byte stays free for the line feed that ends the text.
    unsigned long textSize = size;
    const bool complete = textSize <= capacity - 1;
    if (!complete)
    {
        textSize = capacity - 1;
    }
    if (textSize != 0)
    {
        // memmove allows for a text that already lies in the read buffer.
        std::memmove(buffer, text, textSize);
    }
    // A text with no line end inside the limit shrinks to nothing here, and no entry is made from
    // it.
    if (!complete)
    {
        // Keep whole lines only: a line cut by the buffer's end would make a wrong entry.
        while (textSize > 0 && buffer[textSize - 1] != '\n' && buffer[textSize - 1] != '\r')
        {
            --textSize;
        }
        DTPrintf("DTIniFile: \"%s\" is over the limit of %lu bytes; lines past byte %lu ignored\n", name,
                 capacity - 1, textSize);
    }
    // The clearing covers the byte that the line feed is written to next, so the two steps must
    // keep this order.
    std::memset(buffer + textSize, 0, capacity - textSize);
    miFileSize = static_cast<uint32_t>(textSize);
    buffer[textSize] = '\n';
    if (!keepCase)
    {
        // By length: a text that fills the buffer leaves no room for a terminating zero after its line feed.
        UpperCaseString(buffer, textSize);
    }

    bool allKept = complete;
    miLinesWithoutEquals = 0;
    const char* end = buffer + textSize;
    char* p = buffer;
    unsigned nextLineNumber = 1;  // the reports name lines by number
    while (p < end)
    {
        // One line per round: [p, lineEnd).
        char* lineEnd = p;
        while (lineEnd < end && !IsEOL(*lineEnd))
        {
            ++lineEnd;
        }
        char* line = p;
        p = lineEnd;
        // Taken before the line ends are skipped, as the loop below moves the count on to the next
        // line.
        const unsigned lineNumber = nextLineNumber;
        while (p < end && IsEOL(*p))
        {
            // Counts "\r\n" once, at its '\n', and a lone '\r' or '\n' once each, so blank lines
            // are included in the reported numbers. Testing p + 1 == end first keeps the
            // look-ahead inside the text.
            if (*p == '\n' || (*p == '\r' && (p + 1 == end || p[1] != '\n')))
            {
                ++nextLineNumber;
            }
            ++p;
        }
        // '#' marks a comment only as the very first character of the line.
        if (line == lineEnd || *line == '#')
        {
            continue;
        }
        char* key = line;
        while (key < lineEnd && !IsPermittedCharacter(*key))
        {
            ++key;
        }
        if (key == lineEnd)
        {
            continue;
        }
        char* equals = key;
        while (equals < lineEnd && *equals != '=')
        {
            ++equals;
        }
        if (equals == lineEnd)
        {
            ++miLinesWithoutEquals;
            DTPrintf("DTIniFile: \"%s\" line %u without '=' (key = value) ignored: %s\n", name, lineNumber,
                     DTPrintable(line, static_cast<size_t>(lineEnd - line)).c_str());
            continue;
        }
        if (equals + 1 == lineEnd)
        {
            continue;  // nothing after '=': no entry
        }
        // Only the first '=' after the key's start splits the line, so "a=b=c" gives key "a" and
        // value "b=c".
        char* value = equals + 1;
        while (value < lineEnd && IsBlank(*value))
        {
            ++value;
        }

        // These trimmed ends serve the length test and the duplicate search. SetNode trims again
        // by itself, and without the test it would cut a long entry silently.
        char* keyEnd = equals;
        while (keyEnd > key && IsBlank(keyEnd[-1]))
        {
            --keyEnd;
        }
        char* valueEnd = lineEnd;
        while (valueEnd > value && IsBlank(valueEnd[-1]))
        {
            --valueEnd;
        }
        if (keyEnd - key > IniListNode::kMaxKeyLength || valueEnd - value > IniListNode::kMaxValueLength)
        {
            DTPrintf(
                "DTIniFile: \"%s\" line %u: entry over the limits (key %d, value %d characters) "
                "ignored: %s\n",
                name, lineNumber, IniListNode::kMaxKeyLength, IniListNode::kMaxValueLength,
                DTPrintable(line, static_cast<size_t>(lineEnd - line)).c_str());
            allKept = false;
            continue;
        }
        // A full array ends the whole read, while an oversized entry costs only its own line.
        // EndFileReadProcess is called here too, so every return after StartFileReadProcess is
        // paired with it.
        if (miCount >= miMaxCount)
        {
            DTPrintf("DTIniFile: \"%s\" line %u: more than %u entries; the rest is ignored\n", name,
                     lineNumber, static_cast<unsigned>(miMaxCount));
            EndFileReadProcess();
            return false;
        }
        const size_t keyLength = static_cast<size_t>(keyEnd - key);
        // A repeated key is reported but still stored; the first one is used because FindEntry
        // searches from the head. The test for zero at keyLength demands a whole-key match, so
        // "Level" is not reported as a repeat of "LevelName".
        for (const NodeT* node = mList.GetHead(); node != nullptr; node = node->GetNext())
        {
            if (strncasecmp(node->GetKey(), key, keyLength) == 0 && node->GetKey()[keyLength] == '\0')
            {
                DTPrintf("DTIniFile: \"%s\" line %u: key %s given again; its first value \"%s\" is used\n",
                         name, lineNumber, DTPrintable(key, keyLength).c_str(),
                         DTPrintable(node->GetValue()).c_str());
                break;
            }
        }
        SetNode(key, value);
    }
    EndFileReadProcess();
    return allKept && !mList.IsEmpty();
}

// The template's member bodies are in this source file, so the one instance in use is generated
// here for other files to link against.
template class DTIniFileReader<IniList, IniListNode>;

// ---------------------------------------------------------------------------------------------------------

DTIniFile::DTIniFile() {}

DTIniFile::~DTIniFile() {}

// Returns the index of the slot filled, or -1 when the array is full. The nodes live inside this
// object and the list only points at them.
long DTIniFile::SetNode(char* key, char* value)
{
    if (miCount >= miMaxCount)
    {
        return -1;
    }
    const uint32_t index = miCount;
    mNodes[index].SetNode(key, value);
    mList.PushBack(&mNodes[index]);
    ++miCount;
    return static_cast<long>(index);
}

// Constructed on the first call, so it is ready even for code that runs during static
// initialisation.
DTIniFile& DTIniFile::GetInstance()
{
    static DTIniFile sInstance;
    return sInstance;
}
