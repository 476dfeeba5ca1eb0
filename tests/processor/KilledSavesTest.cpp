#include <gtest/gtest.h>

#include "processor/AtomicFileWriter.h"
#include "processor/PresetLibrary.h"
#include "processor/SettingsManager.h"
#include "support/ChildTestProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <string>

// A process saving presets and settings in a loop is killed with SIGKILL,
// again and again, at whatever point of a save it has reached. Afterwards
// the preset list shows only the real preset, which is whole, the settings
// are whole, and what the kills left is recognised and removed once old.

namespace
{
    const char* const homeVariable = "KH_KILLED_SAVES_HOME";
    constexpr int progressFd = TestSupport::ChildTestProgram::firstDescriptor;
    const juce::String presetName { "Victim" };

    juce::ValueTree makeState (int round)
    {
        juce::ValueTree preset ("PresetTree");
        preset.setProperty ("presetName", presetName + " " + juce::String (round), nullptr);
        juce::ValueTree internal ("InternalState");
        internal.appendChild (preset, nullptr);
        juce::ValueTree root ("PLUGINSTATE");
        root.setProperty ("version", 1, nullptr);
        root.setProperty ("padding", juce::String::repeatedString ("x", 200000 + round % 3000), nullptr);
        root.appendChild (internal, nullptr);
        return root;
    }

    // Starts this test program as the saver, its progress on a pipe.
    struct Saver
    {
        explicit Saver (const juce::File& home)
        {
            int fds[2];
            if (::pipe2 (fds, O_CLOEXEC) != 0)
                return;

            // The saver's own private HOME goes under ours: a killed
            // process never removes it.
            const auto temporaryFolder = home.getChildFile ("saver-tmp");
            temporaryFolder.createDirectory();

            child.start ("KilledSavesChild.*",
                         { "TMPDIR=" + temporaryFolder.getFullPathName().toStdString(),
                           std::string (homeVariable) + "=" + home.getFullPathName().toStdString() },
                         { fds[1] });

            ::close (fds[1]);
            progress = fds[0];
        }

        ~Saver()
        {
            child.kill();
            if (progress >= 0)
                ::close (progress);
        }

        // True once the saver has finished that many more saves.
        bool waitForSaves (int count)
        {
            for (int seen = 0; seen < count;)
            {
                pollfd readable { progress, POLLIN, 0 };
                char bytes[64];
                if (::poll (&readable, 1, 20000) != 1)
                    return false;
                const auto got = ::read (progress, bytes, (size_t) juce::jmin (64, count - seen));
                if (got <= 0)
                    return false;
                seen += (int) got;
            }
            return true;
        }

        TestSupport::ChildTestProgram child;
        int progress = -1;
    };

    void makeOld (const juce::File& file)
    {
        ASSERT_TRUE (file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::minutes (2)));
    }
}

// The saver itself: runs only as the child of the test below.
TEST (KilledSavesChild, SavesUntilKilled)
{
    if (! TestSupport::takeHomeFrom (homeVariable))
        GTEST_SKIP() << "runs only when started by KilledSaves";

    const PresetLibrary library;
    SettingsManager settings;

    for (int round = 0;; ++round)
    {
        // Each save is followed by a byte, and the order alternates, so a
        // kill right after a byte lands in either kind of save.
        for (int step = 0; step < 2; ++step)
        {
            if ((round + step) % 2 == 0)
                library.savePreset (presetName, makeState (round), PresetLibrary::user);
            else
                settings.setValue ("round", juce::String (round));

            const char byte = 1;
            if (::write (progressFd, &byte, 1) != 1)
                return;
        }
    }
}

TEST (KilledSaves, LeaveOnlyTheRealPresetListedAndTheSettingsWhole)
{
    const auto home = juce::File ("~");
    ASSERT_TRUE (home.getFullPathName().contains ("kh-test-home"));

    const PresetLibrary library;
    const auto userFolder = library.getFolder (PresetLibrary::user);
    const auto settingsFile = SettingsManager::makeOptions().getDefaultFile();
    juce::Random random;

    for (int kill = 0; kill < 20; ++kill)
    {
        SCOPED_TRACE (kill);
        Saver saver (home);
        ASSERT_TRUE (saver.child.isRunning());
        ASSERT_TRUE (saver.waitForSaves (1 + random.nextInt (6))) << "the saver does not save; " << saver.child.printed();
        saver.child.kill();
    }

    EXPECT_EQ (library.getPresetNames (PresetLibrary::user), juce::StringArray (presetName));

    const auto preset = juce::XmlDocument::parse (library.getPresetFile (presetName, PresetLibrary::user));
    ASSERT_NE (preset, nullptr) << "the preset is whole";
    EXPECT_TRUE (preset->getChildByName ("InternalState")->getChildByName ("PresetTree")
                     ->getStringAttribute ("presetName").startsWith (presetName + " "));

    EXPECT_TRUE (SettingsManager().getValue ("round").containsOnly ("0123456789"));
    EXPECT_TRUE (SettingsManager().getValue ("round").isNotEmpty()) << "the settings are whole";

    // Beside the real files, only temporary files of ours; once old, the
    // next listing and the next settings save remove them.
    const auto leftovers = [&] (const juce::File& folder, const juce::File& real, const juce::String& wildcard)
    {
        juce::Array<juce::File> found;
        for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        {
            EXPECT_TRUE (file == real || AtomicFileWriter::isTemporaryFileFor (file.getFileName(), wildcard))
                << file.getFileName();
            if (file != real)
                found.add (file);
        }
        return found;
    };

    const auto presetLeftovers = leftovers (userFolder, library.getPresetFile (presetName, PresetLibrary::user), "*" + library.getExtension());
    const auto settingsLeftovers = leftovers (settingsFile.getParentDirectory(), settingsFile, settingsFile.getFileName());
    std::cout << "left by 20 kills: " << presetLeftovers.size() << " preset and "
              << settingsLeftovers.size() << " settings temporary files\n";

    for (const auto& file : presetLeftovers)
        makeOld (file);
    for (const auto& file : settingsLeftovers)
        makeOld (file);

    library.getPresetNames (PresetLibrary::user);
    SettingsManager().setValue ("round", "done");
    EXPECT_TRUE (leftovers (userFolder, library.getPresetFile (presetName, PresetLibrary::user), "*" + library.getExtension()).isEmpty());
    EXPECT_TRUE (leftovers (settingsFile.getParentDirectory(), settingsFile, settingsFile.getFileName()).isEmpty());
}
