#pragma once

#include <map>
#include <vector>

// What /proc says about the processes and threads of this machine: enough to find the web view's
// helper processes, their CPU time, and whether a thread of ours sleeps.
namespace ProcessTable
{
struct Process
{
    int parent = 0;
    double cpuSeconds = 0;
};

std::map<int, Process> readProcesses();
std::vector<int> descendantsOf (int root);
bool anyAlive (const std::vector<int>& pids);

// CPU seconds used so far by this process and every process it started.
double cpuSecondsOfProgram();

// The scheduler states ('S' sleeping, 'R' running or runnable, ...) of this process's threads
// with the given name.
std::vector<char> statesOfThreadsNamed (const char* name);
} // namespace ProcessTable
