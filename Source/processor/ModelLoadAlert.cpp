#include "processor/ModelLoadAlert.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ModelLoadAlert
{
const juce::String title { "Error: Model Loading Failed" };

namespace
{
juce::CriticalSection presenterLock;
Presenter presenter;

void showAlertWindow (const juce::String& alertTitle, const juce::String& message)
{
    // A host without a display (a headless render) has no screen to lay a window out on: the
    // framework would read a missing display. The log file keeps the error.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return;

    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, alertTitle, message, "ok");
}
} // namespace

void show (const juce::String& message)
{
    juce::MessageManager::callAsync ([message]
    {
        Presenter current;
        {
            const juce::ScopedLock lock (presenterLock);
            current = presenter;
        }

        if (current)
            current (title, message);
        else
            showAlertWindow (title, message);
    });
}

Presenter setPresenter (Presenter newPresenter)
{
    const juce::ScopedLock lock (presenterLock);
    std::swap (presenter, newPresenter);
    return newPresenter;
}
} // namespace ModelLoadAlert
