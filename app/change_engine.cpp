#include "app/change_engine.h"

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "app/commands.h"
#include "mouse/mouse.h"
#include "platform/console.h"
#include "platform/signals.h"
#include "platform/timing.h"
#include "ui/colours.h"

namespace swaptex {

namespace {

// The progress window and its text window.
constexpr int kFrameTop = 4;
constexpr int kFrameLeft = 10;
constexpr int kFrameBottom = 23;
constexpr int kFrameRight = 71;
constexpr int kFrameColour = kYellow;
constexpr int kWindowBlue = kBlue;
constexpr int kTextColour = kLightGrey;
constexpr int kTitleColour = kBrightWhite;
// The title's brackets on the top edge begin here.
constexpr int kTitleColumn = kFrameLeft + 4;
constexpr int kTextRows = kFrameBottom - kFrameTop - 1;
// Where the share done stands on the bottom edge: " 42% " right-aligned in a
// field of six that ends two columns inside the corner.
constexpr int kShareColumn = 65;
constexpr int kShareWidth = 6;

// The caller gets the pointer shown, however often it was hidden before.
void showPointer(int mousePresent) {
  if (mousePresent) mouseUnhide();
}

void showFailure(const Message& message, int mousePresent) {
  TextTable lines(1);
  for (const Bytes& line : boxLinesOf(message)) lines.push_back(line.substr(0, kBoxLineWidth));
  lines.emplace_back();
  setTextWindow(1, 1, kScreenRows, kScreenColumns);
  showProgramBox(lines, mousePresent);
  showPointer(mousePresent);
}

void drawProgressWindow() {
  drawGrowingBox(kFrameTop, kFrameLeft, kFrameBottom, kFrameRight, kFrameColour, kWindowBlue);
  writeAt(kFrameTop, kTitleColumn, "[               ]", kFrameColour, kWindowBlue);
  writeAt(kFrameTop, kTitleColumn + 1, " Swaptex v 4.2 ", kTitleColour, kWindowBlue);
  setColourPair(kTextColour, kWindowBlue);
  setTextWindow(kFrameTop + 1, kFrameLeft + 1, kFrameBottom - 1, kFrameRight - 1);
  clearScreen();
}

// What the progress window shows. Occurrences can come by the million: only
// those a frame can show are written, when a frame is due at the end of a
// step, so that the screen at every frame is what listing each one would
// have made it, with the share of the work done so far.
struct ProgressView {
  Bytes text;                        // the search text as the lines show it
  std::deque<std::int64_t> waiting;  // positions not yet written, the last kTextRows
  bool lineShown = false;

  void writeWaiting() {
    for (const std::int64_t position : waiting) {
      if (lineShown) newLine();
      writeText(occurrenceLine(text, position));
      lineShown = true;
    }
    waiting.clear();
  }

  void found(std::int64_t position) {
    // Each line fills a row at least, so older ones would scroll away.
    if (waiting.size() == static_cast<std::size_t>(kTextRows)) waiting.pop_front();
    waiting.push_back(position);
  }

  // The label goes first: should its write bring out the frame, the frame
  // shows no share older than its lines.
  void frame(std::int64_t done, std::int64_t total) {
    share(done, total);
    writeWaiting();
    refreshScreen();
  }

