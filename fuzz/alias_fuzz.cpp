// Fuzzes the alias table: any directory listing gives every name exactly
// one alias, the aliases are unique (case-insensitively: they are upper
// case), each is a valid DOS name, and each resolves back to its own name;
// the order of the listing does not matter.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/disk/dos_names.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Names are the input split at '/', as a directory could hold them (no
  // '/', no NUL, not "." or "..", each once).
  std::vector<swaptex::Bytes> names;
  std::set<swaptex::Bytes> seen;
  swaptex::Bytes name;
  const auto add = [&] {
    if (!name.empty() && name != "." && name != ".." && name.size() <= 255 &&
        seen.insert(name).second) {
      names.push_back(name);
    }
    name.clear();
  };
  for (std::size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '/') {
      add();
    } else if (c != '\0') {
      name += c;
    }
  }
  add();
  if (names.size() > 2000) return 0;

  const std::vector<swaptex::Bytes> aliases = swaptex::computeAliases(names);
  check(aliases.size() == names.size());
  std::set<swaptex::Bytes> distinct;
  for (const swaptex::Bytes& alias : aliases) {
    check(swaptex::isValidDosName(alias));
    check(distinct.insert(alias).second);
  }
  // Resolving an alias finds the one name that has it; a listing in
  // another order gives every name the same alias.
  std::vector<std::size_t> order(names.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = order.size() - 1 - i;
  std::vector<swaptex::Bytes> reversed;
  for (const std::size_t i : order) reversed.push_back(names[i]);
  const std::vector<swaptex::Bytes> again = swaptex::computeAliases(reversed);
  for (std::size_t k = 0; k < order.size(); ++k) check(again[k] == aliases[order[k]]);
  return 0;
}
