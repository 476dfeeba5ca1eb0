#include "processor/AtomicFileWriter.h"

#include "processor/ScopedFileDescriptor.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // Only a name taken by another temporary file at that instant makes a
    // write try again; a few tries are plenty.
    constexpr int maxNameAttempts = 16;
    constexpr int leftoverAgeSeconds = 60;

    const juce::String temporaryEnding { ".tmp" };
    constexpr int randomDigits = 8;

    std::atomic<AtomicFileWriter::WriteFunction> writeFunction { &::write };

    juce::File temporaryFileFor (const juce::File& target, juce::Random& random)
    {
        const auto digits = juce::String::formatted ("%08x", static_cast<unsigned int> (random.nextInt()));
        return target.getSiblingFile ("." + target.getFileName() + "." + digits + temporaryEnding);
    }

    bool isLowerHexDigit (juce::juce_wchar c)
    {
        return juce::CharacterFunctions::isDigit (c) || (c >= 'a' && c <= 'f');
    }

    // write() may take fewer bytes than asked (a full disk is reported that
    // way first) or be interrupted: go on until every byte is in or it fails.
    bool writeAll (int fd, const void* data, size_t numBytes)
    {
        const auto writeSome = writeFunction.load();
        auto* next = static_cast<const char*> (data);
        auto remaining = numBytes;

        while (remaining > 0)
        {
            const auto written = writeSome (fd, next, remaining);

            if (written < 0 && errno == EINTR)
                continue;

            if (written <= 0)
                return false;

            next += written;
            remaining -= static_cast<size_t> (written);
        }

        return true;
    }

    bool syncWithSize (int fd, size_t numBytes)
    {
        int result;

        do
            result = ::fsync (fd);
        while (result != 0 && errno == EINTR);

        struct stat info {};
        return result == 0
            && ::fstat (fd, &info) == 0
            && static_cast<juce::uint64> (info.st_size) == static_cast<juce::uint64> (numBytes);
    }

    bool writeCompletely (int fd, const void* data, size_t numBytes)
    {
        const bool complete = writeAll (fd, data, numBytes) && syncWithSize (fd, numBytes);

        // close() reports what a network file system could not store; after
        // EINTR the descriptor is closed on Linux and the data already synced.
        const bool closed = ::close (fd) == 0 || errno == EINTR;
        return complete && closed;
    }

    AtomicFileWriter::Outcome linkWithoutReplacing (const char* temporary, const char* target)
    {
        if (::link (temporary, target) == 0)
        {
            ::unlink (temporary);
            return AtomicFileWriter::Outcome::written;
        }

        return errno == EEXIST ? AtomicFileWriter::Outcome::targetExists : AtomicFileWriter::Outcome::failed;
    }

    AtomicFileWriter::Outcome renameWithoutReplacing (const char* temporary, const char* target)
    {
       #if JUCE_MAC
        if (::renamex_np (temporary, target, RENAME_EXCL) == 0)
            return AtomicFileWriter::Outcome::written;

        if (errno != ENOTSUP && errno != EINVAL)
            return errno == EEXIST ? AtomicFileWriter::Outcome::targetExists : AtomicFileWriter::Outcome::failed;
       #else
        if (::renameat2 (AT_FDCWD, temporary, AT_FDCWD, target, RENAME_NOREPLACE) == 0)
            return AtomicFileWriter::Outcome::written;

        // Some file systems do not know the flag; a hard link fails the same
        // way when the name is taken.
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
            return errno == EEXIST ? AtomicFileWriter::Outcome::targetExists : AtomicFileWriter::Outcome::failed;
       #endif

        return linkWithoutReplacing (temporary, target);
    }

    AtomicFileWriter::Outcome moveIntoPlace (const juce::File& temporary, const juce::File& target, AtomicFileWriter::Replace replace)
    {
        const auto* from = temporary.getFullPathName().toRawUTF8();
        const auto* to = target.getFullPathName().toRawUTF8();

        if (replace == AtomicFileWriter::Replace::keepExisting)
            return renameWithoutReplacing (from, to);

        return ::rename (from, to) == 0 ? AtomicFileWriter::Outcome::written : AtomicFileWriter::Outcome::failed;
    }

    // True while the path names the very file open on fd (not a file that
    // took the name after this one was removed).
    bool pathStillNames (const char* path, int fd)
    {
        struct stat opened {};
        struct stat named {};
        return ::fstat (fd, &opened) == 0
            && ::lstat (path, &named) == 0
            && opened.st_dev == named.st_dev
            && opened.st_ino == named.st_ino;
    }

    // Tries to lock a write's new temporary file without waiting; true when
    // another holds it. The only other holder is a clean-up whose clock runs
    // ahead, about to remove the file. Waiting for it would tie the write to
    // a process that may be stopped, and on a FUSE file system that forwards
    // locks it deadlocks against that clean-up's unlink().
    bool isLockedElsewhere (int fd)
    {
        int result;

        do
            result = ::flock (fd, LOCK_EX | LOCK_NB);
        while (result != 0 && errno == EINTR);

        return result != 0 && errno == EWOULDBLOCK;
    }

    // False when a clean-up holds the new file or removed it between its
    // creation and the lock: the write then starts again with a new name.
    // Where the file system has no locks the write goes on unlocked; a
    // clean-up cannot lock there either, so it removes nothing.
    bool lockWhileStillNamed (int fd, const char* path)
    {
        if (isLockedElsewhere (fd))
        {
            // Most likely gone already; never leave it behind if that
            // clean-up changed its mind.
            if (pathStillNames (path, fd))
                ::unlink (path);

            return false;
        }

        return pathStillNames (path, fd);
    }

    bool isLeftover (const struct stat& info, std::time_t now)
    {
        return S_ISREG (info.st_mode) && info.st_mtime < now - leftoverAgeSeconds;
    }

    bool looksLikeLeftover (const char* path, std::time_t now)
    {
        struct stat info {};
        return ::lstat (path, &info) == 0 && isLeftover (info, now);
    }

    // An exclusive flock() on NFS is a lock on the server, which needs a
    // descriptor open for writing; elsewhere one open for reading will do.
    int openToLock (const char* path)
    {
        constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
        const int fd = ::open (path, O_WRONLY | flags);
        return fd >= 0 || errno != EACCES ? fd : ::open (path, O_RDONLY | flags);
    }

    // A write holds the lock on its temporary file until the file has been
    // renamed or removed, so a file whose lock is free is a crash's leftover
    // whatever the clocks say. Judged again under the lock: the name may
    // have gone to another file since it was first looked at.
    void removeIfLeftover (const char* path, std::time_t now)
    {
        const ScopedFileDescriptor file { openToLock (path) };

        if (file.fd < 0 || ::flock (file.fd, LOCK_EX | LOCK_NB) != 0)
            return;

        struct stat info {};

        if (::fstat (file.fd, &info) == 0 && isLeftover (info, now) && pathStillNames (path, file.fd))
            ::unlink (path);
    }
}

