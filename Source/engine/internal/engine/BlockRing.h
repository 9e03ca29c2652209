#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

// A fixed-capacity single-producer single-consumer ring of a few rows of samples (channels and
// controls side by side), moved in blocks. All rows advance together. It never grows: a write
// takes what fits and says how much; a read takes at most what is there. Storage is allocated
// by the constructor only.
class BlockRing
{
public:
    static constexpr int maxRows = 8;

    BlockRing (int numRows, int capacity);

    int getNumRows() const noexcept { return numRows; }
    int getCapacity() const noexcept { return fifo.getTotalSize() - 1; }
    // Never overstates what can be read. [consumer]
    int getNumReady() const noexcept { return fifo.getNumReady(); }
    int getFreeSpace() const noexcept { return fifo.getFreeSpace(); }

    // Writes up to count samples per row; fill (rows, offsetInBlock, samples) writes each of the
    // one or two contiguous stretches. Returns what was written. [producer, real-time safe]
    template <typename Fill>
    int write (int count, Fill&& fill) noexcept
    {
        const auto scope = fifo.write (juce::jmin (count, fifo.getFreeSpace()));
        visit (scope.startIndex1, scope.blockSize1, 0, fill);
        visit (scope.startIndex2, scope.blockSize2, scope.blockSize1, fill);
        return scope.blockSize1 + scope.blockSize2;
    }

    // Reads up to count samples per row, oldest first; take (rows, offsetInBlock, samples) reads
    // each stretch. Returns what was read. [consumer, real-time safe]
    template <typename Take>
    int read (int count, Take&& take) noexcept
    {
        const auto scope = fifo.read (juce::jmin (count, fifo.getNumReady()));
        visit (scope.startIndex1, scope.blockSize1, 0, take);
        visit (scope.startIndex2, scope.blockSize2, scope.blockSize1, take);
        return scope.blockSize1 + scope.blockSize2;
    }

    // Copies rows in; a row index past the source's rows repeats its last row. [producer]
    int writeRows (const float* const* source, int sourceRows, int count) noexcept;
    // Copies rows out. [consumer]
    int readRows (float* const* destination, int count) noexcept;
    // Drops up to count samples per row. [consumer]
    int discard (int count) noexcept;

    // Empties the ring. [either side, while the other is held off]
    void reset() noexcept { fifo.reset(); }

private:
    template <typename Visitor>
    void visit (int start, int size, int offset, Visitor& visitor) noexcept
    {
        if (size <= 0)
            return;

        std::array<float*, maxRows> rows {};
        for (int row = 0; row < numRows; ++row)
            rows[(size_t) row] = storage.data() + (size_t) row * (size_t) rowStride + (size_t) start;

        visitor (rows.data(), offset, size);
    }

    int numRows;
    int rowStride;
    juce::AbstractFifo fifo;
    std::vector<float> storage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BlockRing)
};
