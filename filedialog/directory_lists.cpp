#include "filedialog/directory_lists.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <set>
#include <tuple>

#include "platform/cp437.h"
#include "platform/disk/disk.h"
#include "ui/screen.h"

namespace swaptex {

namespace {

constexpr int kListTopRow = 9;
constexpr int kFileListColumn = 12;
constexpr int kFileBlockWidth = 14;  // a blank, the name and blanks
constexpr int kFileColumnBlocks = 3;
constexpr int kDirListColumn = 59;
constexpr int kDirCellWidth = 10;  // a blank and at most nine characters
constexpr int kDirBarColumn = 69;
constexpr int kIndicatorColumn = 13;
constexpr int kFileBarColumn = 29;
constexpr int kFileBarThumbCells = 22;
constexpr int kDirBarThumbCells = 6;

constexpr char kArrowUp = 24;
constexpr char kArrowDown = 25;
constexpr char kArrowRight = 26;
constexpr char kArrowLeft = 27;
constexpr char kLightShade = '\xB0';
constexpr char kFullBlock = '\xDB';
constexpr char kTeeLeft = '\xB4';   // ┤
constexpr char kTeeRight = '\xC3';  // ├

Bytes entryOf(const TextTable& table, int index) {
  if (index < 1 || static_cast<std::size_t>(index) >= table.size()) return Bytes();
  return table[static_cast<std::size_t>(index)];
}

// text cut or padded with blanks to exactly width characters.
Bytes fitted(const Bytes& text, int width) {
  Bytes out = text.substr(0, static_cast<std::size_t>(width));
  out.resize(static_cast<std::size_t>(width), ' ');
  return out;
}

// Every entry of one enumeration.
std::vector<Bytes> enumerate(const Bytes& pattern, int attributes) {
  std::vector<Bytes> names;
  for (Bytes name = findFirst(pattern, attributes); !name.empty(); name = findNext()) {
    names.push_back(name);
  }
  return names;
}

// The directory a search pattern is enumerated in, as the disk takes it:
// up to its last backslash, else its drive, else the current directory.
Bytes searchDirectoryOf(const Bytes& pattern) {
  const std::size_t lastBackslash = pattern.rfind('\\');
  if (lastBackslash != Bytes::npos) return pattern.substr(0, lastBackslash + 1);
  return pattern.size() >= 2 && pattern[1] == ':' ? pattern.substr(0, 2) : Bytes();
}

struct ListedName {
  Bytes hostName;
  Bytes alias;
  auto operator<=>(const ListedName&) const = default;
};

// The first limit of the aliases found in directory, in the byte order of
// their host names (which Bytes compares as unsigned bytes); an entry gone
// since it was found goes by its alias.
std::vector<ListedName> inHostOrder(const Bytes& directory, const std::vector<Bytes>& aliases,
                                    int limit) {
  std::vector<Bytes> hostNames = hostNamesOfAliases(directory, aliases);
  for (std::size_t i = 0; i < aliases.size(); ++i) {
    if (hostNames[i].empty()) hostNames[i] = aliases[i];
  }
  // Indices are sorted, so that a big directory moves no names around.
  std::vector<std::uint32_t> order(aliases.size());
  std::iota(order.begin(), order.end(), 0u);
  const std::size_t kept = std::min(order.size(), static_cast<std::size_t>(limit));
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(kept), order.end(),
                    [&](std::uint32_t a, std::uint32_t b) {
                      return std::tie(hostNames[a], aliases[a]) <
                             std::tie(hostNames[b], aliases[b]);
                    });
  std::vector<ListedName> listed(kept);
  for (std::size_t n = 0; n < kept; ++n) {
    listed[n] = {std::move(hostNames[order[n]]), aliases[order[n]]};
  }
  return listed;
}

// The names into a table and its host names from index 1; one empty entry
// when there are none. Returns the count.
int store(const std::vector<ListedName>& listed, TextTable& names, TextTable& hostNames) {
  for (std::size_t n = 0; n < listed.size(); ++n) {
    names[n + 1] = listed[n].alias;
    hostNames[n + 1] = listed[n].hostName;
  }
  return std::max(1, static_cast<int>(listed.size()));
}

// A query that may fail: a failure is noted for the dialog and leaves the
// value as it was.
void queryAttribute(FileDialogState& state, const Bytes& path, int& attribute) {
  try {
    attribute = attributeOf(path);
  } catch (const DosError& error) {
    state.diskErrors.push_back(error.number);
  }
}

Bytes numberText(int number) {
  Bytes text(" ");
  text += std::to_string(number);
  text += ' ';
  return text;
}

// The highlighted entry in the highlight colours, the others in the window's.
void writeEntry(int row, int column, const Bytes& text, bool highlighted,
                const ListColours& colours) {
  if (highlighted) {
    writeAt(row, column, text, colours.highlightFg, colours.highlightBg);
  } else {
    writeAt(row, column, text, colours.windowFg, colours.windowBg);
  }
}

int currentOf(const ListWindow& window) {
  if (window.selected != 0) return window.selected;
  return window.savedSelected != 0 ? window.savedSelected : 1;
}

}  // namespace

