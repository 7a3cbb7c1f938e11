#include "engine/derived_files.h"

#include <cstdio>
#include <string_view>

#include "engine/messages.h"
#include "engine/run_support.h"
#include "platform/disk/dos_names.h"

namespace swaptex {

namespace {

constexpr std::string_view kMarkHeading = "swaptex ";

const char* roleWord(DerivedRole role) {
  return role == DerivedRole::Backup ? "backup" : "log";
}

Bytes lastComponent(const std::string& hostPath) {
  return hostPath.substr(hostPath.rfind('/') + 1);
}

// Whether a mark names the chosen file in that role.
bool marksFile(const MarkOwner& owner, DerivedRole role, const ChosenFile& chosen) {
  if (!owner.valid || owner.role != role) return false;
  if (owner.hostPath == chosen.hostPath) return true;
  // Its directory was renamed: the same file by its name and identity. A
  // number the host gave again to another file has another name.
  return owner.identity.inode != 0 && owner.identity == chosen.identity &&
         lastComponent(owner.hostPath) == lastComponent(chosen.hostPath);
}

enum class Proof { Owned, Unmarked, OtherFile, Unreadable };
struct ProofFound {
  Proof proof = Proof::Unmarked;
  FileIdentity identity;  // of the entry looked at
  // Whose it is instead: by its mark (role and host path), or by a log's
  // heading (a DOS path).
  MarkOwner owner;
  Bytes headingOwner;
};

// A log's heading as proof, where marks cannot be kept.
ProofFound proofByHeading(const DerivedTarget& log, const ChosenFile& chosen) {
  ProofFound found;
  const Bytes named = dosPathNamedByLog(log);
  if (named.empty()) return found;
  try {
    if (hostPathOf(named) == chosen.hostPath) {
      found.proof = Proof::Owned;
      return found;
    }
  } catch (const DosError&) {
    // Names nothing there now: not this file.
  }
  found.proof = Proof::OtherFile;
  found.headingOwner = named;
  return found;
}

ProofFound proofOf(const DerivedTarget& target, DerivedRole role, const DerivedTarget& log,
                   const ChosenFile& chosen) {
  const FileMark mark = markOfTarget(target);
  ProofFound found;
  switch (mark.state) {
    case MarkState::Present:
      found.owner = ownerOfMark(mark.text);
      found.proof = marksFile(found.owner, role, chosen) ? Proof::Owned
                    : found.owner.valid                  ? Proof::OtherFile
                                                         : Proof::Unmarked;
      break;
    case MarkState::Absent:
      found.proof = Proof::Unmarked;
      break;
    case MarkState::Unreadable:
      found.proof = Proof::Unreadable;
      break;
    case MarkState::Unsupported:
      if (role == DerivedRole::Log) {
        found = proofByHeading(target, chosen);
      } else if (log.exists) {
        // The backup beside a log that lists this file.
        found = proofByHeading(log, chosen);
        found.owner.role = DerivedRole::Backup;
      }
      break;
  }
  found.identity = mark.identity;
  return found;
}

// Why a target that is not proven this file's may not serve.
Message proofReason(const ProofFound& found, DerivedRole role, const DerivedFilesQuery& query) {
  switch (found.proof) {
    case Proof::Owned:
      return {};
    case Proof::OtherFile: {
      const Bytes is = " It is the " +
                       Bytes(roleWord(found.owner.valid ? found.owner.role : role)) +
                       " of another file: ";
      return {reasonWords(is), found.headingOwner.empty() ? hostPathLine(found.owner.hostPath)
                                                          : pathLine(found.headingOwner)};
    }
    case Proof::Unreadable:
      return {reasonWords(" It cannot be read to tell whose it is. ")};
    case Proof::Unmarked:
      break;
  }
  if (query.use == DerivedUse::Restore) {
    return {reasonWords(" Nothing in it says it is this file's backup. "),
            words(" If it is, copy it over the file by hand. ")};
  }
  return {
      reasonWords(role == DerivedRole::Backup ? " It is no backup this program made of this file. "
                                              : " It is no log this program made of this file. "),
      words(query.backupDirOffered ? " Move it aside, or use --backup-dir. "
                                   : " Move it aside to change the file. ")};
}

// The target of one role, resolved: beside the file by its alias, or by its
// host name in the directory of backups.
DerivedTarget resolveTarget(const DerivedFilesQuery& query, const DirectoryHold& backups,
                            DerivedRole role) {
  const bool backup = role == DerivedRole::Backup;
  if (!query.backupDirectory.empty()) {
    const Bytes hostName =
        backup ? hostBackupNameOf(query.chosenHostName) : hostLogNameOf(query.chosenHostName);
    return hostTargetIn(backups, query.backupDirectory, hostName, query.chosenHostName);
  }
  DerivedTarget target = derivedTargetIn(query.fileDirectory,
                                         derivedAliasOf(query.chosenAlias, backup ? "BAK" : "LOG"),
                                         query.chosenHostName);
  target.dosPath = backup ? backupNameOf(query.fileName) : logNameOf(query.fileName);
  return target;
}

}  // namespace

std::string markTextOf(DerivedRole role, const ChosenFile& chosen) {
  // The path last, to the end: a host name may hold a line break.
  return std::string(kMarkHeading) + roleWord(role) + " of\n" +
         std::to_string(chosen.identity.device) + " " + std::to_string(chosen.identity.inode) +
         "\n" + chosen.hostPath;
}

MarkOwner ownerOfMark(const std::string& text) {
  MarkOwner owner;
  const std::size_t heading = text.find('\n');
  const std::size_t identity =
      heading == std::string::npos ? heading : text.find('\n', heading + 1);
  if (identity == std::string::npos || !text.starts_with(kMarkHeading)) return owner;
  const std::string_view role =
      std::string_view(text).substr(kMarkHeading.size(), heading - kMarkHeading.size());
  if (role != "backup of" && role != "log of") return owner;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  if (std::sscanf(text.c_str() + heading + 1, "%llu %llu", &device, &inode) != 2) return owner;
  owner.hostPath = text.substr(identity + 1);
  if (owner.hostPath.empty() || owner.hostPath[0] != '/') return owner;
  owner.valid = true;
  owner.role = role == "log of" ? DerivedRole::Log : DerivedRole::Backup;
  owner.identity = {static_cast<dev_t>(device), static_cast<ino_t>(inode)};
  return owner;
}

void markDerivedFile(int file, DerivedRole role, const ChosenFile& chosen) {
  markFile(file, markTextOf(role, chosen));
}

DerivedFilesQuery derivedFilesQueryOf(const Bytes& fileName, const ChosenFile& chosen, int dataFile,
                                      const DirectoryHold& fileDirectory,
                                      const std::string& backupDirectory, DerivedUse use) {
  DerivedFilesQuery query;
  query.fileDirectory = fileDirectory;
  query.fileName = fileName;
  query.chosen = chosen;
  query.chosen.identity = identityOfFile(dataFile);
  query.dataFile = dataFile;
  query.chosenAlias = chosenAliasOf(fileName);
  query.chosenHostName = hostNameOfFile(dataFile);
  query.backupDirectory = backupDirectory;
  query.use = use;
  return query;
}

DerivedFiles findDerivedFiles(const DerivedFilesQuery& query) {
  DerivedFiles files;
  const bool inBackups = !query.backupDirectory.empty();
  const bool change = query.use == DerivedUse::Change;
  const auto refuse = [&](DerivedRole role, Message reason, const DiskError& failure = {}) {
    files.refused = true;
    files.refusedRole = role;
    files.reason = std::move(reason);
    files.failure = failure;
    return files;
  };
  // The directory of backups, held from here on: entered once, without links.
  DirectoryHold backups;
  bool backupsHeld = !inBackups;
  for (const DerivedRole role : {DerivedRole::Backup, DerivedRole::Log}) {
    DerivedTarget& target = role == DerivedRole::Backup ? files.backup : files.log;
    bool resolved = false;
    try {
      if (inBackups) {
        // Set first, so that a refusal names it.
        target.hostNamed = true;
        target.hostPath = query.backupDirectory + "/" +
                          (role == DerivedRole::Backup ? hostBackupNameOf(query.chosenHostName)
                                                       : hostLogNameOf(query.chosenHostName));
      }
      if (!backupsHeld) {
        backups = holdDirectoryWithoutLinks(query.backupDirectory);
        backupsHeld = true;
      }
      target = resolveTarget(query, backups, role);
      resolved = true;
      // What is there must be a plain file that may be replaced; a new name
      // was made by derivedTargetIn.
      if (change) checkTargetReplaceable(target);
    } catch (const DosError& error) {
      // A restore reads no log: only the backup's must resolve.
      if (!change && role == DerivedRole::Log) {
        target = DerivedTarget{};
        continue;
      }
      if (inBackups && !resolved && error.number == kPathFileAccessError) {
        return refuse(role, {reasonWords(" A directory on its way is a link or no directory. ")},
                      error.failure);
      }
      return refuse(role,
                    {reasonWords(change ? targetFailureReason(target, error.failure)
                                        : errorSentence(error.failure))},
                    error.failure);
    }
    if (!target.exists) {
      if (!change && role == DerivedRole::Backup) {
        return refuse(role, {reasonWords(" It does not exist. ")});
      }
      if (change && target.hostPath.empty()) {
        return refuse(role, {reasonWords(" The name cannot be made here. ")});
      }
      continue;
    }
    // A restore reads nothing through a link, a directory or a device.
    if (!change && role == DerivedRole::Backup &&
        entryKindOfTarget(target) != EntryKind::RegularFile) {
      return refuse(role, {reasonWords(" It is not a plain file. ")});
    }
    // A hard link to the file at the derived name: it would be the file itself.
    if (targetIsFile(target, query.dataFile)) {
      if (!change) return refuse(role, {reasonWords(" It is the file itself. ")});
      files.heading = role == DerivedRole::Backup ? " The backup name is the file itself: "
                                                  : " The log name is the file itself: ";
      return refuse(role, {});
    }
    // Only a file of the chosen file's own name may serve: the short name
    // of another host file is never its backup or log.
    if (!target.hostNamed &&
        !isDerivedFileOf(query.chosenHostName, query.chosenAlias, target.hostName)) {
      return refuse(role, {reasonWords(" That name belongs to another file. ")});
    }
  }
  // Proven whose they are; where marks cannot be kept, the backup's proof
  // is the log beside it.
  for (const DerivedRole role : {DerivedRole::Backup, DerivedRole::Log}) {
    DerivedTarget& target = role == DerivedRole::Backup ? files.backup : files.log;
    if (!target.exists || (!change && role == DerivedRole::Log)) continue;
    const ProofFound found = proofOf(target, role, files.log, query.chosen);
    if (found.proof != Proof::Owned) return refuse(role, proofReason(found, role, query));
    target.checked = found.identity;
  }
  return files;
}

}  // namespace swaptex
