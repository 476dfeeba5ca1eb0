/*
 * Tests AtomicFileWriter against injected write behaviours, leftover temporary files and clean-ups
 * that race with a write. Each test works in a fresh folder from the WriterFolder fixture.
 * ScopedWriteFunction swaps the writer's low-level write for the length of one call. The replaced
 * flock() below runs a one-shot hook between the writer making its temporary file and locking it.
 * The checks are that the target gets every byte or keeps its old content, and that
 * removeLeftovers takes only old, unlocked temporary files named for the given targets. A write
 * whose temporary file a clean-up took or holds must start again and still succeed.
 */
#include <gtest/gtest.h>

#include "processor/AtomicFileWriter.h"
#include "support/InjectedWrites.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
    // A one-shot hook. A test sets it just before a write, and the first flock() call after that
    // takes it and runs it.
    std::atomic<void (*)()> beforeNextFlock { nullptr };
}

// Every flock() of this test program comes here first, so that a test can
// act in the moment between a write making its temporary file and locking
// it. Otherwise it is the system's own flock().
extern "C" int flock (int fd, int operation) noexcept
{
    // exchange clears the hook before it runs, so flock() calls made inside the hook (by
    // removeLeftovers or lockLikeAStoppedCleanUp) go straight to the system instead of running the
    // hook again.
    if (auto* act = beforeNextFlock.exchange (nullptr))
        act();

    // The call goes through syscall because the name flock now means this very function, and
    // calling it would recurse.
    return static_cast<int> (::syscall (SYS_flock, fd, operation));
}

namespace
{
    // A folder of its own under the test's private HOME.
    class WriterFolder : public ::testing::Test
    {
    protected:
        // The random suffix in [0, 2^30) keeps each test's folder apart from any other folder
        // under HOME.
        void SetUp() override
        {
            folder = juce::File ("~").getChildFile ("writer-" + juce::String (juce::Random().nextInt (1 << 30)));
            ASSERT_TRUE (folder.createDirectory().wasOk());
        }

        // Removes whatever a test left, including a target, a folder or a temporary file that a
        // failed check never cleaned up.
        void TearDown() override { folder.deleteRecursively(); }

        // Lists files and folders, not recursively, so a stray temporary file next to the target
        // changes the joined names the tests compare.
        juce::StringArray namesInFolder() const
        {
            juce::StringArray names;
            for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
                names.add (file.getFileName());
            // The sort makes the joined string independent of the order the directory listing
            // returns.
            names.sort (false);
            return names;
        }

        juce::File folder;
    };

    // The bytes vary, so a short, shifted or repeated write shows up in the comparison. The i /
    // 251 term breaks the period of i * 7: at i = 251 the byte is (1757 + 1) & 0xff = 222, not
    // 221.
    juce::MemoryBlock patternBytes (size_t size)
    {
        juce::MemoryBlock block (size);
        for (size_t i = 0; i < size; ++i)
            block[i] = static_cast<char> ((i * 7 + i / 251) & 0xff);
        return block;
    }

    // Injected writes, one behaviour each, as a full or troubled disk gives them.
    int calls = 0;

    // Gives at most 1000 bytes per call, so the writer must keep looping. A 100000-byte save then
    // takes 100 calls.
    ssize_t atMostAThousandBytes (int fd, const void* data, size_t n)
    {
        return ::write (fd, data, std::min<size_t> (n, 1000));
    }

    // Odd-numbered calls fail with EINTR, which the writer must retry. Even-numbered calls write
    // up to 3000 bytes. calls is reset before each case, so every case starts with a failed call.
    ssize_t interruptedEveryOtherCall (int fd, const void* data, size_t n)
    {
        if (++calls % 2 == 1)
        {
            errno = EINTR;
            return -1;
        }
        return ::write (fd, data, std::min<size_t> (n, 3000));
    }

    // Makes no progress without an error. The test expects the write to end and report failure
    // rather than loop forever.
    ssize_t takesNothing (int, const void*, size_t) { return 0; }

    // Fails with EIO on the very first call, before any byte reaches the temporary file.
    ssize_t failsAtOnce (int, const void*, size_t)
    {
        errno = EIO;
        return -1;
    }

