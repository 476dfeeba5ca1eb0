#include "editor/ExternalLauncher.h"

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <csignal>
 #include <fcntl.h>
 #include <string>
 #include <sys/resource.h>
 #include <sys/wait.h>
 #include <unistd.h>
 #include <vector>

extern char** environ;
#endif

namespace
{
    juce::CriticalSection launcherLock;
    juce::String launcherProgram { "xdg-open" };

   #if JUCE_LINUX || JUCE_BSD
    // execve does not search PATH, and a lookup after the fork could not
    // allocate: the program's full path is found first.
    juce::String findProgram (const juce::String& program)
    {
        auto isRunnable = [] (const juce::File& file)
        {
            return file.existsAsFile() && ::access (file.getFullPathName().toRawUTF8(), X_OK) == 0;
        };

        if (program.containsChar ('/'))
            return isRunnable (juce::File (program)) ? program : juce::String();

        for (auto folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
            if (folder.isNotEmpty() && juce::File::isAbsolutePath (folder))
                if (const auto candidate = juce::File (folder).getChildFile (program); isRunnable (candidate))
                    return candidate.getFullPathName();

        return {};
    }

    // Everything the child needs, made before the fork: between fork and exec
    // a multi-threaded host's child may only make async-signal-safe calls.
    struct PreparedLaunch
    {
        std::string path;
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        std::vector<char*> argv, envp;
        int closeUpTo = 0;   // used only where close_range is missing
    };

    std::vector<char*> pointersTo (std::vector<std::string>& strings)
    {
        std::vector<char*> pointers;
        for (auto& s : strings)
            pointers.push_back (s.data());
        pointers.push_back (nullptr);
        return pointers;
    }

    PreparedLaunch prepareLaunch (const juce::String& path, const juce::String& singleArgument)
    {
        PreparedLaunch launch;
        launch.path = path.toStdString();
        launch.arguments = { launch.path, singleArgument.toStdString() };

        for (auto entry = environ; entry != nullptr && *entry != nullptr; ++entry)
            launch.environment.emplace_back (*entry);

        launch.argv = pointersTo (launch.arguments);
        launch.envp = pointersTo (launch.environment);

        rlimit limit {};
        launch.closeUpTo = ::getrlimit (RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                               ? (int) juce::jmin ((rlim_t) 1 << 20, limit.rlim_cur) : 1 << 16;
        return launch;
    }

    // --- the child's side: async-signal-safe calls only ---------------------

    [[noreturn]] void failInChild (int reportFd)
    {
        const int error = errno;
        [[maybe_unused]] auto written = ::write (reportFd, &error, sizeof (error));
        ::_exit (127);
    }

    // Standard input, output and error on /dev/null, the report pipe on 3
    // (closed by the exec), and no other descriptor of the host.
    bool keepOnlyStandardDescriptors (int nullFd, int reportFd, int closeUpTo)
    {
        for (int target = 0; target < 3; ++target)
            if (::dup2 (nullFd, target) < 0)
                return false;

        if (reportFd != 3 && ::dup3 (reportFd, 3, O_CLOEXEC) < 0)
            return false;

        if (::close_range (4, ~0U, 0) == 0)
            return true;

        for (int fd = 4; fd < closeUpTo; ++fd)
            ::close (fd);

        return true;
    }

    void restoreDefaultSignals()
    {
        struct sigaction defaultAction {};
        defaultAction.sa_handler = SIG_DFL;

        for (int signal = 1; signal < NSIG; ++signal)
            ::sigaction (signal, &defaultAction, nullptr);   // fails harmlessly for KILL, STOP and libc's own

        sigset_t none;
        ::sigemptyset (&none);
        ::sigprocmask (SIG_SETMASK, &none, nullptr);
    }

    [[noreturn]] void becomeLauncher (const PreparedLaunch& launch, int nullFd, int reportFd)
    {
        // Above the standard three, so that setting those up cannot close them.
        if (const auto movedReport = ::fcntl (reportFd, F_DUPFD_CLOEXEC, 3); movedReport >= 0)
            reportFd = movedReport;
        else
            failInChild (reportFd);

        nullFd = ::fcntl (nullFd, F_DUPFD_CLOEXEC, 3);

        if (nullFd < 0 || ::setsid() < 0 || ! keepOnlyStandardDescriptors (nullFd, reportFd, launch.closeUpTo))
            failInChild (reportFd);

        reportFd = 3;
        restoreDefaultSignals();
        ::execve (launch.path.c_str(), launch.argv.data(), launch.envp.data());
        failInChild (reportFd);
    }

    // The first child only starts the launcher and ends, so the parent can
    // reap it at once and the launcher is adopted by init: no zombie is left.
    [[noreturn]] void startLauncherAndLeave (const PreparedLaunch& launch, int nullFd, int reportFd)
    {
        const auto pid = ::_Fork();

        if (pid == 0)
            becomeLauncher (launch, nullFd, reportFd);

        if (pid < 0)
            failInChild (reportFd);

        ::_exit (0);
    }

    // --- the parent's side ---------------------------------------------------

    void waitForChild (pid_t pid)
    {
        while (::waitpid (pid, nullptr, 0) < 0 && errno == EINTR) {}
    }

    // Empty until the exec succeeds (the pipe closes on exec) or a child
    // reports why it failed.
    bool readLaunchOutcome (int readFd)
    {
        int error = 0;
        ssize_t got;

        do { got = ::read (readFd, &error, sizeof (error)); }
        while (got < 0 && errno == EINTR);

        return got == 0;
    }

    bool startDetached (const PreparedLaunch& launch)
    {
        int report[2];
        if (::pipe2 (report, O_CLOEXEC) != 0)
            return false;

        const int nullFd = ::open ("/dev/null", O_RDWR | O_CLOEXEC);

        // No handler of the host may run in the child before the defaults are back.
        sigset_t all, previous;
        ::sigfillset (&all);
        ::pthread_sigmask (SIG_SETMASK, &all, &previous);

        const auto pid = nullFd >= 0 ? ::_Fork() : -1;

        if (pid == 0)
            startLauncherAndLeave (launch, nullFd, report[1]);

        ::pthread_sigmask (SIG_SETMASK, &previous, nullptr);
        ::close (report[1]);

        if (nullFd >= 0)
            ::close (nullFd);

        bool started = false;

        if (pid > 0)
        {
            waitForChild (pid);
            started = readLaunchOutcome (report[0]);
        }

        ::close (report[0]);
        return started;
    }
   #endif
}

bool ExternalLauncher::openAddress (const juce::String& address)
{
   #if JUCE_MAC || JUCE_WINDOWS
    return juce::URL (address).launchInDefaultBrowser();
   #else
    return launch (address);
   #endif
}

bool ExternalLauncher::openFolder (const juce::File& folder)
{
   #if JUCE_MAC
    // The Finder shows the folder selected in its parent, through NSWorkspace.
    folder.revealToUser();
    return folder.exists();
   #elif JUCE_WINDOWS
    return folder.startAsProcess();
   #else
    return launch (folder.getFullPathName());
   #endif
}

void ExternalLauncher::setLauncherProgramForTesting (const juce::String& programPath)
{
    const juce::ScopedLock lock (launcherLock);
    launcherProgram = programPath;
}

bool ExternalLauncher::launch (const juce::String& singleArgument)
{
    // An argument that starts with a dash would be read as an option.
    if (singleArgument.isEmpty() || singleArgument.startsWithChar ('-'))
        return false;

   #if JUCE_LINUX || JUCE_BSD
    const juce::ScopedLock lock (launcherLock);
    const auto path = findProgram (launcherProgram);
    return path.isNotEmpty() && startDetached (prepareLaunch (path, singleArgument));
   #else
    return false;
   #endif
}
