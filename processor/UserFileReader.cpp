#include "processor/UserFileReader.h"

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
 #include "processor/ScopedFileDescriptor.h"

 #include <cerrno>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
    using Outcome = UserFileReader::Outcome;
    using Result = UserFileReader::Result;

    constexpr size_t limit = static_cast<size_t> (UserFileReader::maxBytes);
    constexpr size_t smallestBuffer = 4096;

    Result refused()
    {
        return { Outcome::refused, {} };
    }

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    // Without O_NONBLOCK, opening a named pipe waits for a writer for ever.
    int openWithoutWaiting (const juce::File& file)
    {
        const auto path = file.getFullPathName();
        int fd;

        do
            fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        while (fd < 0 && errno == EINTR);

        return fd;
    }

    // One byte more than the limit is asked for, so that a file that grew
    // past it while being read (or whose size says nothing, as in /proc) is
    // seen and refused rather than cut.
    bool readUpToLimit (int fd, size_t sizeHint, juce::MemoryBlock& content)
    {
        content.setSize (juce::jlimit (smallestBuffer, limit + 1, sizeHint + 1), false);
        size_t filled = 0;

        for (;;)
        {
            if (filled == content.getSize())
            {
                if (filled > limit)
                    return false;

                content.setSize (juce::jmin (filled * 2, limit + 1), false);
            }

            auto* destination = static_cast<char*> (content.getData()) + filled;
            const auto got = ::read (fd, destination, content.getSize() - filled);

            if (got == 0)
                break;

            if (got < 0)
            {
                if (errno == EINTR)
                    continue;

                return false;
            }

            filled += static_cast<size_t> (got);
        }

        content.setSize (filled, false);
        return filled <= limit;
    }

    // Opening a named pipe releases a writer waiting on it, and opening some
    // devices sets them going: what is not a regular file is refused unopened.
    bool namesARegularFile (const juce::File& file, Outcome& refusal)
    {
        struct stat info {};

        if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        {
            refusal = errno == ENOENT ? Outcome::missing : Outcome::refused;
            return false;
        }

        refusal = Outcome::refused;
        return S_ISREG (info.st_mode);
    }

    Result readFile (const juce::File& file)
    {
        if (Outcome refusal; ! namesARegularFile (file, refusal))
            return { refusal, {} };

        const ScopedFileDescriptor descriptor (openWithoutWaiting (file));

        if (descriptor.fd < 0)
            return { errno == ENOENT ? Outcome::missing : Outcome::refused, {} };

        // Asked again of the open descriptor, so the file checked is the file
        // read even when the name was given to something else in between.
        struct stat info {};

        if (::fstat (descriptor.fd, &info) != 0
            || ! S_ISREG (info.st_mode)
            || info.st_size < 0
            || static_cast<unsigned long long> (info.st_size) > limit)
            return refused();

        Result result { Outcome::read, {} };

        if (! readUpToLimit (descriptor.fd, static_cast<size_t> (info.st_size), result.content))
            return refused();

        return result;
    }
#else
    Result readFile (const juce::File& file)
    {
        if (! file.exists())
            return { Outcome::missing, {} };

        if (! file.existsAsFile() || file.getSize() > static_cast<juce::int64> (limit))
            return refused();

        juce::FileInputStream stream (file);

        if (! stream.openedOk())
            return refused();

        Result result { Outcome::read, {} };

        if (stream.readIntoMemoryBlock (result.content, static_cast<juce::ssize_t> (limit + 1)) > limit)
            return refused();

        return result;
    }
#endif
}

UserFileReader::Result UserFileReader::read (const juce::File& file)
{
    if (file == juce::File())
        return { Outcome::missing, {} };

    return readFile (file);
}
