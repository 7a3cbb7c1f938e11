// What a change and a restore say: the lines of the messages they return
// (words, and the paths they name), the reasons they give, and the
// sentences of a run stopped by a signal, which name host files so that no
// byte of their names can act on the terminal.
#pragma once

#include <cstdint>
#include <string>

#include "engine/change.h"
#include "platform/disk/disk.h"

namespace swaptex {

// Lines of a message.
MessageLine words(const Bytes& text);
// Why what the path before it names failed.
MessageLine reasonWords(const Bytes& text);
// A backup or a log: by its DOS path beside the file, by its host path in a
// directory of backups, where it has no DOS name.
MessageLine targetLine(const DerivedTarget& target, const Bytes& dosPath);
MessageLine pathLine(const Bytes& dosPath, const std::string& hostPath);
// A DOS path's line, its host path found now ("" where it resolves to none).
MessageLine pathLine(const Bytes& dosPath);
// A hidden host file that has no DOS name: its host path on both.
MessageLine hostPathLine(const std::string& hostPath);
Bytes errorSentence(const DiskError& failure);
extern const Bytes kShrankSentence;

// For messages on stderr, where the user needs the host's name, shown so
// that no byte of it can act on the terminal.
std::string hostNameFor(const Bytes& dosPath);

// Why the file could not be opened for a change, by the error's number.
Bytes openFailureReason(const DiskError& failure);
// Why a backup or a log could not be written at its name.
Bytes targetFailureReason(const DerivedTarget& target, const DiskError& failure);
// "1 occurrence was", "2 occurrences were".
Bytes changesSaid(std::int64_t count);

// What a change was closing when it stopped: every occurrence was written
// by then, and with the log the file was on the disk too.
enum class Closing { Nothing, TheFile, TheLog };

// Where a change that stopped left the file, for a box: unchanged, every
// occurrence written but the file or its log perhaps not wholly on the
// disk, or partly changed; then the backup, which holds the original.
void sayWhereTheFileIs(bool fileTouched, Closing closing, std::int64_t changesWritten,
                       std::int64_t changesLogged, const MessageLine& backup, Message& lines);

// The message of a run stopped by a signal: where it left the files, said
// by one of the where... sentences (host names, made safe, of the file,
// its backup and its log).
std::string stoppedBySignal(const std::string& where);
std::string whereBeforeTheChange(const std::string& file, const std::string& backup);
std::string whereWhileChanging(const std::string& file, const std::string& backup,
                               const std::string& log, bool fileTouched,
                               std::int64_t changesWritten);
std::string whereAfterTheChange(const std::string& file, const std::string& backup);
// A batch stopped before this file's change began.
std::string whereBeforeTheFiles(const std::string& file);

}  // namespace swaptex
