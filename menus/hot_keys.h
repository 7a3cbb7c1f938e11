// Hot keys of menu items: a "@" in an item's text marks the letter after it
// as the key that chooses the item.
#pragma once

#include <vector>

#include "platform/keyboard.h"
#include "ui/text.h"

namespace swaptex {

// The item as shown: its text without the marks.
Bytes withoutHotKeyMarks(const Bytes& item);
// Where the marked letter stands in the item as shown (from 0), -1 when the
// item has none.
int hotKeyIndex(const Bytes& item);
// The marked letter as written, 0 for none.
unsigned char hotKeyOf(const Bytes& item);
// The items of a table (indexed from 1) whose marked letter, in capitals,
// is letter; in order.
std::vector<int> itemsWithHotKey(const TextTable& items, unsigned char letter);
// The letter, in capitals, that an Alt + letter key stands for; 0 for any
// other key.
unsigned char altLetter(KeyCode code);

}  // namespace swaptex