    // Backdates both access and modification time by the given seconds. AT_SYMLINK_NOFOLLOW ages a
    // symbolic link itself and leaves its target's times alone.
    void setAge (const juce::File& file, int seconds)
    {
        const timespec times[2] = { { std::time (nullptr) - seconds, 0 }, { std::time (nullptr) - seconds, 0 } };
        ASSERT_EQ (::utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, AT_SYMLINK_NOFOLLOW), 0);
    }

    // A write that stops after its first bytes until the test lets it go on.
    class PausedWrite
    {
    public:
        // The static write has no pointer to its object, so it reaches the one live PausedWrite
        // through current.
        PausedWrite() { current = this; }
        // Releases a write that is still paused before clearing current, so a writer thread
        // blocked in write can return.
        ~PausedWrite() { letGoOn(); current = nullptr; }

        // Each call writes up to 1000 bytes. Only the first call then pauses: by that point the
        // temporary file exists and holds partial content, so a clean-up can be run against it.
        // Later calls pass straight through.
        static ssize_t write (int fd, const void* data, size_t n)
        {
            const auto written = ::write (fd, data, std::min<size_t> (n, 1000));

            if (! current->paused.exchange (true))
            {
                current->midway.set_value();
                current->goOn.wait();
            }

            return written;
        }

        // The wait is bounded, so a writer that never reaches its first write fails the test
        // instead of hanging it.
        bool waitUntilMidway() { return midwayReached.wait_for (std::chrono::seconds (60)) == std::future_status::ready; }

        // released lets both the test and the destructor call this, because a second set_value on
        // a std::promise throws std::future_error.
        void letGoOn()
        {
            if (! released.exchange (true))
                mayGoOn.set_value();
        }

    private:
        // Only one PausedWrite may exist at a time, since every write goes through this single
        // pointer.
        static inline PausedWrite* current = nullptr;

        std::promise<void> midway;
        std::future<void> midwayReached { midway.get_future() };
        std::promise<void> mayGoOn;
        std::shared_future<void> goOn { mayGoOn.get_future().share() };
        std::atomic<bool> paused { false };
        std::atomic<bool> released { false };
    };

    // A clean-up by a process whose clock is two minutes ahead, acting on the
    // temporary files in windowFolder; what it removed goes to takenInWindow.
    juce::File windowFolder;
    juce::StringArray takenInWindow;

    // Runs inside the writer's flock(), after the temporary file exists but before it is locked.
    // Each temporary file is aged two minutes, so removeLeftovers sees it as old and unlocked and
    // removes it. The names of the files that disappeared are recorded.
    void cleanUpWithTheClockAhead()
    {
        for (const auto& file : windowFolder.findChildFiles (juce::File::findFiles, false, ".*.tmp"))
        {
            setAge (file, 120);
            AtomicFileWriter::removeLeftovers (windowFolder, "*.xml");

            if (! file.exists())
                takenInWindow.add (file.getFileName());
        }
    }

    // A clean-up that has locked the temporary file in windowFolder and is
    // then stopped (or waits on a daemon) before it removes it.
    std::atomic<int> heldByCleanUp { -1 };

    // Takes the writer's new temporary file and locks it from a separate open, keeping the
    // descriptor in heldByCleanUp so the lock lasts until the test closes it. If there is not
    // exactly one temporary file it does nothing, and the test's wasHeld check then fails.
    void lockLikeAStoppedCleanUp()
    {
        const auto files = windowFolder.findChildFiles (juce::File::findFiles, false, ".*.tmp");

        if (files.size() != 1)
            return;

        const int fd = ::open (files[0].getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);

        // LOCK_NB keeps the hook from blocking the writer's own thread. If the lock is refused,
        // the descriptor is closed and nothing is held.
        if (fd >= 0 && ::flock (fd, LOCK_EX | LOCK_NB) == 0)
            heldByCleanUp = fd;
        else if (fd >= 0)
            ::close (fd);
    }
}

