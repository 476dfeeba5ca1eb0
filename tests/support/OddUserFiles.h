#pragma once

// Things a user's folders may hold where we expect a small preset or settings
// file: a named pipe, a huge or endless file, a device, a folder, a file we
// may not read. Each is made at a given path; `content` is a good file of
// the kind expected there, for the rows that differ from one only in size.

#include <juce_core/juce_core.h>

#include "processor/UserFileReader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TestSupport
{
    struct OddUserFile
    {
        const char* what;
        std::function<bool (const juce::File& where, const juce::String& content)> make;
        bool unreadableByPermissions = false;
    };

    inline bool stretchTo (const juce::File& where, const juce::String& content, juce::int64 size)
    {
        return where.replaceWithText (content, false, false, "\n")
            && ::truncate (where.getFullPathName().toRawUTF8(), static_cast<off_t> (size)) == 0;
    }

    inline const std::vector<OddUserFile>& oddUserFiles()
    {
        static const std::vector<OddUserFile> rows {
            { "a named pipe",
              [] (const juce::File& where, const juce::String&) { return ::mkfifo (where.getFullPathName().toRawUTF8(), 0600) == 0; } },
            { "a good file stretched to 2 GiB (sparse)",
              [] (const juce::File& where, const juce::String& content) { return stretchTo (where, content, juce::int64 (1) << 31); } },
            { "a good file padded to one byte past the limit",
              [] (const juce::File& where, const juce::String& content)
              {
                  const auto padded = content + juce::String::repeatedString (" ", UserFileReader::maxBytes + 1 - (int) content.getNumBytesAsUTF8());
                  return where.replaceWithText (padded, false, false, "\n") && where.getSize() == UserFileReader::maxBytes + 1;
              } },
            { "a link to /dev/zero",
              [] (const juce::File& where, const juce::String&) { return juce::File ("/dev/zero").createSymbolicLink (where, false); } },
            { "a link to a regular file that never ends (/proc/self/pagemap)",
              [] (const juce::File& where, const juce::String&) { return juce::File ("/proc/self/pagemap").createSymbolicLink (where, false); } },
            { "a folder",
              [] (const juce::File& where, const juce::String&)
              {
                  return where.createDirectory() && where.getChildFile ("inside").replaceWithText ("keeps the folder from being replaced");
              } },
            { "a file nobody may read",
              [] (const juce::File& where, const juce::String& content)
              {
                  return where.replaceWithText (content) && ::chmod (where.getFullPathName().toRawUTF8(), 0) == 0;
              },
              true },
        };
        return rows;
    }

    // Why a row cannot show anything here, or empty. Root reads any file
    // whatever its permissions (as in CI, which runs as root).
    inline juce::String whyNotHere (const OddUserFile& row)
    {
        if (row.unreadableByPermissions && ::geteuid() == 0)
            return juce::String ("skipped \"") + row.what + "\": root reads a file of mode 000";

        return {};
    }

    // Runs the body for every row that can be made here, and says which are skipped.
    inline void forEachOddUserFile (const std::function<void (const OddUserFile&)>& body)
    {
        for (const auto& row : oddUserFiles())
        {
            if (const auto reason = whyNotHere (row); reason.isNotEmpty())
                std::cout << "[ SKIPPED ROW ] " << reason << std::endl;
            else
                body (row);
        }
    }

    // Whatever a row made, gone (a file of mode 000 and a full folder too).
    inline void removeOddUserFile (const juce::File& file)
    {
        ::chmod (file.getFullPathName().toRawUTF8(), 0600);

        if (! file.deleteFile())
            file.deleteRecursively();
    }

    // What is at the path, without opening it or following a link: enough to
    // tell that it was left as it was.
    inline juce::String describe (const juce::File& file)
    {
        struct stat info {};

        if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return "nothing";

        return juce::String::toHexString ((int) info.st_mode) + " " + juce::String ((juce::int64) info.st_size)
             + " " + juce::String ((juce::int64) info.st_ino);
    }

    // Ends the whole test process, naming the call, when it has not returned
    // by its deadline: a read blocked in the kernel cannot be stopped any
    // other way, and a failed run is better than one that hangs.
    class CallDeadline
    {
    public:
        CallDeadline (std::string callName, std::chrono::seconds limit)
            : name (std::move (callName)),
              watcher ([this, limit] { watch (limit); })
        {
        }

        ~CallDeadline()
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                ended = true;
            }
            endedChanged.notify_all();
            watcher.join();
        }

    private:
        void watch (std::chrono::seconds limit)
        {
            std::unique_lock<std::mutex> lock (mutex);

            if (endedChanged.wait_for (lock, limit, [this] { return ended; }))
                return;

            std::fprintf (stderr, "\nFAIL: %s did not end within %d s (blocked, or reading without a limit)\n",
                          name.c_str(), static_cast<int> (limit.count()));
            std::fflush (stdout);
            std::fflush (stderr);
            std::_Exit (EXIT_FAILURE);
        }

        const std::string name;
        std::mutex mutex;
        std::condition_variable endedChanged;
        bool ended = false;
        std::thread watcher;
    };

    // Generous: every call here reads a few kilobytes at most.
    constexpr std::chrono::seconds oddFileDeadline { 10 };

    template <typename Call>
    void endsInTime (const std::string& callName, Call&& call)
    {
        const CallDeadline deadline (callName, oddFileDeadline);
        call();
    }
}
