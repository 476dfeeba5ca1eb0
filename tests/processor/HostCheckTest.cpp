/*
 * Tests how isAudacityHostPath judges executable paths and how isAudacityHost caches the running
 * process's answer. The override functions let the test set that answer and then return it to the
 * real process.
 */
#include <gtest/gtest.h>

#include "processor/HostCheck.h"

TEST (HostCheck, RecognisesAudacityFromTheExecutablePath)
{
    struct Case
    {
        const char* path;
        bool isAudacity;
    };

    // Letter case does not matter, and the name may sit in the file name or in a folder such as an
    // app bundle, yet "/opt/Myaudacity.host/host" must be refused.
    const Case cases[] = {
        { "/usr/bin/audacity", true },
        { "/opt/tools/Audacity", true },
        { "/usr/local/bin/audacity-nightly", true },
        { "/opt/x/MyAudacityBuild.bin", true },
        { "/Applications/Audacity.app/Contents/MacOS/Wrapper", true },
        { "/home/user/apps/audacity/bin/host", true },
        { "C:\\Program Files\\Audacity\\host.exe", true },
        { "C:\\Tools\\AUDACITY.EXE", true },
        { "/opt/Myaudacity.host/host", false },
        { "/usr/bin/reaper", false },
        { "/usr/bin/ardour8", false },
        { "", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isAudacityHostPath (c.path), c.isAudacity) << c.path;
}

TEST (HostCheck, TheProcessAnswerIsCachedAndCanBeStoodInFor)
{
    // No override has been set yet, so this answer comes from the test runner's own path.
    EXPECT_FALSE (isAudacityHost()) << "the test runner is not Audacity";

    overrideAudacityHostPath ("/usr/bin/audacity");
    EXPECT_TRUE (isAudacityHost());

    overrideAudacityHostPath ("/usr/bin/reaper");
    EXPECT_FALSE (isAudacityHost());

    clearAudacityHostPathOverride();
    EXPECT_FALSE (isAudacityHost());
}
