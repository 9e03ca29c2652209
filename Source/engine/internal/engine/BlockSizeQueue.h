#pragma once

#include <juce_core/juce_core.h>

#include <array>

// The sizes of the blocks handed to the worker, oldest first: the worker cuts the input where
// the host cut it, so which samples share a model call never depends on when the worker woke.
// Fixed capacity; single producer, single consumer; never allocates.
class BlockSizeQueue
{
public:
    static constexpr int capacity = 8192;

    bool isFull() const noexcept { return fifo.getFreeSpace() == 0; }

    // [producer] False when full.
    bool push (int size) noexcept
    {
        const auto scope = fifo.write (1);
        if (scope.blockSize1 < 1)
            return false;
        sizes[(size_t) scope.startIndex1] = size;
        return true;
    }

    // [consumer] 0 when empty.
    int pop() noexcept
    {
        const auto scope = fifo.read (1);
        return scope.blockSize1 < 1 ? 0 : sizes[(size_t) scope.startIndex1];
    }

    // [either side, while the other is held off]
    void reset() noexcept { fifo.reset(); }

private:
    juce::AbstractFifo fifo { capacity + 1 };
    std::array<int, capacity + 1> sizes {};
};
