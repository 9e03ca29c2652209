#include "BrowserIntegration/SystemBrowser.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarnwick::BrowserIntegration
{
namespace
{
    // The browser outlives us and would keep every inheritable descriptor of the host (its files,
    // sockets, pipes to other helpers) open. Async-signal-safe: runs between fork and exec.
    void closeAllButStandardStreamsAnd (int keep)
    {
        if (keep > 3)
            close_range (3, (unsigned int) keep - 1, 0);

        close_range ((unsigned int) std::max (3, keep + 1), ~0u, 0);
    }

    juce::File findOnPath (const juce::String& programName)
    {
        const auto* path = std::getenv ("PATH");
        auto folders = juce::StringArray::fromTokens (path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin", ":", "");

        for (const auto& folder : folders)
        {
            const auto candidate = juce::File::createFileWithoutCheckingPath (folder).getChildFile (programName);

            if (folder.startsWithChar ('/') && candidate.existsAsFile() && access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
                return candidate;
        }

        return {};
    }
} // namespace

juce::String SystemBrowser::allowedAddress (const juce::String& text)
{
    for (auto c : text)
        if (c < 32 || c == 127)
            return {};

    if (text.containsChar ('@') && ! text.containsChar (':'))
        return "mailto:" + text;

    const auto scheme = text.upToFirstOccurrenceOf (":", false, false).toLowerCase();

    if (! text.containsChar (':') || ! (scheme == "http" || scheme == "https" || scheme == "mailto"))
        return {};

    return text;
}

bool SystemBrowser::launch (const juce::String& address)
{
    const auto openerProgram = findOnPath ("xdg-open");

    if (openerProgram == juce::File())
        return false;

    // Everything the children need is prepared before forking: after fork only async-signal-safe
    // calls are made, since other threads may have held locks at that moment.
    const std::string program = openerProgram.getFullPathName().toStdString();
    const std::string argument = address.toStdString();
    const char* const argv[] = { program.c_str(), argument.c_str(), nullptr };

    int execFailure[2];

    if (pipe2 (execFailure, O_CLOEXEC) != 0)
        return false;

    // Two forks: the middle child exits at once, so the opener is not left as our zombie and we
    // never wait for the browser.
    const auto middle = fork();

    if (middle == 0)
    {
        const auto opener = fork();

        if (opener == 0)
        {
            setsid();
            const auto devNull = open ("/dev/null", O_RDWR);
            dup2 (devNull, 0);
            dup2 (devNull, 1);
            closeAllButStandardStreamsAnd (execFailure[1]);
            execv (argv[0], const_cast<char* const*> (argv));
            const int failure = errno;
            [[maybe_unused]] const auto written = write (execFailure[1], &failure, sizeof (failure));
            _exit (127);
        }

        _exit (opener > 0 ? 0 : 1);
    }

    close (execFailure[1]);

    if (middle < 0)
    {
        close (execFailure[0]);
        return false;
    }

    int status = 0;
    while (waitpid (middle, &status, 0) < 0 && errno == EINTR)
    {
    }

    // The pipe closes without data when execv succeeded.
    int failure = 0;
    ssize_t got;
    while ((got = read (execFailure[0], &failure, sizeof (failure))) < 0 && errno == EINTR)
    {
    }
    close (execFailure[0]);

    return WIFEXITED (status) && WEXITSTATUS (status) == 0 && got == 0;
}
} // namespace tarnwick::BrowserIntegration