AtomicFileWriter::Outcome AtomicFileWriter::write (const juce::File& target, const void* data, size_t numBytes, Replace replace)
{
    if (target == juce::File())
        return Outcome::failed;

    juce::Random random;

    for (int attempt = 0; attempt < maxNameAttempts; ++attempt)
    {
        const auto temporary = temporaryFileFor (target, random);
        const auto path = temporary.getFullPathName();

        // A new file only, never one met through a link.
        const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);

        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;

            return Outcome::failed;
        }

        // The lock goes with a second descriptor of the same open file, so
        // that it outlives the close() that checks the write and lasts until
        // the file has been renamed or removed.
        const ScopedFileDescriptor lock { ::fcntl (fd, F_DUPFD_CLOEXEC, 0) };

        if (lock.fd < 0)
        {
            ::close (fd);
            ::unlink (path.toRawUTF8());
            return Outcome::failed;
        }

        if (! lockWhileStillNamed (lock.fd, path.toRawUTF8()))
        {
            ::close (fd);
            continue;
        }

        auto outcome = writeCompletely (fd, data, numBytes) ? moveIntoPlace (temporary, target, replace)
                                                            : Outcome::failed;

        if (outcome != Outcome::written)
            ::unlink (path.toRawUTF8());

        return outcome;
    }

    return Outcome::failed;
}

bool AtomicFileWriter::write (const juce::File& target, const juce::MemoryBlock& bytes)
{
    return write (target, bytes.getData(), bytes.getSize()) == Outcome::written;
}

bool AtomicFileWriter::write (const juce::File& target, const juce::XmlElement& xml)
{
    juce::MemoryOutputStream bytes;
    xml.writeTo (bytes);
    return write (target, bytes.getMemoryBlock());
}

bool AtomicFileWriter::isTemporaryFileFor (const juce::String& fileName, const juce::String& targetWildcard)
{
    // "." + target name + "." + digits + ".tmp"
    const int suffixLength = 1 + randomDigits + temporaryEnding.length();

    if (! fileName.startsWithChar ('.') || ! fileName.endsWith (temporaryEnding) || fileName.length() <= 1 + suffixLength)
        return false;

    const auto suffixStart = fileName.length() - suffixLength;

    if (fileName[suffixStart] != '.')
        return false;

    for (int i = suffixStart + 1; i <= suffixStart + randomDigits; ++i)
        if (! isLowerHexDigit (fileName[i]))
            return false;

    return fileName.substring (1, suffixStart).matchesWildcard (targetWildcard, false);
}

void AtomicFileWriter::removeLeftovers (const juce::File& folder, const juce::String& targetWildcard)
{
    const auto now = std::time (nullptr);

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, ".*" + temporaryEnding, juce::File::findFiles))
    {
        const auto file = entry.getFile();
        const auto path = file.getFullPathName();

        // Fresh files are not even opened: their writes are left in peace.
        if (isTemporaryFileFor (file.getFileName(), targetWildcard) && looksLikeLeftover (path.toRawUTF8(), now))
            removeIfLeftover (path.toRawUTF8(), now);
    }
}

AtomicFileWriter::ScopedWriteFunction::ScopedWriteFunction (WriteFunction replacement)
    : previous (writeFunction.exchange (replacement))
{
}

AtomicFileWriter::ScopedWriteFunction::~ScopedWriteFunction()
{
    writeFunction.store (previous);
}
