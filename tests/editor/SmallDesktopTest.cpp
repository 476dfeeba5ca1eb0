#include "InfobarFixture.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

// A real full disk: the Desktop is a small tmpfs that SmallDesktopCheck.sh
// mounts in a private mount namespace and names in KH_SMALL_DESKTOP. These
// tests run only there.

namespace
{
    juce::int64 freeBytes (const juce::File& folder, juce::int64& blockSize)
    {
        struct statvfs info {};
        if (::statvfs (folder.getFullPathName().toRawUTF8(), &info) != 0)
            return -1;
        blockSize = (juce::int64) info.f_frsize;
        return (juce::int64) info.f_bavail * (juce::int64) info.f_frsize;
    }

    bool writeZeros (const juce::File& file, juce::int64 size)
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        const juce::HeapBlock<char> zeros (65536, true);
        bool ok = true;
        for (juce::int64 left = size; ok && left > 0;)
        {
            const auto written = ::write (fd, zeros.get(), (size_t) juce::jmin<juce::int64> (left, 65536));
            ok = written > 0;
            left -= written;
        }
        return ::close (fd) == 0 && ok;
    }

    juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (file.getFileName());
        return names;
    }
}

class SmallDesktop : public InfobarFixture
{
protected:
    void SetUp() override
    {
        const auto* path = std::getenv ("KH_SMALL_DESKTOP");
        if (path == nullptr)
            GTEST_SKIP() << "runs only inside SmallDesktopCheck.sh, on a tmpfs of its own";

        desktop = juce::File (juce::String (path));
        ASSERT_TRUE (juce::File ("~/.config").createDirectory().wasOk());
        ASSERT_TRUE (juce::File ("~/.config/user-dirs.dirs")
                         .replaceWithText ("XDG_DESKTOP_DIR=\"" + desktop.getFullPathName() + "\"\n"));
        InfobarFixture::SetUp();
        ASSERT_EQ (juce::File::getSpecialLocation (juce::File::userDesktopDirectory), desktop);
    }

    juce::File desktop;
};

// Room for all but the last bytes of the picture: the write runs out of
// space at its very end, where a buffered stream loses the short write.
TEST_F (SmallDesktop, APictureThatDoesNotFitIsNeitherLeftNorCalledTaken)
{
    // The size of this editor's picture, from a screenshot that fits.
    infobar->saveScreenshot();
    ASSERT_EQ (editor->infoText, "Screenshot Taken!");
    const auto taken = namesIn (desktop);
    ASSERT_EQ (taken.size(), 1);
    const auto pictureBytes = desktop.getChildFile (taken[0]).getSize();
    ASSERT_TRUE (desktop.getChildFile (taken[0]).deleteFile());

    juce::int64 block = 0;
    const auto room = freeBytes (desktop, block);
    ASSERT_GT (room, pictureBytes);
    const auto wanted = ((pictureBytes - 1) / block) * block;
    ASSERT_TRUE (writeZeros (desktop.getChildFile ("filler"), room - wanted));
    ASSERT_EQ (freeBytes (desktop, block), wanted);

    infobar->saveScreenshot();

    EXPECT_EQ (editor->infoText, "Screenshot failed: it could not be written to the Desktop.");
    EXPECT_EQ (namesIn (desktop).joinIntoString ("|"), "filler");
    poll();
    EXPECT_EQ (infobar->getDisplayedText(), editor->infoText);

    // With room again, the next one is whole.
    ASSERT_TRUE (desktop.getChildFile ("filler").deleteFile());
    infobar->saveScreenshot();
    EXPECT_EQ (editor->infoText, "Screenshot Taken!");
    ASSERT_EQ (namesIn (desktop).size(), 1);
    juce::FileInputStream png (desktop.getChildFile (namesIn (desktop)[0]));
    EXPECT_EQ (juce::PNGImageFormat().decodeImage (png).getWidth(), 2968);
}