ListColours listColours(int windowAttr, int highlightAttr, int buttonAttr) {
  ListColours colours;
  splitAttribute(windowAttr, colours.windowFg, colours.windowBg);
  splitAttribute(highlightAttr, colours.highlightFg, colours.highlightBg);
  int buttonBg = 0;
  splitAttribute(buttonAttr, colours.numberFg, buttonBg);
  return colours;
}

void readDirectory(FileDialogState& state) {
  for (int k = 1; k <= state.dirCount && k <= kMaxDirNames; ++k) {
    state.dirNames[k].clear();
    state.dirHostNames[k].clear();
  }
  for (int k = 1; k <= state.fileCount && k <= kMaxFileNames; ++k) {
    state.fileNames[k].clear();
    state.fileHostNames[k].clear();
  }

  const std::size_t lastBackslash = state.pathText.rfind('\\');
  if (lastBackslash != Bytes::npos) state.directory = state.pathText.substr(0, lastBackslash + 1);
  const bool hasParent = state.directory.size() > 3;

  // Subdirectories. The enumeration gives files too; a listed name is a
  // plain directory when it is not among the normal files. Only the first
  // name is asked for its attribute, as DOS would, and that query can fail.
  const Bytes allNames = state.directory + "*.*";
  const std::vector<Bytes> entries = enumerate(allNames, kAttributeDirectory);
  const std::vector<Bytes> plainFiles = enumerate(allNames, 0);
  const std::set<Bytes> fileSet(plainFiles.begin(), plainFiles.end());
  std::vector<Bytes> dirs;
  for (std::size_t n = 0; n < entries.size(); ++n) {
    if (n == 0) {
      int attribute = 0;
      queryAttribute(state, state.directory + entries[n], attribute);
      if (attribute == kAttributeDirectory) dirs.push_back(entries[n]);
    } else if (!fileSet.contains(entries[n])) {
      dirs.push_back(entries[n]);
    }
  }
  // One slot stays free for "..".
  std::vector<ListedName> listedDirs =
      inHostOrder(state.directory, dirs, hasParent ? kMaxDirNames - 1 : kMaxDirNames);
  if (hasParent) {
    const ListedName parent{"..", ".."};
    listedDirs.insert(std::lower_bound(listedDirs.begin(), listedDirs.end(), parent), parent);
  }
  state.dirCount = store(listedDirs, state.dirNames, state.dirHostNames);

  // Files: the field's pattern itself, normal files only.
  const Bytes pattern = trimTrailingBlanks(state.pathText);
  state.fileCount =
      store(inHostOrder(searchDirectoryOf(pattern), enumerate(pattern, 0), kMaxFileNames),
            state.fileNames, state.fileHostNames);

  state.dirWindow.top = 1;
  state.dirWindow.bottom = kDirWindowSize;
  state.dirWindow.selected = 0;
  state.fileWindow.top = 1;
  state.fileWindow.bottom = kFileWindowSize;
}