  // A run without bytes to read is done as well.
  void share(std::int64_t done, std::int64_t total) {
    const int percent =
        total <= 0
            ? 100
            : static_cast<int>(static_cast<double>(done) * 100.0 / static_cast<double>(total));
    Bytes label(" ");
    label += std::to_string(std::clamp(percent, 0, 100));
    label += "% ";
    const Bytes field = Bytes(kShareWidth - label.size(), '\xC4') + label;
    Bytes cells;
    const char attribute = static_cast<char>(kWindowBlue * 16 + kFrameColour);
    for (const char c : field) {
      cells += c;
      cells += attribute;
    }
    writeCells(cellOffset(kFrameBottom, kShareColumn), cells);
  }
};

}  // namespace

std::int64_t replaceInFile(const Bytes& fileName, Bytes& findText, const Bytes& replaceText,
                           int mousePresent) {
  ScreenChange change;
  return replaceInFile(fileName, findText, replaceText, mousePresent, change);
}

std::int64_t replaceInFile(const Bytes& fileName, Bytes& findText, const Bytes& replaceText,
                           int mousePresent, ScreenChange& change) {
  change.fileReplaced = false;
  change.alreadyReplaced = 0;
  findText = foldedText(findText, CaseFolding::Cp437);
  // Nothing could be found, or the file would change its length.
  if (findText.empty() || replaceText.size() != findText.size()) return 0;

  ChangeRequest request;
  request.fileName = fileName;
  request.findText = findText;
  request.replaceText = replaceText;
  request.folding = CaseFolding::Cp437;
  request.chosen = change.chosen;

  ProgressView view;
  view.text = findText;
  bool drawn = false;
  ChangeCallbacks callbacks;
  callbacks.started = [&] {
    drawProgressWindow();
    view.share(0, 1);
    drawn = true;
  };
  callbacks.found = [&](std::int64_t position) { view.found(position); };
  // The clock is read once a step, not once an occurrence.
  callbacks.progress = [&](std::int64_t done, std::int64_t total) {
    if (screenFrameDue()) view.frame(done, total);
  };
  callbacks.pendingSignal = [] { return pendingTerminationSignal(); };

  ChangeResult result;
  {
    const TerminationSignalsHeld held;
    result = runChange(request, callbacks);
  }
  if (drawn) view.writeWaiting();
  // Held off until the step in hand was done.
  if (result.stopSignal != 0) exitForSignal(result.stopSignal, result.stopMessage);
  // A signal between the run's last look and the end of the deferral.
  if (const int signal = pendingTerminationSignal(); signal != 0) {
    exitForSignal(signal, "swaptex: stopped by a signal");
  }
  if (!result.failure.empty()) {
    showFailure(result.failure, mousePresent);
    setTextWindow(1, 1, kScreenRows, kScreenColumns);
    return kChangeFailed;
  }
  if (drawn) view.share(1, 1);
  setTextWindow(1, 1, kScreenRows, kScreenColumns);
  showPointer(mousePresent);
  change.fileReplaced = result.fileReplaced;
  change.alreadyReplaced = result.alreadyReplaced;
  return result.changeCount;
}

void drawGrowingBox(int top, int left, int bottom, int right, int fg, int bg) {
  mouseHide();
  setColourPair(fg, bg);
  const int width = right - left;
  const int height = bottom - top;
  const Bytes horizontal(static_cast<std::size_t>(std::max(width, 0)), '\xC4');
  // Each edge a character, a run and a character (built so, since GCC
  // takes a literal plus a string for an overlapping copy).
  const auto edge = [](char first, const Bytes& middle, char last) {
    Bytes text(1, first);
    text += middle;
    text += last;
    return text;
  };
  const Bytes bottomEdge = edge('\xC0', horizontal, '\xD9');
  writeAt(top, left, edge('\xDA', horizontal, '\xBF'), fg, bg);
  for (int k = 1; k <= height - 1; ++k) {
    writeAt(top + k, left, edge('\xB3', Bytes(horizontal.size(), ' '), '\xB3'), fg, bg);
    writeAt(top + k + 1, left, bottomEdge, fg, bg);
    wait(0.03);
  }
  writeAt(bottom, left, bottomEdge, fg, bg);
  mouseShow();
}

void resultReportLines(const Bytes& findText, const Bytes& replaceText, std::int64_t changeCount,
                       const Bytes& fileName, TextTable& boxLines, bool fileReplaced,
                       std::int64_t alreadyReplaced) {
  if (boxLines.size() < 6) boxLines.resize(6);
  if (changeCount == 0 && alreadyReplaced > 0) {
    const Bytes said =
        std::to_string(alreadyReplaced) +
        (alreadyReplaced == 1 ? " occurrence already reads " : " occurrences already read ") +
        replaceText + ";";
    const Bytes rest = "nothing changed";
    // One line where it fits in a box, else the two halves.
    if (said.size() + 1 + rest.size() <= kBoxLineWidth) {
      boxLines[1] = said + " " + rest;
      boxLines[2] = Bytes();
    } else {
      boxLines[1] = said;
      boxLines[2] = rest;
    }
  } else if (changeCount != 0) {
    boxLines[1] = "Changed >" + findText + "<";
    boxLines[2] = "to >" + replaceText + "<" + " " + std::to_string(changeCount) + " Times";
  } else {
    const Bytes prefix = "in ";
    boxLines[1] = "Match Not Found";
    boxLines[2] = prefix + shortenPathLeft(fileName, kBoxLineWidth - prefix.size());
  }
  boxLines[3].clear();
  boxLines[4].clear();
  if (fileReplaced) {
    boxLines[3] = "Another program replaced the file meanwhile:";
    boxLines[4] = "the file now at its name was not changed.";
    boxLines[5].clear();
  }
}

}  // namespace swaptex
