#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <iostream>

int main (int argc, char** argv)
{
    // Tests create the user's library folders and log file: refuse to run against a real HOME.
    const auto* isolatedHome = std::getenv ("ORMALIN_ISOLATED_HOME");
    const auto* home = std::getenv ("HOME");

    if (isolatedHome == nullptr || home == nullptr || juce::String (isolatedHome) != juce::String (home))
    {
        std::cerr << "tests must run with an isolated HOME: use tests/run-with-isolated-home.sh\n";
        return 2;
    }

    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
