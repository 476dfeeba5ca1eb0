#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

// Every test process gets a HOME of its own, so settings, presets and
// documents land in a temporary folder and never in the user's real files.
// The folder is made atomically (mkdtemp): test processes start in parallel,
// and two of them must never pick the same one.
static juce::File makePrivateHome()
{
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile ("kh-test-home-XXXXXX").getFullPathName().toStdString();
    if (::mkdtemp (pattern.data()) == nullptr)
    {
        std::perror ("cannot make a private HOME for the tests");
        std::exit (1);
    }

    const juce::File home { juce::String (pattern) };
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::unsetenv ("XDG_CONFIG_HOME");
    ::unsetenv ("XDG_DOCUMENTS_DIR");
    return home;
}

// Every test starts with that HOME empty, so what an earlier test of the
// same process saved there (presets, settings, screenshots) never reaches it,
// whatever the order. The folder itself stays: the plug-in keeps the paths it
// has worked out below HOME for the life of the process, as in a host.
class EmptyHomeForEachTest : public ::testing::EmptyTestEventListener
{
public:
    explicit EmptyHomeForEachTest (juce::File privateHome) : home (std::move (privateHome)) {}

    void OnTestStart (const ::testing::TestInfo&) override
    {
        for (const auto& file : home.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        {
            if (! file.deleteRecursively (false))
            {
                std::fprintf (stderr, "cannot empty the private HOME: %s stays\n", file.getFullPathName().toRawUTF8());
                std::exit (1);
            }
        }
    }

private:
    const juce::File home;
};

int main (int argc, char** argv)
{
    const auto home = makePrivateHome();
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append (new EmptyHomeForEachTest (home));

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    home.deleteRecursively();
    return result;
}
