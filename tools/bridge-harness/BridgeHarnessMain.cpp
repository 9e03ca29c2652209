// ormalin-bridge-harness: the native side of the web page, driven through standard input and
// output instead of a web view. See README.md beside this file.
#include "BridgeHarness.h"
#include "state/Identifiers.h"
#include "StdinLineReader.h"

#include <iostream>
#include <pwd.h>
#include <unistd.h>

namespace
{
// Printed on any argument the program does not know; only --help exits with 0.
constexpr const char* usage =
    "usage: HOME=<throwaway folder> ormalin-bridge-harness [--no-settle]\n"
    "Reads page messages from standard input, one JSON text per line, and writes every message\n"
    "for the page to standard output, one JSON text per line. Quits at end of input.\n"
    "  --no-settle  read the next line at once instead of after the previous one's effects\n";

// The harness writes the user's library below HOME: refuse the account's real home folder.
bool homeIsIsolated()
{
    const auto* home = std::getenv ("HOME");

    // An empty HOME is refused just like a missing one.
    if (home == nullptr || *home == 0)
    {
        std::cerr << "ormalin-bridge-harness: HOME is not set; set it to a throwaway folder\n";
        return false;
    }

    // A relative HOME is resolved against the working directory.
    const juce::File homeFolder (juce::File::getCurrentWorkingDirectory().getChildFile (home));

    // Comparing link targets also refuses a HOME that is only a symbolic link to the account's
    // real home folder.
    if (const auto* account = getpwuid (getuid()); account != nullptr && account->pw_dir != nullptr
                                                   && juce::File (juce::File::getCurrentWorkingDirectory().getChildFile (account->pw_dir)).getLinkedTarget() == homeFolder.getLinkedTarget())
    {
        std::cerr << "ormalin-bridge-harness: HOME is the account's real home folder; set it to a throwaway folder\n";
        return false;
    }

    // The library must lie below HOME, or the harness's writes would land outside the throwaway
    // folder.
    if (! appDataFolder.isAChildOf (homeFolder))
    {
        std::cerr << "ormalin-bridge-harness: the library folder " << appDataFolder.getFullPathName()
                  << " is outside HOME (see ~/.config/user-dirs.dirs)\n";
        return false;
    }

    return true;
}
} // namespace

int main (int argc, char** argv)
{
    auto settleEachMessage = true;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (argv[i]);

        if (argument == "--no-settle")
        {
            settleEachMessage = false;
        }
        else
        {
            std::cerr << usage;
            return argument == "--help" ? 0 : 2;
        }
    }

    if (! homeIsIsolated())
        return 2;

    // JUCE is started only after the checks, so a refusal exits before any GUI initialisation.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    {
        // The inner scope destroys the harness and the reader while JUCE is still initialised.
        BridgeHarness harness;
        StdinLineReader reader;
        std::string line;
        int lineNumber = 0;

        for (;;)
        {
            // A timeout of 0 polls without blocking. When nothing is there yet, the loop runs for
            // 5 ms so that posted work and timers keep going between lines.
            const auto status = reader.next (line, 0);

            if (status == StdinLineReader::Status::endOfInput)
                break;

            if (status == StdinLineReader::Status::nothingYet)
            {
                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
                continue;
            }

            // The line number counts every line read, blank ones included, so it matches the
            // line's position in the input.
            harness.handleLine (line, ++lineNumber);

            if (settleEachMessage)
                harness.settle();
        }

        // A final settle writes the effects of the last lines before exit, even with --no-settle.
        harness.settle();
    }

    return 0;
}