// Each case either replaces the 100000 bytes completely or leaves "the old content". In both
// outcomes the folder ends up holding only state.xml.
TEST_F (WriterFolder, EveryByteLandsOrTheOldFileStaysAndNoTemporaryFileIsLeft)
{
    // completes is both the expected return value and which content the target must hold
    // afterwards.
    struct Case { const char* name; AtomicFileWriter::WriteFunction write; bool completes; };
    const Case cases[] = {
        { "the system's write",              &::write,                  true },
        { "short writes",                    &atMostAThousandBytes,     true },
        { "interrupted writes",              &interruptedEveryOtherCall, true },
        { "a disk that fills midway",        &InjectedWrites::toAlmostFullDisk, false },
        { "a write that takes nothing",      &takesNothing,             false },
        { "a write that fails at once",      &failsAtOnce,              false },
    };

    const auto target = folder.getChildFile ("state.xml");
    const auto bytes = patternBytes (100000);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (target.replaceWithText ("the old content"));
        // The counter and the injected disk room are set again before every case, so no case
        // inherits state from the one before.
        calls = 0;
        InjectedWrites::leaveRoomFor (40000);

        bool written;
        {
            // The injected write applies only inside this scope, so the checks below and the next
            // case's setup use the system's own I/O.
            const AtomicFileWriter::ScopedWriteFunction injected (c.write);
            written = AtomicFileWriter::write (target, bytes);
        }

        EXPECT_EQ (written, c.completes);
        juce::MemoryBlock onDisk;
        ASSERT_TRUE (target.loadFileAsData (onDisk));
        if (c.completes)
            EXPECT_TRUE (onDisk == bytes);
        else
            EXPECT_EQ (onDisk.toString(), "the old content");

        EXPECT_EQ (namesInFolder().joinIntoString ("|"), "state.xml");
    }
}

// With keepExisting the writer creates an absent target and reports written. When another file is
// already there, it reports targetExists and leaves that file and its content untouched.
TEST_F (WriterFolder, KeepingAnExistingFileLeavesItAsItWasAndSaysSo)
{
    const auto target = folder.getChildFile ("picture.png");
    const auto bytes = patternBytes (5000);

    EXPECT_EQ (AtomicFileWriter::write (target, bytes.getData(), bytes.getSize(), AtomicFileWriter::Replace::keepExisting),
               AtomicFileWriter::Outcome::written);
    juce::MemoryBlock onDisk;
    ASSERT_TRUE (target.loadFileAsData (onDisk));
    EXPECT_TRUE (onDisk == bytes);

    ASSERT_TRUE (target.replaceWithText ("someone else's"));
    EXPECT_EQ (AtomicFileWriter::write (target, bytes.getData(), bytes.getSize(), AtomicFileWriter::Replace::keepExisting),
               AtomicFileWriter::Outcome::targetExists);
    EXPECT_EQ (target.loadFileAsString(), "someone else's");
    EXPECT_EQ (namesInFolder().joinIntoString ("|"), "picture.png");
}

// A folder at the target's name and a missing parent folder both fail. The folder's contents
// survive, the missing folder is not created, and no temporary file is left.
TEST_F (WriterFolder, AFolderInTheWayOrAMissingFolderIsAFailureThatLeavesNothing)
{
    const auto blocked = folder.getChildFile ("taken.xml");
    ASSERT_TRUE (blocked.createDirectory().wasOk());
    ASSERT_TRUE (blocked.getChildFile ("inside.txt").replaceWithText ("content"));
    EXPECT_FALSE (AtomicFileWriter::write (blocked, patternBytes (10)));
    EXPECT_TRUE (blocked.getChildFile ("inside.txt").existsAsFile());

    EXPECT_FALSE (AtomicFileWriter::write (folder.getChildFile ("missing").getChildFile ("x.xml"), patternBytes (10)));
    EXPECT_EQ (namesInFolder().joinIntoString ("|"), "taken.xml");
}

