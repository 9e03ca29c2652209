/*
 * Reads each figure afresh on every call, from /proc listings and status, the allocator's counters
 * or getrusage. entriesIn and residentMegabytes answer -1 when the folder cannot be opened or the
 * VmRSS line is missing.
 */
#include "ProcessFigures.h"

#include <dirent.h>
#include <fstream>
#include <malloc.h>
#include <string>
#include <sys/resource.h>

#if defined(__SANITIZE_ADDRESS__)
// GCC ships the sanitizer runtimes without their interface headers; the runtime exports this.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace
{
// Counts the entries whose name does not start with a dot, which leaves out . and ..; -1 when the
// folder cannot be opened.
int entriesIn (const char* folder)
{
    auto* directory = opendir (folder);
    if (directory == nullptr)
        return -1;

    int count = 0;
    while (auto* entry = readdir (directory))
        if (entry->d_name[0] != '.')
            ++count;

    closedir (directory);
    return count;
}
} // namespace

namespace ProcessFigures
{
double heapMegabytes()
{
#if defined(__SANITIZE_ADDRESS__)
    const auto bytes = (double) __sanitizer_get_current_allocated_bytes();
#else
    const auto info = mallinfo2();
    // Bytes in use from the heap arena plus the bytes in separately mapped blocks.
    const auto bytes = (double) (info.uordblks + info.hblkhd);
#endif
    return bytes / (1024.0 * 1024.0);
}

double residentMegabytes()
{
    std::ifstream status ("/proc/self/status");
    std::string key;

    while (status >> key)
    {
        if (key == "VmRSS:")
        {
            double kilobytes = 0.0;
            status >> kilobytes;
            return kilobytes / 1024.0;
        }
        // Skips the rest of the line, up to 65536 characters, before reading the next key.
        status.ignore (1 << 16, '\n');
    }

    return -1.0;
}

int openDescriptors()
{
    // The listing's own descriptor is open while it counts.
    return entriesIn ("/proc/self/fd") - 1;
}

int threads()
{
    return entriesIn ("/proc/self/task");
}

double cpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    const auto seconds = [] (const timeval& t) { return (double) t.tv_sec + t.tv_usec * 1e-6; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}
} // namespace ProcessFigures