bool enterDirectory(FileDialogState& state) {
  const Bytes entry = entryOf(state.dirNames, state.dirWindow.selected);
  if (entry.empty()) return false;
  if (entry == "..") {
    Bytes parent = state.directory;
    while (!parent.empty() && parent.back() == '\\') parent.pop_back();
    const std::size_t lastBackslash = parent.rfind('\\');
    const std::size_t lastStart = lastBackslash != Bytes::npos             ? lastBackslash + 1
                                  : parent.size() >= 2 && parent[1] == ':' ? 2
                                                                           : 0;
    const Bytes last = parent.substr(lastStart);
    if (last.empty()) {
      // A root typed with extra backslashes (C:\\): it has no parent.
      state.pathText = parent + "\\";
    } else if (last == "." || last == "..") {
      // A typed "..\..\" or "C:\A\.\": cutting its last part would go down,
      // not up.
      state.pathText = parent + "\\..\\";
    } else if (lastBackslash != Bytes::npos) {
      state.pathText = parent.substr(0, lastBackslash + 1);
    } else {
      // A relative directory (SUB\ or C:SUB\): its parent is the current
      // directory, which cutting the text would lose.
      const char drive = parent.size() >= 2 && parent[1] == ':' ? parent[0] : '\0';
      state.pathText.clear();
      try {
        state.pathText = currentDirectory(drive);
      } catch (const DosError& error) {
        state.diskErrors.push_back(error.number);
      }
      if (!state.pathText.empty() && state.pathText.back() != '\\') state.pathText += '\\';
    }
  } else {
    state.pathText = state.directory + entry + "\\";
  }
  return true;
}

namespace {

// The keys both lists take: Home and End go to the ends of the list, Up and
// Down one entry on, the window following by one entry at its edge.
void moveInList(ListWindow& window, int count, int page, KeyCode key) {
  int& s = window.selected;
  int& t = window.top;
  int& b = window.bottom;
  switch (key) {
    case kKeyHome:
      s = 1;
      if (count > page) t = 1, b = page;
      break;
    case kKeyUp:
      if (s > 1) {
        --s;
        if (s < t) --t, --b;
      }
      break;
    case kKeyEnd:
      s = count;
      if (count > page) t = count - (page - 1), b = count;
      break;
    case kKeyDown:
      if (s < count) {
        ++s;
        if (s > b) ++t, ++b;
      }
      break;
    default:
      break;
  }
}

}  // namespace

void moveFileSelection(FileDialogState& state, KeyCode key) {
  const int n = state.fileCount;
  int& s = state.fileWindow.selected;
  int& t = state.fileWindow.top;
  int& b = state.fileWindow.bottom;
  const int page = kFileWindowSize;
  const int column = kDirWindowSize;  // entries in one column of the file list
  switch (key) {
    case kKeyPageUp:
      if (s - page > 0) {
        if (t - page > 0) {
          s -= page, t -= page, b -= page;
        } else {
          s -= page, t = 1, b = page;
        }
      } else {
        t = 1, b = page;
      }
      break;
    case kKeyLeft:
      if (s - column > 0) {
        s -= column;
        if (s < t) {
          if (t - column > 0) {
            t -= column, b -= column;
          } else {
            t = 1, b = page;
          }
        }
      } else if (n > page) {
        t = 1, b = page;
      }
      break;
    case kKeyRight:
      if (s + column <= n) {
        s += column;
        if (s > b) {
          if (b + column < n) {
            t += column, b += column;
          } else {
            b = n, t = n - (page - 1);
          }
        }
      } else if (n > page) {
        b = n, t = n - (page - 1);
      }
      break;
    case kKeyPageDown:
      if (n > page) {
        if (s + page <= n) {
          if (b + page <= n) {
            s += page, t += page, b += page;
          } else {
            s += page, b = n, t = n - (page - 1);
          }
        } else {
          b = n, t = n - (page - 1);
        }
      }
      break;
    default:
      moveInList(state.fileWindow, n, page, key);
      break;
  }
}

