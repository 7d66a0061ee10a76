/*
 * Turns argv and a settings store into option values held in two singly linked lists, one for
 * required and one for optional options. Options have to be declared before parsing, since a key
 * is matched against the lists as it is read. Each argument is split into key and value, then
 * stored in the matching option or recorded as unknown; a settings pass can fill options by long
 * name. Arguments after "-e" run through the same loop in a second parser, which declares its
 * options as it meets them.
 */
#include "Libraries/Base/Stream/CommandLineParser.h"

#include <cstring>

#include "Libraries/Base/Memory/MMMemory.h"
#include "Libraries/Base/Stream/DTIniFile.h"

namespace
{
// Null stays null, so an absent string remains distinct from an empty one; a non-null result is
// owned by the caller and goes back through Release.
char* Duplicate(const char* text)
{
    if (text == nullptr)
    {
        return nullptr;
    }
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(MMMalloc(n));
    std::memcpy(copy, text, n);
    return copy;
}

// Takes the pointer by reference and nulls it, so a second call on the same field does nothing.
void Release(char*& text)
{
    if (text != nullptr)
    {
        MMFree(text);
        text = nullptr;
    }
}

const char kEmpty[] = "";
const size_t kIniValueBufferSize = 512;
}  // namespace

namespace kyv
{
CommandLineOption::CommandLineOption()
    : mpShortName(nullptr),
      mpLongName(nullptr),
      mpHelp(nullptr),
      mpValue(nullptr),
      mValues(1),
      mbMultiValued(false),
      mbGiven(false),
      mpNext(nullptr)
{
}

CommandLineOption::CommandLineOption(const char* shortName, const char* longName, const char* help,
                                     const char* value, bool multiValued)
    : mpShortName(Duplicate(shortName)),
      mpLongName(Duplicate(longName)),
      mpHelp(Duplicate(help)),
      mpValue(Duplicate(value)),
      mValues(1),
      mbMultiValued(multiValued),
      mbGiven(false),
      mpNext(nullptr)
{
}

// The default constructor runs first, so the assignment finds null strings to release instead of
// indeterminate pointers.
CommandLineOption::CommandLineOption(const CommandLineOption& other) : CommandLineOption()
{
    *this = other;
}

// Replaces only the four strings; the target's value list, flags and list link stay as they were,
// so an option that sits in a list keeps its place.
CommandLineOption& CommandLineOption::operator=(const CommandLineOption& other)
{
    // Without this test a self-assignment would free the strings it is about to copy.
    if (&other != this)
    {
        Release(mpShortName);
        Release(mpLongName);
        Release(mpHelp);
        Release(mpValue);
        mpShortName = Duplicate(other.mpShortName);
        mpLongName = Duplicate(other.mpLongName);
        mpHelp = Duplicate(other.mpHelp);
        mpValue = Duplicate(other.mpValue);
    }
    return *this;
}

CommandLineOption::~CommandLineOption()
{
    Release(mpShortName);
    Release(mpLongName);
    Release(mpHelp);
    Release(mpValue);
    for (char*& v : mValues)
    {
        Release(v);
    }
}

// Copies before releasing, so value may point into the option's current value.
void CommandLineOption::SetValue(const char* value)
{
    char* copy = Duplicate(value);
    Release(mpValue);
    mpValue = copy;
}

void CommandLineOption::AddValue(const char* value)
{
    mValues.PushBack(Duplicate(value != nullptr ? value : kEmpty));
}

// ---------------------------------------------------------------------------------------------------------

CommandLineParser::CommandLineParser()
    : mpRequiredOptions(nullptr),
      mpOptionalOptions(nullptr),
      mUnknownOptions(1),
      mMissingRequiredOptions(1),
      mpGameSpecificParser(nullptr)
{
    mShortKey[0] = 0;
    mShortKey[1] = 0;
}

CommandLineParser::~CommandLineParser()
{
    ClearOptionLists();
    delete mpGameSpecificParser;
}

void CommandLineParser::ClearOptionLists()
{
    for (CommandLineOption** list : {&mpRequiredOptions, &mpOptionalOptions})
    {
        while (*list != nullptr)
        {
            // The link is read before the delete, as it lives in the node being freed.
            CommandLineOption* next = (*list)->mpNext;
            delete *list;
            *list = next;
        }
    }
}

// The null value is what later marks the option as missing. New options go to the head, so within
// a list a later declaration of the same short name is found first.
void CommandLineParser::AddRequiredOption(const char* shortName, const char* longName, const char* help)
{
    CommandLineOption* option = new CommandLineOption(shortName, longName, help, nullptr, false);
    option->mpNext = mpRequiredOptions;
    mpRequiredOptions = option;
}

void CommandLineParser::AddOption(const char* shortName, const char* longName, const char* help,
                                  const char* defaultValue, bool multiValued)
{
    CommandLineOption* option = new CommandLineOption(shortName, longName, help, defaultValue, multiValued);
    option->mpNext = mpOptionalOptions;
    mpOptionalOptions = option;
}

CommandLineOption* CommandLineParser::FindOption(const char* shortName) const
{
    for (CommandLineOption* list : {mpRequiredOptions, mpOptionalOptions})
    {
        for (CommandLineOption* o = list; o != nullptr; o = o->mpNext)
        {
            if (o->mpShortName != nullptr && std::strcmp(o->mpShortName, shortName) == 0)
            {
                return o;
            }
        }
    }
    return nullptr;
}

const CommandLineOption* CommandLineParser::GetOption(const char* shortName) const
{
    return shortName != nullptr ? FindOption(shortName) : nullptr;
}

// Splits one argument: "-gGAME" gives key "g" and value "GAME", while "--level" gives key "level"
// and a null value. The pointers aim into the argument or, for a one-letter key, at mShortKey,
// which the next one-letter key overwrites.
bool CommandLineParser::ResolveKey(char*& key, char*& value, const char* argument)
{
    key = nullptr;
    value = nullptr;
    if (argument == nullptr || argument[0] != '-' || argument[1] == 0)
    {
        return false;
    }
    if (argument[1] == '-')
    {
        if (argument[2] == 0)
        {
            return false;  // "--" alone names nothing
        }
        key = const_cast<char*>(argument + 2);
        return true;
    }
    mShortKey[0] = argument[1];
    mShortKey[1] = 0;
    key = mShortKey;
    if (argument[2] != 0)
    {
        value = const_cast<char*>(argument + 2);
    }
    return true;
}

// Multi-valued options append whatever override says. Others take the value only when not yet
// given or when override is set: with it off, "-gA -gB" keeps A.
void CommandLineParser::ResolveOption(char* key, char* value, bool override)
{
    CommandLineOption* option = FindOption(key);
    if (option == nullptr)
    {
        mUnknownOptions.PushBack(CommandLineOption(key, kEmpty, kEmpty, value, false));
        return;
    }
    if (option->mbMultiValued)
    {
        option->AddValue(value);
        option->mbGiven = true;
        return;
    }
    if (!option->mbGiven || override)
    {
        option->SetValue(value);
        option->mbGiven = true;
    }
}

// Starts at index 1, as entry 0 is the program name or the "-e" itself. A key without an attached
// value stays pending until the next argument: a word not starting with '-' becomes its value,
// anything else leaves it empty and is parsed in its own right. So a value that starts with '-'
// must be attached, as in "-g-5".
void CommandLineParser::ParseArguments(unsigned int count, char** arguments, bool override, bool gameSpecific)
{
    char pendingKey[256];
    bool pending = false;
    char empty[1] = {0};
    for (unsigned int i = 1; i < count; ++i)
    {
        const char* argument = arguments[i];
        if (argument == nullptr)
        {
            continue;
        }
        if (pending)
        {
            pending = false;
            if (argument[0] != '-')
            {
                ResolveOption(pendingKey, const_cast<char*>(argument), override);
                continue;
            }
            ResolveOption(pendingKey, empty, override);
        }
        char* key;
        char* value;
        if (!ResolveKey(key, value, argument))
        {
            continue;
        }
        // Only the engine's pass looks for this key; in the game's pass "-e" is an ordinary
        // option. A pending key was already settled above, so returning here loses nothing.
        if (!gameSpecific && std::strcmp(key, "e") == 0)
        {
            ParseGameSpecificArgs(count - i, arguments + i);
            return;
        }
        // Declared on first sight as multi-valued, so repeated keys add up: "--level 3 --level 4"
        // keeps both.
        if (gameSpecific && FindOption(key) == nullptr)
        {
            AddOption(key, kEmpty, kEmpty, kEmpty, true);
        }
        if (value != nullptr)
        {
            ResolveOption(key, value, override);
            continue;
        }
        // strncpy writes no terminator when it fills its range, so the last byte is set by hand.
        std::strncpy(pendingKey, key, sizeof(pendingKey) - 1);
        pendingKey[sizeof(pendingKey) - 1] = 0;
        pending = true;
    }
    // The last argument was a key, so no later round can settle it.
    if (pending)
    {
        ResolveOption(pendingKey, empty, override);
    }
}

// Clears the reports of the last parse but not the options' values or given flags, so with
// override off a value from an earlier call wins.
void CommandLineParser::ParseCommandLine(unsigned long argc, char** argv, bool override)
{
    mUnknownOptions.Clear();
    mMissingRequiredOptions.Clear();
    if (argv == nullptr)
    {
        return;
    }
    ParseArguments(static_cast<unsigned int>(argc), argv, override, false);
}

// A count of 1 means that nothing followed "-e", and no parser is made. Later calls reuse the
// parser together with the options and values it already holds.
void CommandLineParser::ParseGameSpecificArgs(unsigned int count, char** arguments)
{
    if (count <= 1)
    {
        return;
    }
    if (mpGameSpecificParser == nullptr)
    {
        mpGameSpecificParser = new CommandLineParser();
    }
    mpGameSpecificParser->ParseArguments(count, arguments, true, true);
}

// Marks what it fills as given, so when both passes run with override off, the one called first
// keeps a single-valued option. Values are cut to 511 characters by the buffer.
void CommandLineParser::ParseIniFile(DTIniFile& store, bool override)
{
    char* buffer = static_cast<char*>(MMMalloc(kIniValueBufferSize));
    for (CommandLineOption* list : {mpRequiredOptions, mpOptionalOptions})
    {
        for (CommandLineOption* o = list; o != nullptr; o = o->mpNext)
        {
            // An empty long name would match every entry.
            if ((o->mbGiven && !override) || o->mpLongName == nullptr || o->mpLongName[0] == 0)
            {
                continue;
            }
            const IniListNode* entry = store.FindEntry(o->mpLongName);
            if (entry == nullptr)
            {
                continue;
            }
            std::strncpy(buffer, entry->GetValue(), kIniValueBufferSize - 1);
            buffer[kIniValueBufferSize - 1] = 0;
            o->SetValue(buffer);
            o->mbGiven = true;
        }
    }
    MMFree(buffer);
}

// Only a null value counts as missing; a key given with an empty value does not. A non-empty
// result is cached until ParseCommandLine clears it, so ask after every source has been read.
const DTVector<CommandLineOption>& CommandLineParser::GetMissingRequiredOptions() const
{
    if (mMissingRequiredOptions.IsEmpty())
    {
        for (const CommandLineOption* o = mpRequiredOptions; o != nullptr; o = o->mpNext)
        {
            if (o->mpValue == nullptr)
            {
                mMissingRequiredOptions.PushBack(*o);
            }
        }
    }
    return mMissingRequiredOptions;
}
}  // namespace kyv
