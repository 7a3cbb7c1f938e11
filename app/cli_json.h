// The command line's JSON Lines (--json): one object a name of the run, in
// the order of the names, then one summary object, each on a line of its
// own. In: what the run learnt of a name. Out: the line, ending in "\n".
//
// Strings are the bytes given where they are UTF-8; every byte that is not
// part of valid UTF-8 is written as the lone surrogate \udc80 to \udcff (the
// byte plus 0xDC00), so that a reader that decodes with surrogateescape, as
// Python's os.fsencode does, gets the bytes back. Control characters are
// escaped as \u00XX, as JSON requires.
#pragma once

#ifndef SWAPTEX_APP_INSIDE
#error "app/cli_json.h is private to app"
#endif

#include <cstdint>
#include <string>
#include <vector>

namespace swaptex {

// What became of a name: changed, no-match, no-change (every occurrence
// holds REPLACE already), would-change (a dry run), restored, refused
// (nothing was written: a check said no), failed.
struct JsonName {
  std::string file;  // the name as given
  std::string path;  // the absolute host path; "" for none (null)
  const char* status = "failed";
  std::int64_t occurrences = 0;
  std::int64_t changed = 0;
  std::string backup;  // "" for none (null)
  std::string log;
  // Where a file failed or was refused: what failed, the host's error
  // number (0 for none) and the whole message.
  bool hasError = false;
  std::string what;
  int errorNumber = 0;
  std::string message;
  // With -v: the offsets (from 0) of the occurrences.
  bool withOffsets = false;
  std::vector<std::int64_t> offsets;
  // A second name of a file the run had already: that earlier name.
  std::string sameAs;
};

struct JsonSummary {
  std::int64_t files = 0;
  std::int64_t changed = 0;
  std::int64_t noMatch = 0;
  std::int64_t noChange = 0;
  std::int64_t wouldChange = 0;
  std::int64_t restored = 0;
  std::int64_t refused = 0;
  std::int64_t failed = 0;
  std::int64_t occurrences = 0;
  int exit = 0;
};

// A string as JSON, quotes and all.
std::string jsonString(const std::string& bytes);
std::string jsonLineOf(const JsonName& name);
std::string jsonLineOf(const JsonSummary& summary);

}  // namespace swaptex
