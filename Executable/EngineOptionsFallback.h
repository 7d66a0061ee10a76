// Temporary: the least of the option parser that start-up needs, until the engine's own parser is in
// the build (the real header replaces this one as soon as it exists).
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "Libraries/Base/Stream/DTIniFile.h"

namespace kyv
{
// One declared option with its names and current value. mHasValue keeps "no value" apart from an
// empty one, and GetValue returns null for the first.
class CommandLineOption
{
public:
    CommandLineOption(const char* shortName, const char* longName, const char* value)
        : mShort(shortName), mLong(longName), mHasValue(value != nullptr), mValue(value ? value : "")
    {
    }
    const char* GetShortName() const { return mShort.c_str(); }
    const char* GetLongName() const { return mLong.c_str(); }
    const char* GetValue() const { return mHasValue ? mValue.c_str() : nullptr; }

    std::string mShort;
    std::string mLong;
    bool mHasValue;
    // Set once a source has supplied the option; from then on later sources leave it alone.
    bool mGiven = false;
    bool mRequired = false;
    std::string mValue;
};

class CommandLineParser
{
public:
    void AddRequiredOption(const char* s, const char* l, const char*)
    {
        // With null as its default the option counts as missing until a source sets it.
        mOptions.emplace_back(s, l, nullptr);
        mOptions.back().mRequired = true;
    }
    void AddOption(const char* s, const char* l, const char*, const char* def, bool)
    {
        mOptions.emplace_back(s, l, def);
    }
    // Takes "-gDEMO" and "-g DEMO" alike: the key is one letter, and the value is the rest of the
    // argument or else the next one, if that does not start with '-'.
    void ParseCommandLine(unsigned long argc, char** argv, bool)
    {
        for (unsigned long i = 1; i < argc; ++i)
        {
            const char* a = argv[i];
            if (a[0] != '-' || a[1] == '\0')
            {
                continue;
            }
            std::string key = a[1] == '-' ? std::string(a + 2) : std::string(1, a[1]);
            std::string value = a[1] != '-' && a[2] ? std::string(a + 2) : std::string();
            if (value.empty() && a[1] != '-' ? a[2] == '\0' : a[1] == '-')
            {
                if (i + 1 < argc && argv[i + 1][0] != '-')
                {
                    value = argv[++i];
                }
            }
            Set(key, value);
        }
    }
    // Call it after ParseCommandLine: options already given are skipped, so the command line wins.
    // The long name is the key looked up.
    void ParseIniFile(DTIniFile& store, bool)
    {
        for (CommandLineOption& o : mOptions)
        {
            const IniListNode* node = o.mGiven ? nullptr : store.FindEntry(o.GetLongName());
            if (node)
            {
                o.mValue = node->GetValue();
                o.mHasValue = o.mGiven = true;
            }
        }
    }
    const CommandLineOption* GetOption(const char* s) const
    {
        for (const CommandLineOption& o : mOptions)
        {
            if (o.mShort == s)
            {
                return &o;
            }
        }
        return nullptr;
    }
    // Rebuilds mMissing and returns it by reference, so the result holds until the next call. An
    // option given with an empty value is not missing, because Set marks it as having one.
    const std::vector<CommandLineOption>& GetMissingRequiredOptions() const
    {
        mMissing.clear();
        for (const CommandLineOption& o : mOptions)
        {
            if (o.mRequired && !o.mHasValue)
            {
                mMissing.push_back(o);
            }
        }
        return mMissing;
    }
    CommandLineParser* GetGameSpecificParser() const { return nullptr; }

private:
    // Matches short names, and the first value given stays: in "-g A -g B" the second is dropped.
    // An unknown key changes nothing.
    void Set(const std::string& key, const std::string& value)
    {
        for (CommandLineOption& o : mOptions)
        {
            if (o.mShort == key && !o.mGiven)
            {
                o.mValue = value;
                o.mHasValue = o.mGiven = true;
            }
        }
    }
    std::vector<CommandLineOption> mOptions;
    mutable std::vector<CommandLineOption> mMissing;
};
}  // namespace kyv
