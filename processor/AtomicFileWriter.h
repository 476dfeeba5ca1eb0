#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

// Writes a whole file or nothing. The bytes go to a hidden temporary file
// beside the target, every one of them is checked and synced to disk, and
// only then does the file take the target's name; on any failure the
// temporary file is removed. A crash midway can leave a temporary file
// (".<target name>.<8 hex digits>.tmp") but never a cut target.
//
// From just after it is made until it has been renamed or removed, the
// temporary file carries an exclusive flock() held by the write, which
// the system lets go of when the writing process ends, however it ends.
class AtomicFileWriter
{
public:
    enum class Outcome
    {
        written,
        targetExists,  // only with `keepExisting`: nothing was written
        failed
    };

    enum class Replace
    {
        existing,
        keepExisting
    };

    static Outcome write (const juce::File& target, const void* data, size_t numBytes, Replace replace = Replace::existing);
    static bool write (const juce::File& target, const juce::MemoryBlock& bytes);

    // The bytes juce::XmlElement::writeTo (File) would write, written whole.
    static bool write (const juce::File& target, const juce::XmlElement& xml);

    // True for the name of a temporary file that a write to a file whose
    // name matches targetWildcard makes (JUCE's case-sensitive wildcards).
    static bool isTemporaryFileFor (const juce::String& fileName, const juce::String& targetWildcard);

    // Removes, in folder, the temporary files of writes to targets matching
    // targetWildcard that a crash left behind: regular files, last modified
    // over a minute ago by this process's clock, whose lock is free.
    // A file a write is still working on stays, whatever the clocks of this
    // process, of other processes and of the disk say; between computers
    // this holds where the file system shares its locks (NFS does, unless
    // mounted with nolock or local_lock). Where no lock can be taken at all,
    // nothing is removed. Nothing else is touched.
    static void removeLeftovers (const juce::File& folder, const juce::String& targetWildcard);

    // The system call that writes the bytes, replaceable while a test injects
    // short or failing writes; the previous one comes back when it goes.
    using WriteFunction = ssize_t (*) (int fd, const void* data, size_t numBytes);

    class ScopedWriteFunction
    {
    public:
        explicit ScopedWriteFunction (WriteFunction replacement);
        ~ScopedWriteFunction();

    private:
        WriteFunction previous;
        JUCE_DECLARE_NON_COPYABLE (ScopedWriteFunction)
    };

private:
    AtomicFileWriter() = delete;
};
