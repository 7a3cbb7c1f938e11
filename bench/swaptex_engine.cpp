// swaptex-engine FILE FIND REPLACE: runs the change of the program on one
// host file without a terminal, for benchmarks and checks. The texts come in
// UTF-8 and become code-page-437 bytes the way typed keys do. Prints the
// number of changes; a failure prints what the program's box said.
#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/change_engine.h"
#include "mouse/mouse.h"
#include "platform/backend.h"
#include "platform/cp437.h"
#include "platform/disk.h"
#include "platform/host_text.h"
#include "platform/scripted_backend.h"
#include "ui/text.h"

namespace swaptex {
namespace {

constexpr std::size_t kFieldWidth = 40;

int usageError(const std::string& message) {
  std::fprintf(stderr, "swaptex-engine: %s\n", message.c_str());
  std::fprintf(stderr, "usage: swaptex-engine FILE FIND REPLACE\n");
  return 2;
}

std::string utf8Of(const Bytes& bytes) {
  std::string out;
  for (const char c : bytes) out += utf8Glyph(static_cast<unsigned char>(c));
  return out;
}

// What the failure box showed, one line each, without the blank lines.
int reportFailure() {
  const TextTable& lines = lastChangeFailure();
  bool any = false;
  for (int i = 1; i <= tableCount(lines); ++i) {
    const Bytes text = trimTrailingBlanks(trimLeadingBlanks(lines[i]));
    if (text.empty()) continue;
    std::fprintf(stderr, "swaptex-engine: %s\n", utf8Of(text).c_str());
    any = true;
  }
  if (!any) std::fprintf(stderr, "swaptex-engine: the change failed\n");
  return 1;
}

int run(int argc, char** argv) {
  if (argc != 4) return usageError("three arguments expected");
  Bytes findText;
  Bytes replaceText;
  if (!utf8ToCp437(argv[2], findText)) {
    return usageError("FIND holds a character that code page 437 does not have");
  }
  if (!utf8ToCp437(argv[3], replaceText)) {
    return usageError("REPLACE holds a character that code page 437 does not have");
  }
  if (findText.empty() || findText.size() > kFieldWidth) {
    return usageError("FIND must have 1 to 40 characters");
  }
  if (replaceText.size() != findText.size()) {
    return usageError("FIND and REPLACE must have the same number of characters");
  }

  char* resolved = realpath(argv[1], nullptr);
  if (resolved == nullptr) {
    std::fprintf(stderr, "swaptex-engine: %s: no such file\n", visibleText(argv[1]).c_str());
    return 1;
  }
  const std::string hostPath = resolved;
  free(resolved);

  installBackend(std::make_unique<ScriptedBackend>());
  const int mousePresent = mouseReset() != 0 ? 1 : 0;
  diskState().currentHostOverride = hostPath.substr(0, hostPath.rfind('/') + 1);
  Bytes fileName;
  try {
    fileName = dosPathOfHost(hostPath);
  } catch (const DosError& error) {
    std::fprintf(stderr, "swaptex-engine: %s: %s\n", visibleText(hostPath).c_str(),
                 dosErrorText(error.number));
    return 1;
  }

  std::int64_t changeCount = kChangeFailed;
  try {
    changeCount = replaceInFile(fileName, findText, replaceText, mousePresent);
  } catch (const ScriptExhausted&) {
    // A failure box waits for a key that never comes.
    return reportFailure();
  }
  if (changeCount == kChangeFailed) return reportFailure();
  std::printf("%lld\n", static_cast<long long>(changeCount));
  return 0;
}

}  // namespace
}  // namespace swaptex

int main(int argc, char** argv) {
  return swaptex::run(argc, argv);
}
