/*
 * Packs positions into bytes as distances from the one before, seven bits at a time, lowest first,
 * the high bit marking that more follow. A reader adds the distances up again, so it must start
 * from the same base as the list.
 */
#include "engine/position_list.h"

namespace swaptex {

bool keepPosition(PositionList& list, std::int64_t position, std::size_t budget) {
  auto distance = static_cast<std::uint64_t>(position - list.last);
  if (distance < 0x80) {
    // The common case of close occurrences.
    if (list.bytes.size() >= budget) return false;
    list.bytes.push_back(static_cast<char>(distance));
    list.last = position;
    return true;
  }
  // 64 bits in groups of seven take at most ten bytes; 300 becomes 0xAC 0x02.
  char encoded[10];
  std::size_t size = 0;
  do {
    const auto low = static_cast<unsigned char>(distance & 0x7F);
    distance >>= 7;
    encoded[size++] = static_cast<char>(distance != 0 ? low | 0x80 : low);
  } while (distance != 0);
  // Checked before appending, so a refused position leaves the list unchanged.
  if (list.bytes.size() + size > budget) return false;
  list.bytes.append(encoded, size);
  list.last = position;
  return true;
}

bool nextPosition(const PositionList& list, PositionReader& reader, std::int64_t& position) {
  if (reader.at >= list.bytes.size()) return false;
  std::uint64_t distance = 0;
  // Ends because keepPosition appends only whole encodings.
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(list.bytes[reader.at++]);
    distance |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) break;
  }
  reader.last += static_cast<std::int64_t>(distance);
  position = reader.last;
  return true;
}

}  // namespace swaptex
