/*
 * Gives a run its file handling and its file names. The closing functions zero the caller's file
 * number, so a later closeQuietly on it does nothing, and sameContent overwrites whatever the
 * caller's IoBuffer held. Most name functions work on text alone, while chosenFileOf,
 * dosPathNamedByLog and recordedBackupOf may go on to the disk.
 */
#include "engine/run_support.h"

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/disk/dos_names.h"

namespace swaptex {

namespace {

constexpr std::size_t kCompareStepBytes = std::size_t{128} << 10;
// The start of a log's first line.
const Bytes kLogHeading = "Location log for ";

std::size_t nameStart(const Bytes& path) {
  // Either slash ends the directory part; with neither, a drive prefix is skipped, so "C:A.TXT"
  // gives 2.
  const std::size_t cut = path.find_last_of("\\/");
  if (cut != Bytes::npos) return cut + 1;
  return path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

Bytes derivedName(const Bytes& fileName, const char* extension) {
  // Searching from the name's start keeps a dot in a directory from being taken: "C:\A.B\N.TXT"
  // becomes "C:\A.B\N.BAK".
  const std::size_t dot = fileName.find('.', nameStart(fileName));
  return fileName.substr(0, dot == Bytes::npos ? fileName.size() : dot) + "." + extension;
}

}  // namespace

void IoBuffer::Free::operator()(char* memory) const {
  free(memory);
}

char* IoBuffer::reserve(std::size_t size) {
  if (size > capacity) {
    // aligned_alloc wants a multiple of the alignment, so 5000 bytes become 8192.
    const std::size_t rounded = (size + kPageBytes - 1) / kPageBytes * kPageBytes;
    // Growing frees the old block without copying it, so earlier pointers and contents are lost.
    data.reset(static_cast<char*>(aligned_alloc(kPageBytes, rounded)));
    if (!data) throw std::bad_alloc();
    capacity = rounded;
  }
  return data.get();
}

void closeQuietly(int& file) {
  if (file == 0) return;
  const int number = file;
  // Cleared before the call, so the number is forgotten even when closing throws.
  file = 0;
  try {
    closeFile(number);
  } catch (const DosError&) {
    // The run already failed or is being stopped; the first error is the one told.
  }
}

void closeChecked(int& file) {
  const int number = file;
  file = 0;
  closeFile(number);
}

void readExactly(int file, std::int64_t offset, char* data, std::size_t count) {
  if (readSpan(file, offset, data, count) != count) throw FileShrank{};
}

bool sameContent(int a, int b, IoBuffer& buffer) {
  const std::int64_t length = fileLength(a);
  if (fileLength(b) != length) return false;
  // One block serves both files: the first half for a, the second for b.
  char* left = buffer.reserve(2 * kCompareStepBytes);
  char* right = left + kCompareStepBytes;
  for (std::int64_t offset = 0; offset < length;
       offset += static_cast<std::int64_t>(kCompareStepBytes)) {
    const std::size_t got = readSpan(a, offset, left, kCompareStepBytes);
    if (readSpan(b, offset, right, kCompareStepBytes) != got ||
        std::memcmp(left, right, got) != 0) {
      return false;
    }
    // Both files ended at the same offset, short of the length taken at the start.
    if (got == 0) break;
  }
  return true;
}

std::string hostDirectoryOf(const std::string& hostPath) {
  const std::size_t cut = hostPath.rfind('/');
  if (cut == std::string::npos) return ".";
  // For "/a.txt" the cut is 0 and substr would give an empty path.
  return cut == 0 ? std::string("/") : hostPath.substr(0, cut);
}

Bytes chosenAliasOf(const Bytes& fileName) {
  Bytes alias = upperAscii(fileName.substr(nameStart(fileName)));
  while (alias.size() > 1 && alias.back() == '.') alias.pop_back();
  return alias;
}

Bytes derivedAliasOf(const Bytes& chosenAlias, const char* extension) {
  // Without a dot, find gives npos and min falls back to the whole alias: "README" becomes
  // "README.BAK".
  return chosenAlias.substr(0, std::min(chosenAlias.find('.'), chosenAlias.size())) + "." +
         extension;
}

Bytes extensionOf(const Bytes& fileName) {
  const std::size_t dot = fileName.find('.', nameStart(fileName));
  return dot == Bytes::npos ? Bytes() : fileName.substr(dot + 1);
}

Bytes backupNameOf(const Bytes& fileName) {
  return derivedName(fileName, "BAK");
}

Bytes logNameOf(const Bytes& fileName) {
  return derivedName(fileName, "LOG");
}

ChosenFile chosenFileOf(const ChosenFile& chosen, const Bytes& fileName) {
  return chosen.hostPath.empty() ? chooseFile(fileName) : chosen;
}

Bytes dosPathNamedByLog(const DerivedTarget& log) {
  // The heading's line is far shorter.
  constexpr std::size_t kHeadingBytes = 4096;
  const Bytes head = firstBytesOfTarget(log, kHeadingBytes);
  if (!head.starts_with(kLogHeading)) return {};
  const std::size_t end = head.find("\r\n");
  // A first line not ended within the bytes read names no file, rather than a cut path.
  if (end == Bytes::npos) return {};
  return head.substr(kLogHeading.size(), end - kLogHeading.size());
}

Bytes hostBackupNameOf(const Bytes& chosenHostName) {
  return chosenHostName + ".bak";
}

Bytes hostLogNameOf(const Bytes& chosenHostName) {
  return chosenHostName + ".log";
}

DerivedTarget recordedBackupOf(const std::string& backupPath, const Bytes& chosenHostName) {
  // Returned as it stands when the recorded path is not absolute or the lookup raises DosError.
  DerivedTarget target;
  target.hostNamed = true;
  target.hostPath = backupPath;
  if (backupPath.empty() || backupPath[0] != '/') return target;
  try {
    return hostTargetIn(hostDirectoryOf(backupPath), hostBackupNameOf(chosenHostName),
                        chosenHostName);
  } catch (const DosError&) {
    return target;
  }
}

}  // namespace swaptex
