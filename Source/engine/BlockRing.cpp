/*
 * Keeps numRows parallel rows in one flat storage, each rowStride long, and copies every row
 * through one shared read or write so all rows stay in step.
 */
#include "engine/BlockRing.h"

#include <algorithm>

// Rows are held to 1..maxRows and capacity to at least 1, and each row gets one slot more than the
// capacity.
BlockRing::BlockRing (int rows, int capacity)
    : numRows (juce::jlimit (1, maxRows, rows)),
      rowStride (juce::jmax (1, capacity) + 1),
      fifo (rowStride),
      storage ((size_t) numRows * (size_t) rowStride, 0.0f)
{
}

int BlockRing::writeRows (const float* const* source, int sourceRows, int count) noexcept
{
    return write (count, [source, sourceRows, this] (float* const* rows, int offset, int samples)
    {
        for (int row = 0; row < numRows; ++row)
        {
            // Rows past the source's last reuse that last row, so one mono row fills every row.
            const auto* from = source[juce::jmin (row, sourceRows - 1)] + offset;
            std::copy (from, from + samples, rows[row]);
        }
    });
}

int BlockRing::readRows (float* const* destination, int count) noexcept
{
    return read (count, [destination, this] (float* const* rows, int offset, int samples)
    {
        for (int row = 0; row < numRows; ++row)
            std::copy (rows[row], rows[row] + samples, destination[row] + offset);
    });
}

int BlockRing::discard (int count) noexcept
{
    return read (count, [] (float* const*, int, int) {});
}
