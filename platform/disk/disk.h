// The DOS view of the host disk: drive C: is a host directory (the root
// "/" by default), paths are DOS paths in aliases (dos_names.h), files are
// small numbers, and failures raise numbered errors as BASIC knew them.
//
// Only directories and regular files are visible (links as what they point
// to); dot-names are hidden. Nothing here ever opens a pipe or a device, and
// nothing that creates or replaces a file follows a link planted at its name.
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/disk/disk_error.h"

namespace swaptex {

inline constexpr int kAttributeReadOnly = 1;
inline constexpr int kAttributeHidden = 2;
inline constexpr int kAttributeDirectory = 16;

// A file as the host knows it, whatever its name.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The file the user chose, resolved to its host entry once, when it was
// chosen: every later open goes to that entry and must find that file.
struct ChosenFile {
  std::string hostPath;
  FileIdentity identity;  // of the file (a link's target)
  bool link = false;      // the entry was a link when chosen
};

// Many files brought to the disk together: while deferred, the flushes that
// closing a file, naming a temporary file, writing a small file or moving a name
// ask for are not made one by one; flushDeferred then brings everything
// written on each file system they lie on to the disk at once (one syncfs
// each), so that a batch of files costs a few flushes, not several a file.
// A caller that defers must flush before anything that relies on the disk
// holding what came before.
void beginDeferredFlushes();
// Asks for the flush of an open file's data, as closing it would.
void deferFlushOf(int file);
// The first failure (a failing device, a full disk, a flush that could not
// be kept for want of a descriptor), or none.
DiskError flushDeferred();
// Flushes nothing more: what was asked for and not flushed is dropped.
void endDeferredFlushes();

// Whether a directory listed at now, whose stamps (modification and status
// change) were those, may be kept as it is: only when any change after now
// must give it other stamps, which a change in the clock tick of the last
// one, or in the same second where stamps count whole seconds, would not.
bool directoryStampsSettled(const std::timespec& modified, const std::timespec& changed,
                            const std::timespec& now);

// An existing regular file, open for reading and writing (70 when it is
// read-only, 75 for a directory or anything but a regular file, 53 when it
// does not exist). Links are followed: they are listed as what they point to.
int openFile(const Bytes& path);
int openFileForReading(const Bytes& path);
// The file exists and is empty, open for writing. Never follows a link at
// the name and never replaces a directory or a special file (75); a read-only
// or hidden file is refused (70). A new name gets its host name by the creation rules
// and must get exactly the alias asked for (else 75, and nothing is left).
int createFile(const Bytes& path);

// The entry a DOS path names now (76, 53, 75 as openFile raises them for
// what is no regular file).
ChosenFile chooseFile(const Bytes& dosPath);
// The same for a host path, links followed as the host follows them.
ChosenFile chooseHostFile(const std::string& hostPath);
// Opens the chosen entry by its host name, following no link unless it was
// one when chosen; raises kNotTheChosenFile when another file is there now,
// else what openFile raises.
int openChosenFile(const ChosenFile& chosen, bool forWriting);
FileIdentity identityOfFile(int file);
// The owner of an open file (for records made by somebody else).
unsigned ownerOfFile(int file);

// A directory held open from its check on: every later call in it goes
// relative to this descriptor, so that a directory renamed or swapped for a
// link meanwhile is never entered by its name again. Its hostPath is for
// messages and for the lookups of aliases. Closed with its last holder.
struct HeldDirectory {
  int fd = -1;  // open for reading, so that it can be flushed and listed
  std::string hostPath;
  FileIdentity identity;
  HeldDirectory() = default;
  HeldDirectory(const HeldDirectory&) = delete;
  HeldDirectory& operator=(const HeldDirectory&) = delete;
  ~HeldDirectory();
};
using DirectoryHold = std::shared_ptr<const HeldDirectory>;
// The directory an open file was opened in, checked to hold that file at
// its name; kNotTheChosenFile when another entry is there now.
DirectoryHold holdDirectoryOfFile(int file);
// A directory of backups: absolute, entered from the root without following
// a link (75 for a link or anything but a directory on the way); null where
// a directory on the way is missing.
DirectoryHold holdDirectoryWithoutLinks(const std::string& hostDirectory);
// Raises 70 when a held directory is read-only, as the disk counts it: no
// write bit, for the superuser too, or no write access for the user.
void checkDirectoryWritable(const HeldDirectory& directory);

// Up to count bytes from offset; fewer only at the end of the file.
Bytes readBytes(int file, std::int64_t offset, std::size_t count);
// The same into a buffer the caller keeps (its capacity is reused).
void readBytesInto(int file, std::int64_t offset, std::size_t count, Bytes& buffer);
// Into a buffer of count bytes (page-aligned ones read fastest); returns
// how many came: fewer only at the end of the file.
std::size_t readSpan(int file, std::int64_t offset, char* data, std::size_t count);
// All bytes or an error (61 disk full, 57 other failures); never a part.
void writeSpan(int file, std::int64_t offset, const char* data, std::size_t count);
// Copies length bytes at offset of one open file to the same offset of
// another, in the host's kernel where it can (copy_file_range: no trip
// through the program, or a shared extent on file systems that have them);
// holes of the source stay holes, and the copy is made at least offset +
// length long. Returns the bytes the source still had there (fewer when it
// ends sooner).
std::int64_t copySpan(int from, int to, std::int64_t offset, std::int64_t length);
// Writes the same size bytes at each of count places (ascending offsets,
// all within [spanStart, spanStart + spanSize)) of a file open for writing.
// Through a mapping of the file where the host allows one, so that nothing
// is read; elsewhere
// (and for a first write of a setuid or setgid file, which a write must
// clear as the host clears it) the span is read, changed and written back.
// Just before each place is written, check (when given) must still accept
// the bytes there: another program may have written the file meanwhile.
// written: how many of the places (the first ones) are written, also when
// it returns early or raises (61 where the host finds no room for a page of
// the mapping).
enum class PlacesWritten {
  All,
  Cut,      // the file no longer reaches the end of the span; none past the cut
  Changed,  // a place no longer held what check wants; none from there on
};
struct PlaceCheck {
  bool (*stillThere)(const char* bytes, const void* context) = nullptr;
  const void* context = nullptr;
};
PlacesWritten writeAtPlaces(int file, std::int64_t spanStart, std::size_t spanSize,
                            const std::int64_t* places, std::size_t count, const char* bytes,
                            std::size_t size, std::size_t& written, const PlaceCheck& check = {});
void writeNext(int file, const Bytes& bytes);
void writeNext(int file, const char* data, std::size_t count);
// text, CR and LF at the file's position (its end for a file written in order).
void writeLine(int file, const Bytes& text);
std::int64_t fileLength(int file);
// Written data are flushed to the disk first; the file is closed even when
// that fails (57, or 61 when the disk is full).
void closeFile(int file);
// Closes every open file; raises the first failure after closing all.
void closeAll();
// The owner, group, extended attributes (ACLs among them) and permission
// bits (within mask, never setuid, setgid or sticky) of one open file given
// to another, as far as the host permits; where it does not, the copy's
// bits are narrowed rather than widened.
void copyFileMetadataOf(int fromFile, int toFile, unsigned mask);
// The permission bits a new file gets: 0666 less the umask.
unsigned newFilePermissions();
// Starts writing a range of an open file to the disk at once, so that the
// flush on closing finds little left to do. Only a hint: it does nothing for
// an unknown file or where the host cannot, and never raises; failures are
// the flush's to report.
void startWriteBack(int file, std::int64_t offset, std::int64_t length);

// Takes the one exclusive lock on an open file for as long as it stays
// open; false when another open of the same file holds it (another change
// under way). Where the host has no locks, the file counts as locked.
bool lockFile(int file);
// The host name an open file was opened under ("" for an unnamed one).
Bytes hostNameOfFile(int file);
// Whether the name an open file was opened under still names that file
// (another program may have renamed a new version over it).
bool fileStillAtItsName(int file);

// The host path of a name in the directory an open file was opened in.
std::string hostPathBesideFile(int file, const Bytes& name);

// Small files beside the files they tell of (the engine's record of a
// change under way, for one), each made, read and removed whole by its
// host name; a link at the name is never followed.
struct SmallFileRead {
  bool present = false;   // something is at the name, whatever it is
  bool readable = false;  // a regular file, read: content holds its start
  unsigned owner = 0;     // of what is there (0 where it cannot be told)
  std::string content;
};
// Up to limit bytes, in one read. Never raises.
SmallFileRead readSmallFile(const DirectoryHold& directory, const std::string& name,
                            std::size_t limit);
// A new file holding text, on the disk when it returns, its directory too
// (while flushes are deferred, asked for as they are). Whatever was at the
// name goes first and is never written through; the file is created
// exclusively, so that it never writes through a link or a file planted at
// its name. On a failure nothing is left at the name.
void writeSmallFile(const DirectoryHold& directory, const std::string& name,
                    const std::string& text, unsigned mode);
// Gone, on the disk too, when it returns; nothing to do when nothing is
// there.
void removeHostFile(const DirectoryHold& directory, const std::string& name);

// Checks a name for createFile or a rename onto it without touching
// anything: raises what they would raise for the name itself; true when a
// file of that name exists. hiddenAllowed: a hidden file there may be
// replaced (the derived files of a hidden file are hidden too).
bool checkFileTarget(const Bytes& path, bool hiddenAllowed = false);

// What a DOS path names, a link taken as itself (never followed): None when
// nothing is there or a directory on the way is missing; Special for a
// device, pipe or socket. The root is a Directory. Never raises.
enum class EntryKind { None, RegularFile, Directory, Link, Special };
EntryKind entryKindOf(const Bytes& path);
// Whether two DOS paths name one file (the same device and inode, links
// followed), as a hard link at another name does. False when either names
// nothing. Never raises.
bool sameFile(const Bytes& pathA, const Bytes& pathB);

// Where a file derived from a chosen one (its backup, its log) goes: the
// entry that dosPath names when there is one, else a new entry named with
// the chosen file's host stem and the new extension, in the case of the
// chosen file's own extension, or, when that name would not get the alias
// asked for, the alias itself. hostPath is "" when no name can be made.
// Raises what resolving the path raises.
struct DerivedTarget {
  Bytes dosPath;
  Bytes alias;  // the last component of dosPath, upper case
  bool exists = false;
  // The chosen file is hidden, so its derived files are hidden too.
  bool hiddenAllowed = false;
  std::string hostPath;
  Bytes hostName;
  // In a directory of backups: named by host rules alone, with no alias to
  // keep and no DOS path (hostTargetIn).
  bool hostNamed = false;
  // The existing entry whose mark was read (markOfTarget): only that entry
  // may be replaced; another one found at the name then is refused
  // (kNotTheCheckedEntry). None: whatever is there.
  FileIdentity checked;
  // The directory it lies in, held since it was resolved: every call on
  // the target goes relative to it, by hostName. Null: by hostPath.
  DirectoryHold directory;
};
DerivedTarget derivedTargetOf(const Bytes& dosPath, const Bytes& chosenHostName);
// The same for the alias in a host directory (the chosen file's own).
DerivedTarget derivedTargetIn(const std::string& hostDirectory, const Bytes& alias,
                              const Bytes& chosenHostName);
DerivedTarget derivedTargetIn(const DirectoryHold& directory, const Bytes& alias,
                              const Bytes& chosenHostName);
// The same in a directory of backups: hostName in hostDirectory, which must
// be absolute and hold no link, "." or "..": each directory on the way is
// entered without following a link (75 for a link or anything but a
// directory there). A missing directory on the way is no error: the target
// then does not exist yet.
DerivedTarget hostTargetIn(const std::string& hostDirectory, const Bytes& hostName,
                           const Bytes& chosenHostName);
// The same in a directory held (holdDirectoryWithoutLinks; null where it is
// missing, and the target then does not exist yet).
DerivedTarget hostTargetIn(const DirectoryHold& directory, const std::string& hostDirectory,
                           const Bytes& hostName, const Bytes& chosenHostName);
// Makes the missing directories of such a path, mode 0700 (they hold the old
// text of files), each on the disk before the next, and holds the last;
// raises as hostTargetIn, and 70 when the directory, or one to make it in,
// is read-only.
DirectoryHold makeHostDirectories(const std::string& hostDirectory);
// The alias a host entry of a host directory has now ("" when it has none).
Bytes aliasOfHostEntry(const std::string& hostDirectory, const Bytes& hostName);
// Raises what a rename onto an existing target would raise (70, 75).
void checkTargetReplaceable(const DerivedTarget& target);
// What an existing target is, the link taken as itself.
EntryKind entryKindOfTarget(const DerivedTarget& target);
// Whether the existing target is the open file itself (a hard link).
bool targetIsFile(const DerivedTarget& target, int file);
// Up to count bytes from the start of an existing target, no link
// followed; "" when it is no regular file or cannot be read. Never raises.
Bytes firstBytesOfTarget(const DerivedTarget& target, std::size_t count);
// An existing target open for reading, no link followed; 75 unless it is
// a regular file when opened.
int openTargetForReading(const DerivedTarget& target);

// A mark of a file's own (an extended attribute of the user's space), so
// that the file itself says whose it is, not its name: it moves with the
// file through renames and links, and copyFileMetadataOf never gives it to
// another file. The text is the caller's.
enum class MarkState {
  Present,
  Absent,       // the file system keeps marks; this file has none
  Unsupported,  // the file system keeps none
  Unreadable,   // no regular file, gone, or the host failed
};
struct FileMark {
  MarkState state = MarkState::Absent;
  std::string text;
  FileIdentity identity;  // of the file read (0 where none was)
};
// Puts the mark on an open file; false where its file system keeps none.
// Raises the host's failure otherwise.
bool markFile(int file, const std::string& text);
FileMark markOfFile(int file);
// The mark of the entry at an existing target's name, opened without
// following a link or waiting on a pipe. Never raises.
FileMark markOfTarget(const DerivedTarget& target);

// A new file in a DOS directory, open for reading and writing, mode 0600,
// that nobody else sees: unnamed where the host can (a killed run then
// leaves nothing behind), else hidden (".swaptex-XXXXXX.tmp"), and hidden
// names never change a visible alias.
struct TemporaryFile {
  int file = 0;          // 0 once closed
  std::string hostPath;  // "" while it has no name
  std::string directory;
  // The directory held, in which it is named and renamed.
  DirectoryHold held;
};
// A temporary file is locked while it is open, so that leftovers of a
// killed run can be told from the files of a run under way.
TemporaryFile createTemporaryFile(const Bytes& directoryPath);
TemporaryFile createTemporaryFileIn(const std::string& hostDirectory);
TemporaryFile createTemporaryFileIn(const DirectoryHold& directory);
// Removes the hidden temporary files that killed runs left in a host
// directory: those of the running user that no open run holds locked.
// Returns how many went; never raises.
std::size_t removeLeftoverTemporaryFiles(const DirectoryHold& directory);
// Brings it to the disk, puts it at the target's name and closes it: over
// the regular file there when the target exists (links, directories,
// special, read-only and hidden entries are refused, 75 or 70; where the
// target was checked, any entry but the one checked is refused,
// kNotTheCheckedEntry, and left as it was), else only where nothing is yet. The rename is on the
// disk too when it returns. On a failure the temporary file is left for discardTemporaryFile.
// renamed tells whether the target's name had moved to it when a failure
// came (the old file there is gone then).
// NameFlush::Later leaves the directory's flush to the caller's next one
// in the same directory (a log beside the backup, the record beside the
// file), which then brings both names to the disk: until it comes, a power
// cut may bring back what was at the name.
enum class NameFlush { Now, Later };
FileIdentity commitTemporaryFile(TemporaryFile& temporary, const DerivedTarget& target,
                                 bool* renamed = nullptr, NameFlush flush = NameFlush::Now);
// The same, without the file's flush, and the file stays open: its number
// is returned for writing on at its position.
int publishTemporaryFile(TemporaryFile& temporary, const DerivedTarget& target,
                         NameFlush flush = NameFlush::Now);
// Closes it without flushing and removes it; never raises.
void discardTemporaryFile(TemporaryFile& temporary);

// The next matching alias, "" when none is left. attributes 0: files only;
// 16: directories too. "." and ".." are never returned; a pattern ending in
// ":" or "\" gets "*.*". Never raises: a failing search just ends.
Bytes findFirst(const Bytes& pattern, int attributes);
Bytes findNext();
// The host names of entries of a DOS directory ("C:\DIR\", "C:" or "" for
// the current one: a search pattern's directory part) given by the aliases
// findFirst gave, in their order; "" for an alias that names nothing there
// now. Never raises.
std::vector<Bytes> hostNamesOfAliases(const Bytes& dosDirectory, const std::vector<Bytes>& aliases);
// 16 for a directory, 1 read-only, 2 hidden; 0 for a plain file.
int attributeOf(const Bytes& path);
// "C:\" or "C:\DIR\SUB" in aliases. drive 0 is the current drive (C:); A:
// and B: raise 71, other letters 76.
Bytes currentDirectory(char drive = 0);
// The host path of a DOS path: absolute, drive-relative or relative, "." and
// ".." allowed, any case. A last component that does not exist gets the host
// name a new entry would get. 76 when a directory on the way is missing,
// 64 for a name that is not a DOS name.
std::string hostPathOf(const Bytes& dosPath);
// The DOS path of a host path under the root (76 outside it).
Bytes dosPathOfHost(const std::string& hostPath);
// The host directory that is the DOS current directory.
std::string currentHostDirectory();
// False when the host's current directory cannot be found (removed while
// the process stood in it): the DOS current directory is then the root.
bool currentDirectoryFound();

}  // namespace swaptex
