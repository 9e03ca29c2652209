#pragma once

// What the kernel says of this process, read from /proc. [any thread]
namespace ProcessFigures
{
double residentMegabytes();
int openDescriptors();
int threads();
// User and system time of every thread of the process so far.
double cpuSeconds();
} // namespace ProcessFigures
