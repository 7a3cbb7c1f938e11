#include "engine/change_record.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace swaptex {

namespace {

std::uint64_t fnv1a64(const Bytes& bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

// The line of a record that names where the backup went, when not beside
// the file.
constexpr std::string_view kBackupPathLine = "backup-path ";

// Room for a file's name and a backup's whole path.
constexpr std::size_t kMostRecordBytes = 16384;

}  // namespace

ChangeRecord changeRecordOf(int file, DirectoryHold directory) {
  const Bytes name = hostNameOfFile(file);
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a64(name)));
  // A hash keeps the record's name short however long the file's is.
  ChangeRecord record;
  record.name = ".swaptex-unfinished-" + std::string(hash);
  record.hostPath = hostPathBesideFile(file, record.name);
  record.directory = directory ? std::move(directory) : holdDirectoryOfFile(file);
  record.text = "A change of this file did not finish:\n" + name + "\n";
  return record;
}

RecordFound findChangeRecord(const ChangeRecord& record, unsigned fileOwner) {
  RecordFound found;
  const SmallFileRead read = readSmallFile(record.directory, record.name, kMostRecordBytes);
  if (!read.present) return found;
  if (!read.readable) {
    // Something there that cannot be read (no plain file, or a failing
    // disk) is nobody's record to ignore.
    found.present = true;
    found.foreign = true;
    found.unreadable = true;
    found.owner = read.owner;
    return found;
  }
  const std::string& content = read.content;
  // A record of another name with the same hash is not this file's.
  if (!content.starts_with(record.text)) return found;
  found.present = true;
  found.owner = read.owner;
  found.foreign = read.owner != geteuid() && read.owner != fileOwner && read.owner != 0;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  if (std::sscanf(content.c_str() + record.text.size(), "backup %llu %llu", &device, &inode) == 2) {
    found.backup = {static_cast<dev_t>(device), static_cast<ino_t>(inode)};
  }
  // The last line, to the end: a path may hold a line break.
  const std::string_view rest = std::string_view(content).substr(record.text.size());
  const std::size_t line = rest.find(kBackupPathLine);
  if (line != std::string_view::npos && (line == 0 || rest[line - 1] == '\n') &&
      rest.ends_with('\n')) {
    const std::string_view path = rest.substr(line + kBackupPathLine.size());
    found.backupPath = path.substr(0, path.size() - 1);
  }
  return found;
}

bool changeRecorded(const ChangeRecord& record) {
  return findChangeRecord(record, geteuid()).present;
}

void writeChangeRecord(const ChangeRecord& record) {
  std::string text = record.text;
  if (record.backup.inode != 0) {
    text += "backup " + std::to_string(record.backup.device) + " " +
            std::to_string(record.backup.inode) + "\n";
  }
  if (!record.backupPath.empty()) text += std::string(kBackupPathLine) + record.backupPath + "\n";
  // Whatever is at the name is no record of this file. Readable by all, so
  // that another user's run of a shared file sees it.
  writeSmallFile(record.directory, record.name, text, 0644);
}

void removeChangeRecord(const ChangeRecord& record) {
  removeHostFile(record.directory, record.name);
}

}  // namespace swaptex
