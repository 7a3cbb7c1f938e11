// The output of a command-line run. In: what the run learns of each name, in
// the order of the names (a change's result once its batch is back, a
// restore's, a note or a failure, a second name of a file the run has had),
// each occurrence as the engine finds it, the progress of the work, and at
// the end the run's tallies. Out: a line a file on out, the found lines
// before it (in a dry run with -v with each occurrence's line and the bytes
// around it), messages and the summary on err, and where err is a terminal
// that redraws lines, a progress bar there, cleared before any other line.
#pragma once

#ifndef SWAPTEX_APP_INSIDE
#error "app/cli_output.h is private to app"
#endif

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/command_line.h"
#include "engine/change.h"
#include "platform/disk/disk.h"

namespace swaptex {

// The bar on a terminal's stderr, shown once the run has taken half a
// second and cleared before any other line: for one file the share done
// and the speed, for several the share of the files and the file in hand.
struct ProgressBar {
  std::FILE* err = nullptr;
  bool enabled = false;
  std::int64_t files = 1;
  bool dryRun = false;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point drawnAt;
  bool shown = false;

  // Work done of total in the file of that number (from 1); filesDone of
  // the files are finished, in shares.
  void update(std::int64_t fileNumber, double filesDone, std::int64_t done, std::int64_t total);
  void clear();
};

// Where the preview of a file has got to: its own descriptor, and the line
// feeds counted before an offset, so that each occurrence's line is
// counted on from the one before it.
struct Preview {
  int file = 0;  // its number in the disk's table; 0: none
  bool opened = false;
  std::int64_t scanned = 0;
  std::int64_t lineFeeds = 0;
};

// What a run counts, for the summary and the exit status.
struct RunTally {
  std::int64_t named = 0;  // every name but the notes
  std::int64_t files = 0;  // distinct, and those that failed before a change
  std::int64_t changed = 0;
  std::int64_t occurrences = 0;
  std::int64_t unchanged = 0;
  std::int64_t failed = 0;
  bool anyFound = false;
};

// Where a run's output goes, and what became of it.
struct RunOutput {
  const CommandLine* commandLine = nullptr;
  std::FILE* out = nullptr;
  std::FILE* err = nullptr;
  ProgressBar bar;
  // The reason of the first failed write to out, kept: by the end errno
  // says what a later call found, and a failed flush leaves nothing to retry.
  int outError = 0;
};

// The output of a run of that many files, for the bar, which shows only
// where err is a terminal that redraws lines, and not with quiet.
void startOutput(RunOutput& output, const CommandLine& commandLine, std::FILE* out, std::FILE* err,
                 std::int64_t files);

// Out flushed; a failure is kept for endOutput to say.
void flushOut(RunOutput& output);

// "swaptex: NAME: TEXT" on err: a note on a name, or why it failed.
void sayOnErr(RunOutput& output, const std::string& name, const std::string& text);

// A name of a file the run has had already, under the name earlier.
void saySameFile(RunOutput& output, const std::string& name, const std::string& earlier);

// Whether occurrences are said as they are found (the engine's found
// callback is then sayFound).
bool listsOccurrences(const CommandLine& commandLine);

// The occurrence at position (from 1) in the chosen file of that name; in a
// dry run with verbose with its line and the bytes around it, read through
// preview, which the caller keeps for the file and closes with closePreview.
void sayFound(RunOutput& output, Preview& preview, const std::string& name,
              const ChosenFile& chosen, std::int64_t position);
void closePreview(const Preview& preview);

// The line of a change (with quiet, none for a file with nothing to
// change), and on err why it failed or that the file was replaced meanwhile.
void sayChange(RunOutput& output, const std::string& name, const ChangeResult& result);

// The line of a restore (with quiet, none for a file that already holds its
// backup), or on err why it failed.
void sayRestore(RunOutput& output, const std::string& name, const RestoreResult& result);

// The end of the run's output: the bar cleared, the summary on err when more
// than one file was named and not quiet, out flushed. False after saying on
// err that what went to out did not all arrive.
bool endOutput(RunOutput& output, const RunTally& tally);

}  // namespace swaptex
