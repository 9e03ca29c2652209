#pragma once

#include <vector>

// What the X server says about a native window: where its children are. The framework's view of
// its components is not enough to see that an embedded window was left behind.
namespace NativeWindows
{
struct Bounds
{
    int x = 0, y = 0, width = 0, height = 0;
};

// The direct children of the window, relative to it, in stacking order.
std::vector<Bounds> childBounds (unsigned long window);

// Asks the window to close, as a window manager does for the user's click on its close button,
// from a connection of its own; returns once the server has sent the request on.
void askToClose (unsigned long window);
} // namespace NativeWindows
