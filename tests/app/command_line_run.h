// Runs the command line in a test with what it prints captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"

namespace swaptex::testing {

struct CommandLineOutcome {
  int status = 0;
  std::string out, err;
};

// What a temporary file holds; it is closed after.
inline std::string contentOf(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    text.append(buffer, got);
  }
  std::fclose(file);
  return text;
}

// into: where stdout goes instead of a file read back (closed after).
inline CommandLineOutcome runCaptured(const CommandLine& commandLine, std::FILE* into = nullptr) {
  std::FILE* out = into != nullptr ? into : std::tmpfile();
  std::FILE* err = std::tmpfile();
  CommandLineOutcome outcome;
  outcome.status = runCommandLine(commandLine, out, err);
  if (into != nullptr) {
    std::fclose(into);
  } else {
    outcome.out = contentOf(out);
  }
  outcome.err = contentOf(err);
  return outcome;
}

// The arguments read as in a UTF-8 locale (a usage error fails the test),
// then run with what they print captured.
inline CommandLineOutcome runArguments(const std::vector<std::string>& arguments) {
  CommandLine commandLine;
  std::string error;
  EXPECT_TRUE(parseCommandLine(arguments, "UTF-8", commandLine, error)) << error;
  return runCaptured(commandLine);
}

}  // namespace swaptex::testing
