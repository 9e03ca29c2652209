#pragma once

// What the kernel says of this process, read from /proc. [any thread]
namespace ProcessFigures
{
double residentMegabytes();
// What the program's live allocations hold, as the allocator counts them. Under AddressSanitizer
// the resident figure also holds the freed memory in its quarantine and caches, and grows with
// churn alone; this one still shows a leak.
double heapMegabytes();
int openDescriptors();
int threads();
// User and system time of every thread of the process so far.
double cpuSeconds();
} // namespace ProcessFigures
