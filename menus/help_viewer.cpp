#include "menus/help_viewer.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "mouse/mouse.h"
#include "platform/disk/disk.h"
#include "platform/keyboard.h"
#include "platform/tones.h"
#include "ui/buttons.h"
#include "ui/text.h"
#include "ui/user_input.h"

namespace swaptex {

namespace {

constexpr std::int64_t kMaxTextBytes = 32000;
// The offset is a 16-bit value; holding the button never takes it past that.
constexpr int kMaxOffset = 32767;
// The title needs this much room besides its name.
constexpr int kTitleRoom = 6;
constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kTab = '\t';
// [◄ ▲ ▼ ►]
const Bytes kScrollButtons = "[\x11 \x1E \x1F \x10]";

// The text and the view over it. Positions are 1-based byte indexes.
struct HelpView {
  Bytes text;
  std::size_t topPos = 1;
  int hOffset = 0;
  bool textBelow = false;
};

// The file's first bytes, or nothing when it is no readable plain file.
std::optional<Bytes> readHelpFile(const Bytes& path) {
  try {
    if ((attributeOf(path) & kAttributeDirectory) != 0) return std::nullopt;
  } catch (const DosError&) {
    return std::nullopt;
  }
  int file = 0;
  bool open = false;
  try {
    file = openFileForReading(path);
    open = true;
    const std::int64_t length = std::min(fileLength(file), kMaxTextBytes);
    Bytes bytes = readBytes(file, 0, static_cast<std::size_t>(std::max<std::int64_t>(length, 0)));
    open = false;
    closeFile(file);
    return bytes;
  } catch (const DosError&) {
    if (open) {
      try {
        closeFile(file);
      } catch (const DosError&) {
        // A read-only file has nothing to flush; its close does not fail.
      }
    }
    return std::nullopt;
  }
}

Bytes prepareText(Bytes bytes) {
  std::replace(bytes.begin(), bytes.end(), kTab, ' ');
  while (bytes.size() >= 2 && bytes[bytes.size() - 2] == kCarriageReturn &&
         bytes.back() == kLineFeed) {
    bytes.resize(bytes.size() - 2);
  }
  // The closing blank makes rows past the end of the text show empty.
  bytes += ' ';
  return bytes;
}

// The line that starts at pos: up to the next CR or the end.
Bytes lineAt(const Bytes& text, std::size_t pos) {
  if (pos < 1 || pos > text.size()) return {};
  const std::size_t end = text.find(kCarriageReturn, pos - 1);
  return text.substr(pos - 1, end == Bytes::npos ? Bytes::npos : end - (pos - 1));
}

// The start of the line after the one at pos; 0 when there is none.
std::size_t nextLineStart(const Bytes& text, std::size_t pos) {
  if (pos < 1 || pos > text.size()) return 0;
  const std::size_t cr = text.find(kCarriageReturn, pos - 1);
  if (cr == Bytes::npos) return 0;
  // The character after the CR (normally the LF) is skipped.
  const std::size_t next = cr + 3;
  return next <= text.size() ? next : 0;
}

bool stepUp(HelpView& view) {
  if (view.topPos <= 1) return false;
  // Back over the CR LF that ends the previous line, then to the CR before it.
  if (view.topPos <= 3) {
    view.topPos = 1;
    return true;
  }
  const std::size_t from = view.topPos - 4;  // 0-based index of topPos - 3
  const std::size_t cr = view.text.rfind(kCarriageReturn, from);
  view.topPos = cr == Bytes::npos ? 1 : cr + 3;
  return true;
}

bool stepDown(HelpView& view) {
  const std::size_t next = nextLineStart(view.text, view.topPos);
  if (next == 0) return false;
  view.topPos = next;
  return true;
}

void showText(HelpView& view, int mousePresent, int top, int left, int bottom, int width,
              int foreground, int background) {
  if (mousePresent) mouseHide();
  const std::size_t columns = static_cast<std::size_t>(std::max(width, 0));
  const std::size_t skip = static_cast<std::size_t>(view.hOffset);
  std::size_t pos = view.topPos;
  for (int row = top + 1; row <= bottom - 1; ++row) {
    const Bytes line = lineAt(view.text, pos);
    Bytes shown = skip < line.size() ? line.substr(skip, columns) : Bytes();
    shown.resize(columns, ' ');
    writeAt(row, left + 2, shown, foreground, background);
    const std::size_t next = nextLineStart(view.text, pos);
    pos = next != 0 ? next : view.text.size();
  }
  view.textBelow = view.text.size() > pos;
}

// Applies a key or a button; false when the viewer is to close.
bool act(HelpView& view, KeyCode code, int textRows) {
  switch (code) {
    case kKeyDown:
      if (view.textBelow) stepDown(view);
      break;
    case kKeyUp:
      stepUp(view);
      break;
    case kKeyPageDown:
      for (int i = 0; i < textRows - 1 && stepDown(view); ++i) {
      }
      break;
    case kKeyPageUp:
      for (int i = 0; i < textRows - 1 && stepUp(view); ++i) {
      }
      break;
    case kKeyEnd:
      // From inside the last line the first step reaches its start.
      view.topPos = view.text.size();
      for (int i = 0; i < textRows - 1 && stepUp(view); ++i) {
      }
      break;
    case kKeyHome:
      if (view.hOffset != 0) {
        view.hOffset = 0;
      } else {
        view.topPos = 1;
      }
      break;
    case kKeyRight:
      view.hOffset = std::min(view.hOffset + 1, kMaxOffset);
      break;
    case kKeyLeft:
      if (view.hOffset > 0) --view.hOffset;
      break;
    case kKeyEsc:
      return false;
    default:
      beep();
      break;
  }
  return true;
}

// The arrow key a scroll button on the bottom edge stands for, 0 for none.
KeyCode scrollButtonAt(int column, int right) {
  if (column == right - 3) return kKeyRight;
  if (column == right - 5) return kKeyDown;
  if (column == right - 7) return kKeyUp;
  if (column == right - 9) return kKeyLeft;
  return 0;
}

// How the window takes the pointer: a click outside it or on its close box's
// ■ closes it, a scroll button held down acts at once and then over and
// over, and the wheel anywhere over it scrolls.
InputWait helpWindowWait(int mousePresent, int top, int left, int bottom, int right) {
  InputWait waiting;
  waiting.mousePresent = mousePresent;
  const auto inside = [=](int row, int column) {
    return row >= top && row <= bottom && column >= left && column <= right;
  };
  waiting.pointerUse = [=](int row, int column) {
    if (!inside(row, column) || (row == top && column == left + 2)) return PointerUse::Click;
    if (row == bottom && scrollButtonAt(column, right) != 0) return PointerUse::HeldRepeat;
    return PointerUse::Ignore;
  };
  waiting.wheelUse = inside;
  return waiting;
}

// The next key, or the key a click, a held scroll button or a notch of the
// wheel stands for.
KeyCode waitForAction(InputWait& waiting, int right) {
  const UserInput input = nextUserInput(waiting);
  switch (input.kind) {
    case UserInput::Kind::Click:
      return kKeyEsc;
    case UserInput::Kind::Press:
      return scrollButtonAt(input.column, right);
    case UserInput::Kind::Wheel:
      return input.wheel < 0 ? kKeyUp : kKeyDown;
    default:
      return input.key;
  }
}

}  // namespace

void splitPath(const Bytes& path, Bytes& directory, Bytes& fileName) {
  const std::size_t last = path.find_last_of("\\:");
  if (last == Bytes::npos) {
    directory.clear();
    fileName = path;
    return;
  }
  directory = path.substr(0, last + 1);
  fileName = path.substr(last + 1);
}

void viewHelpFile(Bytes& text, int mousePresent, int textColour, int top, int left, int bottom,
                  int right, int windowAttr, int shadow, FrameStyle frameStyle) {
  const std::optional<Bytes> contents = readHelpFile(text);
  if (mousePresent) mouseHide();
  if (!contents) return;

  Bytes directory, title;
  splitPath(text, directory, title);
  HelpView view;
  view.text = prepareText(*contents);
  text = view.text;
  const int width = right - left - 3;
  const int textRows = bottom - top - 1;
  if (static_cast<int>(title.size()) >= width - kTitleRoom) title.clear();

  const SavedRegion region = saveScreenRegion(top, left, bottom, right, shadow);
  drawWindow(title, top, left, bottom, right, windowAttr, shadow, frameStyle);
  int windowFg = 0, windowBg = 0;
  splitAttribute(windowAttr, windowFg, windowBg);
  if (mousePresent) {
    writeAt(bottom, right - 10, kScrollButtons, windowFg, windowBg);
    drawCloseBox(top, left + 1, windowAttr);
  }
  setColourPair(textColour, windowBg);

  InputWait waiting = helpWindowWait(mousePresent, top, left, bottom, right);
  for (;;) {
    showText(view, mousePresent, top, left, bottom, width, textColour, windowBg);
    const KeyCode code = waitForAction(waiting, right);
    if (!act(view, code, textRows)) break;
  }

  if (mousePresent) mouseHide();
  restoreScreenRegion(region, top, left);
}

}  // namespace swaptex
