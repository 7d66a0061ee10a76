// Temporary folders for tests and benchmarks, removed with everything in them.
//
// Every folder lies below one folder of the test process, made in the system's temporary folder
// ($TEST_TMPDIR, else $TMPDIR, else /tmp) when the process starts and removed, whatever it still holds,
// when the process ends. A death test's child, forked or started again for the threadsafe style, makes
// its folders below its parent's, so what a dying child leaves goes when the parent ends.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace testutil
{
namespace temp_detail
{
// Names the process folder for the children of a test process.
constexpr const char kRootVariable[] = "ENGINE_TEST_TEMP_ROOT";

// A test that cannot make its folder must not go on to write into a path that is not its own.
[[noreturn]] inline void Stop(const char* what, const std::string& path, int error)
{
    std::fprintf(stderr, "temporary folder: cannot %s %s: %s\n", what, path.c_str(), std::strerror(error));
    std::abort();
}

inline std::string MakeUnique(const std::string& pattern)
{
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr)
    {
        Stop("create", pattern, errno);
    }
    return buffer.data();
}

inline std::string SystemTempFolder()
{
    for (const char* variable : {"TEST_TMPDIR", "TMPDIR"})
    {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0')
        {
            return value;
        }
    }
    return "/tmp";
}

class ProcessFolder
{
public:
    ProcessFolder()
    {
        const char* inherited = std::getenv(kRootVariable);
        std::error_code ec;
        if (inherited != nullptr && std::filesystem::is_directory(inherited, ec))
        {
            mPath = inherited;
            return;
        }
        mPath = MakeUnique(std::filesystem::absolute(SystemTempFolder()).string() + "/enginetest-XXXXXX");
        mOwner = ::getpid();
        ::setenv(kRootVariable, mPath.c_str(), 1);
    }
    // Only the process that made the folder removes it (a forked child that exits normally does not).
    ~ProcessFolder()
    {
        if (mOwner == ::getpid())
        {
            std::error_code ec;
            std::filesystem::remove_all(mPath, ec);
        }
    }
    ProcessFolder(const ProcessFolder&) = delete;
    ProcessFolder& operator=(const ProcessFolder&) = delete;

    const std::string& Path() const { return mPath; }

private:
    std::string mPath;
    pid_t mOwner = 0;
};

inline ProcessFolder& TheProcessFolder()
{
    static ProcessFolder folder;
    return folder;
}

// Made at start-up, before any test can fork a death-test child that would otherwise make its own.
inline const bool kProcessFolderMade = (TheProcessFolder(), true);
}  // namespace temp_detail

// A fresh, empty folder for the life of the object.
class TempFolder
{
public:
    explicit TempFolder(const char* prefix = "tmp")
        : mPath(temp_detail::MakeUnique(temp_detail::TheProcessFolder().Path() + "/" + prefix + "XXXXXX"))
    {
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(mPath, ec);
        if (ec)
        {
            std::fprintf(stderr, "temporary folder: cannot remove %s: %s\n", mPath.c_str(), ec.message().c_str());
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Absolute, without a trailing slash.
    const std::string& Path() const { return mPath; }
    std::string File(const std::string& name) const { return mPath + "/" + name; }

    // The folder that holds every temporary folder of this process.
    static const std::string& ProcessFolder() { return temp_detail::TheProcessFolder().Path(); }

private:
    std::string mPath;
};
}  // namespace testutil
