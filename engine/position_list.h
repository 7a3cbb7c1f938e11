// The positions of the occurrences a search keeps, in order, each as its
// distance from the one before in groups of 7 bits, so that close
// occurrences cost a byte each.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/bytes.h"

namespace swaptex {

struct PositionList {
  Bytes bytes;
  std::int64_t last = 0;
};

// Appends a position (not before the last one); false, keeping nothing,
// when it would take the list past budget bytes.
bool keepPosition(PositionList& list, std::int64_t position, std::size_t budget);

// Where a reading of a list is.
struct PositionReader {
  std::size_t at = 0;
  std::int64_t last = 0;
};

// The next position of the list, in the order kept; false after the last.
bool nextPosition(const PositionList& list, PositionReader& reader, std::int64_t& position);

}  // namespace swaptex
