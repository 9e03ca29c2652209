#pragma once

// Learns the block size a host really plays, which is often smaller than the maximum it
// announced at prepare (plug-in hosts pass their largest possible block). The size is the
// largest block of a window of blocks; it counts once two windows in a row agree, so a host that
// splits its cycle (480 + 32) gives the cycle's largest piece, and a change counts once it
// persists. [audio thread only; no allocation]
class HostBlockSizeLearner
{
public:
    static constexpr int windowBlocks = 16;

    // Takes one block's size; returns the learned size, 0 until there is one.
    int observe (int numSamples) noexcept
    {
        windowLargest = numSamples > windowLargest ? numSamples : windowLargest;

        if (++blocksInWindow < windowBlocks)
            return learned;

        if (windowLargest == previousWindowLargest)
            learned = windowLargest;

        previousWindowLargest = windowLargest;
        windowLargest = 0;
        blocksInWindow = 0;
        return learned;
    }

    void reset() noexcept { *this = {}; }

private:
    int learned = 0, windowLargest = 0, previousWindowLargest = 0, blocksInWindow = 0;
};
