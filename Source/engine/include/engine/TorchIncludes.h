#pragma once

// LibTorch for the engine's .cpp files only. JUCE defines DEBUG in debug builds and c10 tests it.
#pragma push_macro ("DEBUG")
#undef DEBUG
#include <ATen/Parallel.h>
#include <torch/script.h>
#pragma pop_macro ("DEBUG")

#include <iostream>
#include <mutex>
#include <string>

// A failed model call: LibTorch's own errors carry a full description and a short message.
// An exception raised by the model's TorchScript code arrives as another std::exception
// (torch::jit::JITException); it must be caught as well, or a bad model ends the program.
// The summary is the description without the C++ stack trace: what a user can be shown.
struct ModelCallError
{
    std::string description, message, summary;
};

// The text up to the line where a C++ stack trace starts, without trailing line breaks.
inline std::string withoutBacktrace (const std::string& text)
{
    auto end = text.rfind ("Exception raised from ", 0) == 0 ? 0 : text.find ("\nException raised from ");

    if (end == std::string::npos)
        end = text.size();

    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r'))
        --end;

    return text.substr (0, end);
}

inline ModelCallError describeModelError (const std::exception& error)
{
    if (const auto* torchError = dynamic_cast<const c10::Error*> (&error))
        return { torchError->what(), torchError->msg(), withoutBacktrace (torchError->what_without_backtrace()) };

    return { error.what(), error.what(), withoutBacktrace (error.what()) };
}

// The text logged when a "forward_bt" call fails.
inline std::string describeModelRunError (const std::exception& error)
{
    const auto [description, message, summary] = describeModelError (error);
    return description + "\n" + message;
}

// LibTorch's process-wide switches, set once for every engine and the model check: every
// processor has its own worker thread, so LibTorch's own pools would multiply with each
// instance (intra-op parallelism off), and the profiling executor would recompile the graph
// on the first calls, in the middle of playing.
inline void applyTorchProcessSwitches()
{
    static std::once_flag once;
    std::call_once (once, []
    {
        at::set_num_threads (1);
        torch::jit::getProfilingMode() = false;
        torch::jit::setGraphExecutorOptimize (true);
    });
}
