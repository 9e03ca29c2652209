#include "SoakAutomation.h"

#include <chrono>

SoakAutomation::SoakAutomation (juce::AudioProcessor& processorToAutomate)
    : processor (processorToAutomate)
{
}

SoakAutomation::~SoakAutomation()
{
    stop();
}

void SoakAutomation::start()
{
    stopping = false;
    thread = std::thread ([this] { run(); });
}

void SoakAutomation::stop()
{
    stopping = true;
    if (thread.joinable())
        thread.join();
}

void SoakAutomation::run()
{
    juce::Random random (17);
    const auto& parameters = processor.getParameters();

    while (! stopping)
    {
        // A host's automation: a few steps on one parameter, anywhere in its range, ends included.
        // Hosts send no gestures (those are the editor's news to the host): the page's drags
        // bring them, on the same parameters.
        auto* parameter = parameters[random.nextInt (parameters.size())];

        for (int step = random.nextInt ({ 1, 8 }); step > 0 && ! stopping; --step)
        {
            const auto position = random.nextInt (10) == 0 ? (float) random.nextInt (2) : random.nextFloat();
            parameter->setValueNotifyingHost (position);
            ++changes;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }
}
