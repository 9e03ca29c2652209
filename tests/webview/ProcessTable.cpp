/*
 * Reads /proc into a snapshot that maps each pid to its parent and its CPU seconds. From fresh
 * snapshots it answers which processes descend from a pid, whether any pid in a list still exists,
 * and how much CPU the program and its descendants have used. It also reads the scheduler states
 * of this process's threads that have a given name. Every call rereads /proc, so a result is only
 * as current as its call.
 */
#include "ProcessTable.h"

#include <juce_core/juce_core.h>

#include <unistd.h>

namespace ProcessTable
{
namespace
{
    // The fields of a stat line after the name, which may itself hold spaces and brackets.
    juce::StringArray statFields (const juce::File& statFile)
    {
        const auto stat = statFile.loadFileAsString();
        // Cutting at the last ")" gets past a name that holds ")" itself: "12 (a) b) S 1 …" leaves
        // "S 1 …". A stat file that cannot be read gives an empty string and so no fields.
        return juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {});
    }
} // namespace

std::map<int, Process> readProcesses()
{
    std::map<int, Process> processes;
    // The user and system times in stat are counted in clock ticks; dividing by this rate turns
    // them into seconds.
    const auto ticksPerSecond = (double) sysconf (_SC_CLK_TCK);

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        // Entries such as "self" have no number in their name; they give 0 here and fail the pid >
        // 0 check.
        const auto pid = entry.getFile().getFileName().getIntValue();
        // Zombies (state "Z") are left out, so an exited child that nobody has reaped already
        // counts as gone for anyAlive.
        const auto fields = statFields (entry.getFile().getChildFile ("stat"));

        // After the name: state, parent, ... user time (12th), system time (13th).
        if (pid > 0 && fields.size() > 12 && fields[0] != "Z")
            processes[pid] = { fields[1].getIntValue(), (fields[11].getDoubleValue() + fields[12].getDoubleValue()) / ticksPerSecond };
    }

    return processes;
}

std::vector<int> descendantsOf (int root)
{
    const auto processes = readProcesses();
    std::vector<int> found { root };

    // Breadth-first search over a list that grows while it is walked. An index is used because
    // push_back can invalidate iterators. Each pid has one parent, so each pid is added at most
    // once.
    for (size_t i = 0; i < found.size(); ++i)
        for (const auto& [pid, process] : processes)
            if (process.parent == found[i])
                found.push_back (pid);

    // The root goes at the end, so the result holds only descendants and is empty when there are
    // none.
    found.erase (found.begin());
    return found;
}

bool anyAlive (const std::vector<int>& pids)
{
    const auto processes = readProcesses();

    for (auto pid : pids)
        if (processes.count (pid) != 0)
            return true;

    return false;
}

double cpuSecondsOfProgram()
{
    const auto processes = readProcesses();
    // If this process's own entry is missing from the snapshot, it contributes 0 rather than
    // failing.
    auto total = processes.count (getpid()) != 0 ? processes.at (getpid()).cpuSeconds : 0.0;

    for (auto pid : descendantsOf (getpid()))
        if (processes.count (pid) != 0)
            total += processes.at (pid).cpuSeconds;

    return total;
}

std::vector<char> statesOfThreadsNamed (const char* name)
{
    std::vector<char> states;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
    {
        if (entry.getFile().getChildFile ("comm").loadFileAsString().trim() != name)
            continue;

        const auto fields = statFields (entry.getFile().getChildFile ("stat"));
        if (! fields.isEmpty() && fields[0].isNotEmpty())
            states.push_back ((char) fields[0][0]);
    }

    return states;
}
} // namespace ProcessTable
