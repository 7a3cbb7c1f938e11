#include "ui/text_field.h"

#include <algorithm>
#include <utility>

#include "mouse/mouse.h"
#include "platform/cp437.h"
#include "platform/tones.h"
#include "ui/machine.h"
#include "ui/screen.h"
#include "ui/text.h"
#include "ui/user_input.h"

namespace swaptex {

namespace {

// Cursor shapes: a block while typing overwrites, an underline while it
// inserts.
constexpr int kBlockFirstLine = 0;
constexpr int kBlockLastLine = 13;
constexpr int kUnderlineFirstLine = 11;
constexpr int kUnderlineLastLine = 12;

struct Field {
  Bytes display;  // what the field shows, always as long as the text
  char fill = ' ';
  int row = 1;
  int column = 1;
  int view = 0;          // screen cells the field may use
  bool scrolls = false;  // the text is longer than the view
  int offset = 0;        // index of the first character in view
  int foreground = 7;
  int background = 0;
  int mousePresent = 0;
};

int length(const Field& f) {
  return static_cast<int>(f.display.size());
}

Bytes displayOf(const Bytes& text, char fill) {
  Bytes display = trimTrailingBlanks(text);
  display.resize(text.size(), fill);
  return display;
}

int usedLength(const Field& f) {
  const auto last = f.display.find_last_not_of(f.fill);
  return last == Bytes::npos ? 0 : static_cast<int>(last) + 1;
}

// While the field is only shown, the end of what it holds stays in view, so
// that the name at the end of a long path can be read.
int shownOffset(const Field& f) {
  return f.scrolls ? std::max(usedLength(f) - f.view, 0) : 0;
}

// The least sideways scroll that keeps the cursor cell in view. The cell
// past the last character comes into view only while the cursor stands
// there, and then the view shows one character fewer.
void followCursor(Field& f, int position) {
  if (!f.scrolls) {
    f.offset = 0;
    return;
  }
  int offset = std::min(f.offset, position);
  offset = std::max(offset, position - f.view + 1);
  offset = std::min(offset, std::max(length(f) - f.view, position - f.view + 1));
  f.offset = std::max(offset, 0);
}

void draw(const Field& f) {
  Bytes shown =
      f.display.substr(static_cast<std::size_t>(f.offset), static_cast<std::size_t>(f.view));
  // The cell past the last character, when in view, is blank.
  shown.resize(static_cast<std::size_t>(f.view), ' ');
  writeAt(f.row, f.column, shown, f.foreground, f.background);
}

void redraw(const Field& f) {
  if (f.mousePresent) mouseHide();
  draw(f);
}

void placeCursor(const Field& f, int position) {
  moveCursor(f.row, f.column + position - f.offset);
  if (position == length(f)) {
    setCursorVisible(false);
    return;
  }
  if (insertToggleOn()) {
    setCursorShape(kBlockFirstLine, kBlockLastLine);
  } else {
    setCursorShape(kUnderlineFirstLine, kUnderlineLastLine);
  }
  setCursorVisible(true);
}

// The next key or paste, or kClickKey for a completed left click anywhere.
KeyOrPaste nextInput(InputWait& waiting, int& mouseRow, int& mouseColumn) {
  UserInput input = nextUserInput(waiting);
  KeyOrPaste next;
  next.key = input.key;
  next.paste = input.kind == UserInput::Kind::Paste;
  next.text = std::move(input.text);
  if (input.kind == UserInput::Kind::Click) {
    next.key = kClickKey;
    mouseRow = input.row;
    mouseColumn = input.column;
  }
  return next;
}

// The character codes a key types; the others are keys or no keys.
bool typesCharacter(int code) {
  return code >= 32 && code <= 254;
}

unsigned char applyCaseRule(const Bytes& allowed, unsigned char typed) {
  if (allowed.empty()) return typed;
  if (allowed[0] == kFoldToUpper) return cp437UpperCase(typed);
  if (allowed[0] == kFoldToLower) return cp437LowerCase(typed);
  return typed;
}

// Types one character at the position, as its key does: the case rule, the
// allowed set, the field's width and the Insert toggle decide. False when
// the field did not take it.
bool typeCharacter(Field& f, const Bytes& allowed, int& position, unsigned char code) {
  const char typed = static_cast<char>(applyCaseRule(allowed, code));
  if (position >= length(f) || allowed.find(typed) == Bytes::npos) return false;
  if (insertToggleOn()) {
    f.display[static_cast<std::size_t>(position)] = typed;
  } else {
    f.display.insert(static_cast<std::size_t>(position), 1, typed);
    f.display.pop_back();
  }
  ++position;
  return true;
}

void commit(const Field& f, Bytes& text) {
  Bytes committed = trimLeadingBlanks(f.display.substr(0, static_cast<std::size_t>(usedLength(f))));
  committed.resize(text.size(), ' ');
  text = committed;
}

}  // namespace

void editField(const Bytes& allowed, Bytes& text, int mousePresent, int& mouseRow, int& mouseColumn,
               int fillChar, int row, int column, KeyCode& key, int attr, int viewWidth) {
  Field f;
  splitAttribute(attr, f.foreground, f.background);
  if (mousePresent) mouseHide();
  f.fill = static_cast<char>(fillChar);
  f.display = displayOf(text, f.fill);
  f.row = row;
  f.column = column;
  f.mousePresent = mousePresent;
  const int textLength = length(f);
  f.view = viewWidth > 0 && viewWidth < textLength ? viewWidth : textLength;
  // Never past the screen's right edge either.
  const int screenRoom = kScreenColumns - column + 1;
  if (screenRoom >= 1 && screenRoom < f.view) f.view = screenRoom;
  f.scrolls = f.view < textLength;
  f.offset = shownOffset(f);
  draw(f);
  if (key == kDrawOnlyKey) return;

  InputWait waiting;
  waiting.mousePresent = mousePresent;
  waiting.pastes = true;
  waiting.pointerUse = [](int, int) { return PointerUse::Click; };
  int position = static_cast<int>(trimTrailingBlanks(text).size());
  int drawnOffset = f.offset;
  for (;;) {
    followCursor(f, position);
    if (f.offset != drawnOffset) {
      redraw(f);
      drawnOffset = f.offset;
    }
    placeCursor(f, position);

    const KeyOrPaste input = nextInput(waiting, mouseRow, mouseColumn);
    key = input.key;
    bool changed = false;
    bool done = false;
    const int used = usedLength(f);
    if (input.paste) {
      // Typed as its characters would be; one a key would only beep for is
      // left out, so that a paste never rings a bell per character.
      for (const char c : input.text) {
        const auto code = static_cast<unsigned char>(c);
        if (typesCharacter(code) && typeCharacter(f, allowed, position, code)) changed = true;
      }
    } else {
      switch (key) {
        case kKeyBackspace:
          if (position > 0) {
            f.display.erase(static_cast<std::size_t>(position - 1), 1);
            f.display.push_back(f.fill);
            --position;
            changed = true;
          }
          break;
        case kKeyEnter:
        case kKeyTab:
        case kKeyUp:
        case kKeyDown:
        case kClickKey:
          commit(f, text);
          done = true;
          break;
        case kKeyEsc:
          f.display = displayOf(text, f.fill);
          changed = true;
          done = true;
          break;
        case kKeyHome:
          position = 0;
          break;
        case kKeyLeft:
          if (position > 0) --position;
          break;
        case kKeyRight:
          if (position < used) ++position;
          break;
        case kKeyEnd:
          position = used;
          break;
        case kKeyIns:
          // The key reader has flipped the toggle; the shape shows the new mode.
          if (insertToggleOn()) {
            setCursorShape(kBlockFirstLine, kBlockLastLine);
          } else {
            setCursorShape(kUnderlineFirstLine, kUnderlineLastLine);
          }
          break;
        case kKeyDel:
          if (position < textLength) {
            f.display.erase(static_cast<std::size_t>(position), 1);
            f.display.push_back(f.fill);
            changed = true;
          }
          break;
        default:
          if (typesCharacter(key)) {
            changed = typeCharacter(f, allowed, position, static_cast<unsigned char>(key));
          } else {
            beep();
          }
          break;
      }
    }

    if (done) {
      if (f.scrolls) f.offset = shownOffset(f);
      if (changed || f.offset != drawnOffset) redraw(f);
      return;
    }
    if (changed) {
      followCursor(f, position);
      redraw(f);
      drawnOffset = f.offset;
    }
  }
}

}  // namespace swaptex
