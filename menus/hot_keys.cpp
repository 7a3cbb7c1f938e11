/*
 * Finds and strips the "@" marks in item texts; lookups by letter build on the place of an item's
 * first mark and compare in capitals, so the letter searched for must be a capital too.
 */
#include "menus/hot_keys.h"

#include "platform/cp437.h"

namespace swaptex {

Bytes withoutHotKeyMarks(const Bytes& item) {
  Bytes shown;
  for (const char c : item) {
    if (c != '@') shown += c;
  }
  return shown;
}

int hotKeyIndex(const Bytes& item) {
  const std::size_t at = item.find('@');
  // A mark that ends the text marks nothing. "E@xit" gives 1, also the place of the x in "Exit".
  if (at == Bytes::npos || at + 1 >= item.size()) return -1;
  return static_cast<int>(at);
}

unsigned char hotKeyOf(const Bytes& item) {
  const int at = hotKeyIndex(item);
  return at < 0 ? 0 : static_cast<unsigned char>(item[static_cast<std::size_t>(at) + 1]);
}

std::vector<int> itemsWithHotKey(const TextTable& items, unsigned char letter) {
  std::vector<int> found;
  const int count = tableCount(items);
  for (int k = 1; k <= count; ++k) {
    if (hotKeyIndex(items[k]) >= 0 && cp437UpperCase(hotKeyOf(items[k])) == letter) {
      found.push_back(k);
    }
  }
  return found;
}

unsigned char altLetter(KeyCode code) {
  // Alt + letter arrives as minus the letter key's scan code.
  if (code >= 0) return 0;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (letterScanCode(letter) == -code) return static_cast<unsigned char>(letter);
  }
  return 0;
}

}  // namespace swaptex
