// DOS 8.3 names for host directory entries, and DOS wildcards. Pure
// functions of the names they are given: no disk access, so the rules can be
// checked on any list of names.
//
// Every entry of a directory gets an alias that depends only on the set of
// names in that directory, never on their order:
// - a name that is a valid 8.3 name once upper-cased keeps it ("plain"); of
//   several names with one plain alias the byte-wise smallest keeps it;
// - all others are hashed: PREFIX~HH.EXT, PREFIX up to 5 DOS characters of
//   the name's key (its host stem without leading dots), HH the slot
//   fnv1a32(key) % 1296 in base 36, probed on linearly. The names of one
//   host stem ("Report Final.txt", "Report Final.bak") form a group that
//   takes one slot, so they share an alias stem; members whose extensions
//   differ only in case take a further slot each;
// - a slot held by a group is held for every extension: an alias stem
//   belongs to one host stem of the directory, so a backup made beside one
//   file never lands on another's. A plain name that looks hashed blocks
//   only its own alias: a group skips a slot where such a name has the
//   alias one of its members would get;
// - when no slot of a prefix is left, the hash grows a digit and the prefix
//   is cut to the remaining room: PREFI~HH, PREF~HHH, ... P~HHHHHH;
// - groups are placed in byte-wise order of their host stems, hidden (dot)
//   names after all visible ones, so they never shift a visible alias.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/bytes.h"

namespace swaptex {

// The slots of the two-digit hash, the one every prefix starts with.
inline constexpr int kHashSlots = 36 * 36;
// A hash has 2 to 6 digits: the prefix and hash fill 7 of the 8 stem
// characters, the eighth being the "~".
inline constexpr int kMinHashDigits = 2;
inline constexpr int kMaxHashDigits = 6;

// The characters of a DOS name besides the point: A-Z, 0-9 and _ ^ $ ~ ! { } ( ) @ ' `.
bool isDosNameChar(char c);
// Names beginning with a dot are hidden: never listed.
bool isHiddenHostName(const Bytes& hostName);
// CON, PRN, AUX, NUL, CLOCK$, COM1-9, LPT1-9 (an upper-case stem).
bool isReservedDeviceName(const Bytes& stem);
// An upper-case 8.3 name: stem 1 to 8, at most one point, extension 0 to 3
// (no trailing point), only DOS name characters, not a device name.
bool isValidDosName(const Bytes& name);

std::uint32_t fnv1a32(const Bytes& bytes);
// 36 to the power digits (2 to 6): the slots of a hash that long.
std::uint32_t hashSlots(int digits);
// A slot below hashSlots(digits) in that many base-36 digits: "00" to "ZZ"
// for two.
Bytes hashDigits(std::uint32_t slot, int digits = kMinHashDigits);

// The part of a host name that the members of its group share: the name
// without its last extension when that is 1 to 3 DOS characters (any case).
// Leading dots are never an extension point: ".bashrc" stays whole.
Bytes hostStemOf(const Bytes& hostName);

// Whether an existing entry otherHostName may serve as a derived file
// (backup, log) of the chosen entry chosenHostName whose alias is
// chosenAlias: it has the same host stem (byte for byte), or it is named
// exactly its own hashed alias with the chosen alias's stem (a derived file
// made under the alias itself).
bool isDerivedFileOf(const Bytes& chosenHostName, const Bytes& chosenAlias,
                     const Bytes& otherHostName);

// The alias of every name, in the order given; all distinct and none empty
// (a prefix holds more names than any directory). The order of the input
// does not matter.
std::vector<Bytes> computeAliases(const std::vector<Bytes>& hostNames);

// The host name a new entry called dosName gets next to hostNames:
// - PREFIX~HASH.EXT whose PREFIX~HASH is the alias stem of a hashed group:
//   the group's host stem + "." + EXT, in the case of the group's
//   extensions; when that name would get another alias (a plain one beside
//   a case twin, or the slot of another layer), dosName itself;
// - else an entry whose stem matches case-insensitively lends its case;
// - else dosName lower-cased.
// The name is checked: it gets dosName as its alias and moves no alias of
// hostNames. "" when dosName is not a valid DOS name, is an alias already,
// or no name passes the check.
Bytes hostNameForNewEntry(const std::vector<Bytes>& hostNames, const Bytes& dosName);

// The alias newName would get beside hostNames (whose aliases computeAliases
// gave), known without computing them again, when it joins a hashed group
// of its own host stem whose members share one alias stem and have no
// member of its extension, and that alias is free: the group keeps its slot
// and no other alias moves. "" when that does not hold (compute instead).
Bytes aliasJoiningItsGroup(const std::vector<Bytes>& hostNames, const std::vector<Bytes>& aliases,
                           const Bytes& newName);

// The same rules for a directory known by lookups rather than whole lists
// (a kept table with its indexes), and for an entry that goes.
struct AliasNeighbours {
  // Whether an entry has this alias.
  std::function<bool(const Bytes& alias)> taken;
  // The aliases of the hashed entries of one host stem, but that of except.
  std::function<std::vector<Bytes>(const Bytes& hostStem, const Bytes& except)> groupAliases;
  // Whether any entry's alias is a plain one spelled like a hashed one (it
  // blocks a slot), and whether any could have a plain alias but lost it
  // to a twin (it takes the alias back when the twin goes).
  bool lookalikes = true;
  bool twins = true;
};
// The neighbours in whole lists (each lookup goes through them all), for
// names that come: lookalikes and twins are left as possible.
AliasNeighbours neighboursAmong(const std::vector<Bytes>& hostNames,
                                const std::vector<Bytes>& aliases);
// A name's plain alias, "" for one that is hashed whatever its neighbours
// (hidden, or no 8.3 name once upper-cased).
Bytes plainAliasOf(const Bytes& hostName);
enum class AliasKind { Plain, Lookalike, Hashed, LostToTwin };
AliasKind aliasKindOf(const Bytes& hostName, const Bytes& alias);
// Whether alias could be the hashed alias of hostName beside some names:
// the prefix of its key (cut where a longer hash takes room), "~", a hash,
// and its extension.
bool mayBeHashedAliasOf(const Bytes& hostName, const Bytes& alias);
// The alias newName gets when it comes, when no other alias moves: a plain
// alias nobody has that blocks no slot, or the alias of a name joining its
// group as aliasJoiningItsGroup has it. "" when that does not hold.
Bytes aliasOfAddedName(const Bytes& newName, const AliasNeighbours& neighbours);
// Whether an entry can go without moving another alias: a plain one that
// blocks no slot and has no twin, or a hashed one whose group keeps a
// member, none of its extension, where no plain alias blocks a slot (the
// group keeps its slot and every layer its members).
bool removalMovesNoAlias(const Bytes& hostName, const Bytes& alias,
                         const AliasNeighbours& neighbours);

// DOS wildcard match of an alias (case-insensitive): the pattern is an 8+3
// template; "*" fills the rest of its field with "?"; "?" matches any
// character or the padding; without a point the extension must be empty.
bool matchesWildcard(const Bytes& pattern, const Bytes& alias);

}  // namespace swaptex