void moveDirSelection(FileDialogState& state, KeyCode key) {
  moveInList(state.dirWindow, state.dirCount, kDirWindowSize, key);
}

void drawFileList(FileDialogState& state, const ListColours& colours) {
  const ListWindow& window = state.fileWindow;
  // Always the 24 slots of the window, so that nothing lands outside the box.
  for (int slot = 0; slot < kFileWindowSize; ++slot) {
    const int k = window.top + slot;
    const int row = kListTopRow + slot % kDirWindowSize;
    const int column = kFileListColumn + kFileBlockWidth * (slot / kDirWindowSize);
    const Bytes name = entryOf(state.fileNames, k);
    if (k == window.selected) state.nameText = name;
    writeEntry(row, column, fitted(" " + name, kFileBlockWidth), k == window.selected, colours);
  }
  static_assert(kFileColumnBlocks * kDirWindowSize == kFileWindowSize);

  const int cur = currentOf(window);
  writeAt(kBottomEdgeRow, kIndicatorColumn, kTeeLeft + Bytes(12, ' ') + kTeeRight, colours.windowFg,
          colours.windowBg);
  writeAt(kBottomEdgeRow, kIndicatorColumn + 1,
          numberText(cur) + "of" + numberText(state.fileCount), colours.numberFg, colours.windowBg);

  const int per = std::max(1, state.fileCount / kFileBarThumbCells);
  const int thumb = std::clamp(cur / per, 1, kFileBarThumbCells);
  Bytes bar(kFileWindowSize, kLightShade);
  bar.front() = kArrowLeft;
  bar.back() = kArrowRight;
  bar[static_cast<std::size_t>(thumb)] = kFullBlock;
  writeAt(kBottomEdgeRow, kFileBarColumn, bar, colours.windowFg, colours.windowBg);
}

void drawDirList(const FileDialogState& state, const ListColours& colours) {
  const ListWindow& window = state.dirWindow;
  const int per = state.dirCount / kDirBarThumbCells;
  const int thumb =
      per >= 1 ? std::clamp(currentOf(window) / per, 1, kDirBarThumbCells) : kDirBarThumbCells;
  for (int slot = 0; slot < kDirWindowSize; ++slot) {
    const int k = window.top + slot;
    const int row = kListTopRow + slot;
    // Names with an extension are longer than the cell: they are cut.
    Bytes entry(" ");
    entry += entryOf(state.dirNames, k);
    writeEntry(row, kDirListColumn, fitted(entry, kDirCellWidth), k == window.selected, colours);
    char bar = slot == thumb ? kFullBlock : kLightShade;
    if (slot == 0) bar = kArrowUp;
    if (slot == kDirWindowSize - 1) bar = kArrowDown;
    writeAt(row, kDirBarColumn, Bytes(1, bar), colours.windowFg, colours.windowBg);
  }
}

Bytes highlightedHostName(const FileDialogState& state) {
  switch (state.focus) {
    case FocusArea::FileList:
      return entryOf(state.fileHostNames, state.fileWindow.selected);
    case FocusArea::DirList:
      return entryOf(state.dirHostNames, state.dirWindow.selected);
    case FocusArea::Field:
      break;
  }
  return Bytes();
}

void composePathText(FileDialogState& state) {
  Bytes text = state.directory + state.nameText;
  if (text.size() < static_cast<std::size_t>(kPathFieldWidth)) {
    text.resize(static_cast<std::size_t>(kPathFieldWidth), ' ');
  }
  state.pathText = cp437UpperCase(text);
}

}  // namespace swaptex
