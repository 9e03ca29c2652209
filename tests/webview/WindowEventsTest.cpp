// The program's windows hear what the X server sends them, even when something else on the
// message thread read it off the connection first: any round trip does (a pointer query, a
// window query, a paint's completion check), and Xlib then keeps the event in its own queue,
// where the connection's descriptor no longer announces it.

#include "MessagePump.h"
#include "NativeWindows.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace
{
struct CloseableWindow final : public juce::DocumentWindow
{
    CloseableWindow() : DocumentWindow ("close me", juce::Colours::black, allButtons)
    {
        setSize (200, 200);
        setVisible (true);
    }

    void closeButtonPressed() override { closeRequested = true; }

    bool closeRequested = false;
};
} // namespace

TEST (WindowEvents, ACloseRequestReadOffTheConnectionEarlyIsStillHandled)
{
    CloseableWindow window;
    // Shown, painted and quiet: nothing else arrives to wake the message loop afterwards.
    TestSupport::pumpMessages (1000);
    ASSERT_NE (window.getPeer(), nullptr);

    NativeWindows::askToClose ((unsigned long) (juce::pointer_sized_uint) window.getWindowHandle());
    // A round trip on the program's own connection reads the request into Xlib's queue.
    juce::Desktop::getMousePosition();

    EXPECT_TRUE (TestSupport::pumpMessagesUntil ([&] { return window.closeRequested; }, 5000));
}
