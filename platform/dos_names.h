// DOS 8.3 names for host directory entries, and DOS wildcards. Pure
// functions of the names they are given: no disk access, so the rules can be
// checked on any list of names.
//
// Every entry of a directory gets an alias that depends only on the set of
// names in that directory. Names that already are valid upper-case 8.3 names
// (after upper-casing) keep them; all others get PREFIX~HH.EXT, where HH is a
// hash slot of the name's key. Names sharing a key (the same stem with
// different short extensions) share one slot, so "Report Final.txt" and
// "Report Final.bak" keep a common alias stem.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/console.h"

namespace swaptex {

// Two base-36 digits of hash slot.
inline constexpr int kHashSlots = 36 * 36;

// The characters of a DOS name besides the point: A-Z, 0-9 and _ ^ $ ~ ! { } ( ) @ ' `.
bool isDosNameChar(char c);
Bytes upperAscii(const Bytes& text);
Bytes lowerAscii(const Bytes& text);
// Names beginning with a dot are hidden: never listed.
bool isHiddenHostName(const Bytes& hostName);
// CON, PRN, AUX, NUL, CLOCK$, COM1-9, LPT1-9 (an upper-case stem).
bool isReservedDeviceName(const Bytes& stem);
// An upper-case 8.3 name: stem 1 to 8, at most one point, extension 0 to 3
// (no trailing point), only DOS name characters, not a device name.
bool isValidDosName(const Bytes& name);

std::uint32_t fnv1a32(const Bytes& bytes);
// "00" to "ZZ" for a slot 0 to 1295.
Bytes hashDigits(int slot);

// The alias of every name, in the order given; "" for an entry that could
// not be placed (only when all 1296 slots of its prefix and extension are
// taken). The order of the input does not matter.
std::vector<Bytes> computeAliases(const std::vector<Bytes>& hostNames);

// The host name a new entry called dosName gets next to hostNames:
// - PREFIX~HH.EXT whose PREFIX~HH is the alias stem of a hashed group: the
//   group's host stem + "." + EXT, in the case of the group's extensions;
// - else an entry whose stem matches case-insensitively lends its case;
// - else dosName lower-cased.
// "" when dosName is not a valid DOS name, or when the name the rules give
// would not get dosName as its alias.
Bytes hostNameForNewEntry(const std::vector<Bytes>& hostNames, const Bytes& dosName);

// DOS wildcard match of an alias (case-insensitive): the pattern is an 8+3
// template; "*" fills the rest of its field with "?"; "?" matches any
// character or the padding; without a point the extension must be empty.
bool matchesWildcard(const Bytes& pattern, const Bytes& alias);

}  // namespace swaptex
