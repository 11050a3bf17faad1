#pragma once
// Undoing the filter of one row of a PNG picture's image data, in place.

#include <cstddef>
#include <cstdint>

// The filter types a row of image data may start with.
enum class png_filter : std::uint8_t { none = 0, sub = 1, up = 2, average = 3, paeth = 4 };

// Undoes a row's filter in place. prior is the row above in the same pass,
// already unfiltered (zeros for a pass's first row), of the same size; step
// is the bytes of a whole pixel, at least 1 (1 for pixels of fewer than 8
// bits), and size a whole number of steps: 1, 2, 3, 4, 6 or 8, as PNG's
// colour types and depths give.
void unfilter_row(png_filter filter, std::uint8_t* row, const std::uint8_t* prior, std::size_t size,
                  std::size_t step);