TEST_F (WriterFolder, OnlyOldTemporaryFilesOfTheGivenTargetsAreRemoved)
{
    struct Case { const char* name; bool isDirectory; int ageSeconds; bool removed; };
    const Case cases[] = {
        { ".A.khpreset.0123abcd.tmp",      false, 120,  true },
        { ".with spaces.khpreset.ffffffff.tmp", false, 3600, true },
        { ".B.khpreset.0123abcd.tmp",      false, 5,    false },  // a write may still be running
        { ".C.khpreset.0123ABCD.tmp",      false, 120,  false },  // not our digits
        { ".D.khpreset.0123abc.tmp",       false, 120,  false },
        { "E.khpreset.0123abcd.tmp",       false, 120,  false },  // no leading dot
        { ".F.txt.0123abcd.tmp",           false, 120,  false },  // another target
        { ".khpreset.0123abcd.tmp",        false, 120,  false },
        { ".G.khpreset.0123abcd.tmp.tmp",  false, 120,  false },
        { ".H.khpreset.0123abcd.tmp",      true,  120,  false },  // a folder
        { "I_temp1a2b3c4d.khpreset",       false, 120,  false },
        { "J.khpreset",                    false, 120,  false },
        { ".hidden",                       false, 120,  false },
    };

    for (const auto& c : cases)
    {
        const auto file = folder.getChildFile (c.name);
        // Each entry is made as a file or a folder and then backdated, so that only its name
        // decides whether it is removed.
        ASSERT_TRUE (c.isDirectory ? file.createDirectory().wasOk() : file.replaceWithText ("x"));
        setAge (file, c.ageSeconds);
    }

    // A link of our naming is not ours either; what it points at stays too.
    const auto pointedAt = folder.getChildFile ("pointed at");
    ASSERT_TRUE (pointedAt.replaceWithText ("kept"));
    const auto link = folder.getChildFile (".K.khpreset.0123abcd.tmp");
    ASSERT_EQ (::symlink (pointedAt.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    // Both the link and its target are backdated, so the link survives because of what it is, not
    // because it is young.
    setAge (link, 120);
    setAge (pointedAt, 120);

    AtomicFileWriter::removeLeftovers (folder, "*.khpreset");

    // exists must be the opposite of removed for every name.
    for (const auto& c : cases)
        EXPECT_NE (folder.getChildFile (c.name).exists(), c.removed) << c.name;

    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (pointedAt.loadFileAsString(), "kept");
}

// Age alone is not enough: among three equally old temporary files, the one whose lock is held
// stays.
TEST_F (WriterFolder, AnOldTemporaryFileIsRemovedOnlyWhenNoWriteHoldsItsLock)
{
    enum class Held { notOpen, openWithoutLock, locked };
    struct Case { const char* name; Held held; bool removed; };
    const Case cases[] = {
        { ".killed.xml.0123abcd.tmp",  Held::notOpen,         true },   // a killed save's
        { ".read.xml.0123abcd.tmp",    Held::openWithoutLock, true },   // some program reading it
        { ".writing.xml.0123abcd.tmp", Held::locked,          false },  // a write still under way elsewhere
    };

    // Closes the descriptors, and so drops the lock, even when an ASSERT below returns early.
    struct OpenFiles
    {
        ~OpenFiles() { for (const auto fd : descriptors) ::close (fd); }
        std::vector<int> descriptors;
    } openFiles;

    for (const auto& c : cases)
    {
        const auto file = folder.getChildFile (c.name);
        ASSERT_TRUE (file.replaceWithText ("a cut save"));
        setAge (file, 120);

        if (c.held == Held::notOpen)
            continue;

        // A descriptor of its own stands for another process: flock()
        // locks of separate opens of a file exclude each other.
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE (fd, 0);
        openFiles.descriptors.push_back (fd);
        if (c.held == Held::locked)
            ASSERT_EQ (::flock (fd, LOCK_EX), 0);
    }

    // The pattern *.xml covers all three names, so only the lock decides which files are removed.
    AtomicFileWriter::removeLeftovers (folder, "*.xml");

    for (const auto& c : cases)
        EXPECT_NE (folder.getChildFile (c.name).exists(), c.removed) << c.name;
}

// While the writer holds its temporary file's lock, backdating that file does not let
// removeLeftovers take it, and the paused write then finishes normally.
TEST_F (WriterFolder, AWriteUnderWayKeepsItsTemporaryFileWhateverItsAgeAndSucceeds)
{
    const auto target = folder.getChildFile ("state.xml");
    const auto bytes = patternBytes (100000);

    PausedWrite paused;
    const AtomicFileWriter::ScopedWriteFunction injected (&PausedWrite::write);
    std::atomic<bool> written { false };
    // The write runs on its own thread, because PausedWrite blocks the thread that calls it until
    // letGoOn.
    std::thread writer ([&] { written = AtomicFileWriter::write (target, bytes); });

    // If an ASSERT returns early, this releases the paused write and joins the thread. A
    // std::thread destroyed while joinable would call std::terminate.
    struct LetItFinish
    {
        ~LetItFinish() { write.letGoOn(); if (thread.joinable()) thread.join(); }
        PausedWrite& write;
        std::thread& thread;
    } finish { paused, writer };

    ASSERT_TRUE (paused.waitUntilMidway()) << "the write never started";

    // Matches only the temporary file belonging to state.xml.
    const auto temporaries = folder.findChildFiles (juce::File::findFiles, false, ".state.xml.*.tmp");
    ASSERT_EQ (temporaries.size(), 1);

    // Two minutes old by this process's clock, as a disk whose clock lags
    // behind makes it look.
    setAge (temporaries[0], 120);
    // The target's exact name serves as the pattern here.
    AtomicFileWriter::removeLeftovers (folder, "state.xml");
    EXPECT_TRUE (temporaries[0].existsAsFile());

    // The writer is released and joined before written is read, so the result is final.
    paused.letGoOn();
    writer.join();

    EXPECT_TRUE (written);
    juce::MemoryBlock onDisk;
    ASSERT_TRUE (target.loadFileAsData (onDisk));
    EXPECT_TRUE (onDisk == bytes);
    EXPECT_EQ (namesInFolder().joinIntoString ("|"), "state.xml");
}

// The hook removes the temporary file before the writer can lock it. The write must notice this,
// start again under a new name, and still deliver all its bytes, leaving no stray file behind.
TEST_F (WriterFolder, AWriteWhoseNewFileACleanUpTookBeforeItsLockStartsAgainUnderAnotherName)
{
    const auto target = folder.getChildFile ("state.xml");
    const auto bytes = patternBytes (5000);

    windowFolder = folder;
    takenInWindow.clear();
    // The hook is cleared after the write so that later flock() calls go straight to the system.
    beforeNextFlock = &cleanUpWithTheClockAhead;
    const auto written = AtomicFileWriter::write (target, bytes);
    beforeNextFlock = nullptr;

    // Exactly one removed name shows that the hook ran once, within the window, on the write's
    // file.
    ASSERT_EQ (takenInWindow.size(), 1) << "the clean-up never ran between the file's creation and its lock";
    EXPECT_TRUE (written);
    juce::MemoryBlock onDisk;
    ASSERT_TRUE (target.loadFileAsData (onDisk));
    EXPECT_TRUE (onDisk == bytes);
    EXPECT_EQ (namesInFolder().joinIntoString ("|"), "state.xml");
}

// When a clean-up already holds the lock on the new temporary file, the write must not wait for
// it. It starts again under another name and finishes within the 30-second bound.
TEST_F (WriterFolder, AWriteWhoseNewFileACleanUpHoldsStartsAgainWithoutWaitingForIt)
{
    const auto target = folder.getChildFile ("state.xml");
    const auto bytes = patternBytes (5000);

    windowFolder = folder;
    heldByCleanUp = -1;
    beforeNextFlock = &lockLikeAStoppedCleanUp;
    // std::async leaves the test thread free to time the write and release the held lock if the
    // write is stuck.
    auto writing = std::async (std::launch::async, [&] { return AtomicFileWriter::write (target, bytes); });

    const bool returned = writing.wait_for (std::chrono::seconds (30)) == std::future_status::ready;
    const bool wasHeld = heldByCleanUp >= 0;

    // Only now does the stopped clean-up let go, so that a write still
    // waiting for it can end.
    if (wasHeld)
        ::close (heldByCleanUp);

    // get() comes only after the lock is released, so a write still waiting on that lock can
    // return, and neither get() nor the future's destructor blocks forever.
    beforeNextFlock = nullptr;
    const auto written = writing.get();

    ASSERT_TRUE (wasHeld) << "the clean-up never locked the write's new file";
    EXPECT_TRUE (returned) << "the write waited for the clean-up's lock";
    EXPECT_TRUE (written);
    juce::MemoryBlock onDisk;
    ASSERT_TRUE (target.loadFileAsData (onDisk));
    EXPECT_TRUE (onDisk == bytes);
    EXPECT_EQ (namesInFolder().joinIntoString ("|"), "state.xml") << "the abandoned temporary file was left behind";
}
