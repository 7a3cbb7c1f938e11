/*
 * Puts a layer between the disk code and the host by swapping the function pointers in
 * hostCalls(), so that tests can watch host calls and make chosen ones fail. A hook consults the
 * settings in diskHooks(), may tell the observer or fail the call, and otherwise passes it to the
 * table saved in below(). Opens and duplicates record a path for each descriptor, which later
 * calls on the bare number use to name the file in events. Events go out before the host call, so
 * a failing call is reported too; the exception is a lock, reported once it is held.
 * installDiskHooks must run before the settings are made, since it resets them.
 */
#include "tests/support/disk_hooks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "platform/disk/host_calls.h"

namespace swaptex::testing {
namespace {

// What a descriptor was opened as. The file's identity tells a descriptor
// still open from a number the host gave again to something opened past the
// table (a directory listing's own descriptor).
struct Descriptor {
  // As the caller gave it, joined to the directory's path for openat; for an unnamed file, the
  // directory with a slash at the end.
  std::string path;
  bool unnamed = false;  // O_TMPFILE
  dev_t device = 0;
  ino_t inode = 0;
};

// The layer's shared state. The lock is recursive because installDiskHooks calls removeDiskHooks
// while holding it, and because an observer runs under it and may itself make host calls that come
// back through the hooks.
struct Layer {
  HostCalls before{};  // what was in use, to put back
  HostCalls below{};   // what the layer calls
  bool installed = false;
  std::map<int, Descriptor> descriptors;
  std::set<int> watchers;     // inotify descriptors: their reads are no file's
  std::map<int, int> doomed;  // the next write of the descriptor fails with this
  std::recursive_mutex lock;
};

// Never destroyed: the program may still call the host at exit.
Layer& layer() {
  static Layer* const instance = new Layer;
  return *instance;
}

const HostCalls& below() {
  return layer().below;
}

constexpr char kProcDescriptors[] = "/proc/self/fd/";

// Finds the path of a descriptor, trusting the table only while device and inode still match what
// was recorded. It asks below(), not the hooks. The result is empty if the host has no name
// either, and unnamed is set only from a matching table entry.
std::string pathOf(int fd, bool* unnamed = nullptr) {
  if (unnamed != nullptr) *unnamed = false;
  struct stat info {};
  const bool known = below().fstat(fd, &info) == 0;
  const auto found = layer().descriptors.find(fd);
  if (known && found != layer().descriptors.end() && found->second.device == info.st_dev &&
      found->second.inode == info.st_ino) {
    if (unnamed != nullptr) *unnamed = found->second.unnamed;
    return found->second.path;
  }
  // Opened past the table: the host's own name for it.
  char target[4096];
  const std::string link = kProcDescriptors + std::to_string(fd);
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t got = readlink(link.c_str(), target, sizeof target);
  return got > 0 ? std::string(target, static_cast<std::size_t>(got)) : std::string();
}

// Turns a directory descriptor and a name into one path: a directory opened as "/tmp/a" and "b"
// give "/tmp/a/b". Absolute paths, and paths relative to the process's own directory, stay as they
// are.
std::string joined(int directory, const char* path) {
  if (path[0] == '/' || directory == AT_FDCWD) return path;
  std::string base = pathOf(directory);
  if (base.empty() || base.back() != '/') base += '/';
  return base + path;
}

// Callers pass the result of an open unchecked: a negative descriptor returns before any further
// host call. An old entry under a reused number is replaced.
void remember(int fd, const std::string& path, bool unnamed) {
  struct stat info {};
  if (fd < 0 || below().fstat(fd, &info) != 0) return;
  layer().descriptors[fd] = Descriptor{path, unnamed, info.st_dev, info.st_ino};
}

// A descriptor's name follows a rename of it or of a directory above it.
void followRename(const std::string& from, const std::string& to) {
  // Renaming "/a/b" to "/a/c" turns "/a/b/x" into "/a/c/x". The slash test keeps "/a/bc" out,
  // which merely begins with the same letters.
  for (auto& [fd, descriptor] : layer().descriptors) {
    std::string& path = descriptor.path;
    if (path == from) {
      path = to;
    } else if (path.size() > from.size() && path.starts_with(from) && path[from.size()] == '/') {
      path = to + path.substr(from.size());
    }
  }
}

// Zero when the descriptor cannot be examined, which matches no file type, so such a call is
// passed on like one on a pipe.
mode_t typeOf(int fd) {
  struct stat info {};
  return below().fstat(fd, &info) == 0 ? info.st_mode & S_IFMT : 0;
}

bool isRegular(int fd) {
  return typeOf(fd) == S_IFREG;
}

// For a rename or link, path is the new name and from the old one. Offset and size carry a meaning
// for writes alone.
void notify(DiskEvent::Kind kind, const std::string& path, const std::string& from = {},
            std::int64_t offset = 0, std::size_t size = 0) {
  const auto& observer = diskHooks().observer;
  if (observer) observer(DiskEvent{kind, path, from, offset, size});
}

// Counts one call of a kind on a descriptor; true for the call that is to
// fail.
bool failsNow(int& countdown, int fd) {
  // Zero or less means off. A countdown of 3 lets two calls pass and fails the third, then rests
  // at 0, so it fires once until the test sets it again.
  if (countdown <= 0 || --countdown != 0) return false;
  diskHooks().failures.failedAt = pathOf(fd);
  return true;
}

// Generic over the result because the host calls report failure differently: -1 as int or ssize_t,
// or MAP_FAILED.
template <typename Result>
Result failWith(int error, Result result) {
  errno = error;
  return result;
}

// A descriptor doomed by an earlier failure fails its next write; else
// the countdown may fail this one. None: the write goes on.
std::optional<ssize_t> injectedWriteFailure(
    int fd, std::size_t count, const std::function<ssize_t(std::size_t)>& writePart = nullptr) {
  Layer& state = layer();
  const auto doomed = state.doomed.find(fd);
  // A doomed descriptor is checked before the countdown and without using it up. The entry goes at
  // once, so just one write fails for it.
  if (doomed != state.doomed.end()) {
    const int error = doomed->second;
    state.doomed.erase(doomed);
    return failWith(error, ssize_t{-1});
  }
  FailureInjection& failures = diskHooks().failures;
  if (!failsNow(failures.failWriteAt, fd)) return std::nullopt;
  // A part first, as a disk that fills up gives it; never the whole.
  const std::size_t part = std::min(failures.bytesBeforeFailure, count > 0 ? count - 1 : 0);
  // With 100 bytes asked for and bytesBeforeFailure at 40, 40 are written and returned as a short
  // write, and the caller's attempt at the other 60 gets the error. A setting of 500 is cut to 99.
  // Without writePart, or if the part itself fails, the call fails right away with the error
  // below.
  if (part > 0 && writePart) {
    const ssize_t wrote = writePart(part);
    if (wrote > 0) {
      state.doomed[fd] = failures.writeError;
      return wrote;
    }
  }
  return failWith(failures.writeError, ssize_t{-1});
}

// The comparison is of exact strings, so the test must spell the path as the hook sees it. An
// empty setting means no open fails.
bool openFails(const std::string& path) {
  const DiskHooks& hooks = diskHooks();
  return !hooks.failingOpenPath.empty() && hooks.failingOpenPath == path;
}

int hookedOpen(const char* path, int flags, mode_t mode) {
  std::lock_guard guard(layer().lock);
  // O_TMPFILE includes the bit of O_DIRECTORY, so the whole mask is compared; testing for any
  // common bit would take a plain directory open for an unnamed file.
  const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
  // The error a file system without unnamed files gives, which makes the caller fall back to a
  // named one.
  if (unnamed && diskHooks().namedTemporaryFiles) return failWith(EOPNOTSUPP, -1);
  // Called before the failure check, which reads the settings afresh, so the callback can still
  // make this very open fail. The copy keeps the function alive if it replaces itself.
  if (const std::function<void(const std::string&)> opening = diskHooks().opening) opening(path);
  if (openFails(path)) return failWith(diskHooks().openError, -1);
  const int fd = below().open(path, flags, mode);
  std::string name = path;
  if (unnamed && (name.empty() || name.back() != '/')) name += '/';
  remember(fd, name, unnamed);
  return fd;
}

int hookedOpenat(int directory, const char* path, int flags, mode_t mode) {
  std::lock_guard guard(layer().lock);
  const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
  if (unnamed && diskHooks().namedTemporaryFiles) return failWith(EOPNOTSUPP, -1);
  // The callback and the failure check get the joined path, while the host still gets the original
  // directory and name.
  std::string name = joined(directory, path);
  if (const std::function<void(const std::string&)> opening = diskHooks().opening) opening(name);
  if (openFails(name)) return failWith(diskHooks().openError, -1);
  const int fd = below().openat(directory, path, flags, mode);
  if (unnamed && (name.empty() || name.back() != '/')) name += '/';
  remember(fd, name, unnamed);
  return fd;
}

int hookedClose(int fd) {
  std::lock_guard guard(layer().lock);
  // Forgotten before the host closes it, because afterwards the number may be given to something
  // else.
  layer().descriptors.erase(fd);
  layer().watchers.erase(fd);
  layer().doomed.erase(fd);
  return below().close(fd);
}

int hookedClosedir(DIR* directory) {
  std::lock_guard guard(layer().lock);
  // The number must be fetched first: closedir frees the stream it is read from.
  const int fd = dirfd(directory);
  layer().descriptors.erase(fd);
  layer().doomed.erase(fd);
  return below().closedir(directory);
}

int hookedFcntl(int fd, int command, int argument) {
  std::lock_guard guard(layer().lock);
  const bool duplicate = command == F_DUPFD || command == F_DUPFD_CLOEXEC;
  FailureInjection& failures = diskHooks().failures;
  // The countdown here starts a lasting state: with duplicatesFailFrom at 2 the first duplicate
  // succeeds, and the second and later ones fail with EMFILE until outOfDescriptors is cleared.
  // Other fcntl commands are not counted.
  if (duplicate && failsNow(failures.duplicatesFailFrom, fd)) failures.outOfDescriptors = true;
  if (duplicate && failures.outOfDescriptors) return failWith(EMFILE, -1);
  const int result = below().fcntl(fd, command, argument);
  // The duplicate gets an entry of its own, so its name outlives the closing of the original.
  if (result >= 0 && duplicate) {
    bool unnamed = false;
    const std::string path = pathOf(fd, &unnamed);
    remember(result, path, unnamed);
  }
  return result;
}

// Decides for read and pread alike, which share one countdown. Reads of pipes, directories and
// watch descriptors do not use it up, so the number a test sets counts reads of regular files.
bool readFails(int fd) {
  if (layer().watchers.contains(fd) || !isRegular(fd)) return false;
  return failsNow(diskHooks().failures.failReadAt, fd);
}

ssize_t hookedRead(int fd, void* data, std::size_t count) {
  std::lock_guard guard(layer().lock);
  if (readFails(fd)) return failWith(diskHooks().failures.readError, ssize_t{-1});
  return below().read(fd, data, count);
}

ssize_t hookedPread(int fd, void* data, std::size_t count, off_t offset) {
  std::lock_guard guard(layer().lock);
  if (readFails(fd)) return failWith(diskHooks().failures.readError, ssize_t{-1});
  return below().pread(fd, data, count, offset);
}

ssize_t hookedWrite(int fd, const void* data, std::size_t count) {
  std::lock_guard guard(layer().lock);
  // Output to something like a terminal or pipe is passed on without an event or a count.
  if (!isRegular(fd)) return below().write(fd, data, count);
  // Seeking by 0 from the current position asks for the offset without moving it.
  notify(DiskEvent::Kind::Write, pathOf(fd), {}, below().lseek(fd, 0, SEEK_CUR), count);
  // The partial write goes through below(), so it is neither reported nor counted as a second
  // write.
  const auto failed = injectedWriteFailure(
      fd, count, [&](std::size_t part) { return below().write(fd, data, part); });
  return failed ? *failed : below().write(fd, data, count);
}

ssize_t hookedPwrite(int fd, const void* data, std::size_t count, off_t offset) {
  std::lock_guard guard(layer().lock);
  if (!isRegular(fd)) return below().pwrite(fd, data, count, offset);
  notify(DiskEvent::Kind::Write, pathOf(fd), {}, offset, count);
  // Shares the countdown with write; the partial write keeps the caller's offset.
  const auto failed = injectedWriteFailure(
      fd, count, [&](std::size_t part) { return below().pwrite(fd, data, part, offset); });
  return failed ? *failed : below().pwrite(fd, data, count, offset);
}

ssize_t hookedCopyFileRange(int from, off_t* fromOffset, int to, off_t* toOffset, std::size_t count,
                            unsigned flags) {
  std::lock_guard guard(layer().lock);
  // Without an explicit target offset the host copies to the descriptor's current position, so
  // that is what gets reported.
  notify(DiskEvent::Kind::Write, pathOf(to), {},
         toOffset != nullptr ? *toOffset : below().lseek(to, 0, SEEK_CUR), count);
  // No writePart is given, so an injected failure here copies nothing.
  const auto failed = injectedWriteFailure(to, count);
  return failed ? *failed : below().copyFileRange(from, fromOffset, to, toOffset, count, flags);
}

void* hookedMmap(void* address, std::size_t size, int protection, int flags, int fd, off_t offset) {
  std::lock_guard guard(layer().lock);
  // A writable shared mapping changes the file without any write call, so making one counts as a
  // write of the mapped range. Private and read-only mappings pass untouched.
  if (fd >= 0 && (protection & PROT_WRITE) != 0 && (flags & MAP_SHARED) != 0) {
    // Answers as a file system that cannot map files would, before any event or countdown, so that
    // the writes used instead are the ones counted.
    if (diskHooks().unmappedPlaces) return failWith(ENODEV, MAP_FAILED);
    notify(DiskEvent::Kind::Write, pathOf(fd), {}, offset, size);
    FailureInjection& failures = diskHooks().failures;
    if (failsNow(failures.failWriteAt, fd)) {
      // What writes instead fails too: nothing of it is written.
      layer().doomed[fd] = failures.writeError;
      return failWith(failures.writeError, MAP_FAILED);
    }
  }
  return below().mmap(address, size, protection, flags, fd, offset);
}

int hookedFsync(int fd) {
  std::lock_guard guard(layer().lock);
  FailureInjection& failures = diskHooks().failures;
  // Files and directories have separate events and countdowns, so a test can fail the sync of a
  // directory entry while the data's sync succeeds. Both failures use syncError.
  switch (typeOf(fd)) {
    case S_IFREG:
      notify(DiskEvent::Kind::Sync, pathOf(fd));
      if (failsNow(failures.failSyncAt, fd)) return failWith(failures.syncError, -1);
      break;
    case S_IFDIR:
      notify(DiskEvent::Kind::SyncDirectory, pathOf(fd));
      if (failsNow(failures.failDirectorySyncAt, fd)) return failWith(failures.syncError, -1);
      break;
    default:
      break;
  }
  return below().fsync(fd);
}

int hookedSyncfs(int fd) {
  std::lock_guard guard(layer().lock);
  notify(DiskEvent::Kind::SyncFileSystem, pathOf(fd));
  FailureInjection& failures = diskHooks().failures;
  // Has a countdown of its own, apart from those of fsync, but the same error.
  if (failsNow(failures.failFileSystemSyncAt, fd)) return failWith(failures.syncError, -1);
  return below().syncfs(fd);
}

int hookedRename(const char* from, const char* to) {
  std::lock_guard guard(layer().lock);
  notify(DiskEvent::Kind::Rename, to, from);
  const int result = below().rename(from, to);
  // Open descriptors take the new name only after the host has agreed; a failed rename leaves the
  // table as it was.
  if (result == 0) followRename(from, to);
  return result;
}

int hookedRenameat2(int fromDirectory, const char* from, int toDirectory, const char* to,
                    unsigned flags) {
  std::lock_guard guard(layer().lock);
  // Joined before the call, since the table and the events work with whole paths, not with
  // directory descriptors.
  const std::string fromPath = joined(fromDirectory, from);
  const std::string toPath = joined(toDirectory, to);
  notify(DiskEvent::Kind::Rename, toPath, fromPath);
  const int result = below().renameat2(fromDirectory, from, toDirectory, to, flags);
  if (result == 0) followRename(fromPath, toPath);
  return result;
}

int hookedLinkat(int fromDirectory, const char* from, int toDirectory, const char* to, int flags) {
  std::lock_guard guard(layer().lock);
  const std::string fromPath = joined(fromDirectory, from);
  const std::string toPath = joined(toDirectory, to);
  notify(DiskEvent::Kind::Link, toPath, fromPath);
  const int result = below().linkat(fromDirectory, from, toDirectory, to, flags);
  // An unnamed file linked through its descriptor has the name from now on.
  if (result == 0 && fromPath.starts_with(kProcDescriptors)) {
    // sizeof counts the terminating zero, hence the 1 taken off to land on the digits:
    // "/proc/self/fd/12" gives 12.
    const int fd = std::atoi(fromPath.c_str() + sizeof kProcDescriptors - 1);
    const auto found = layer().descriptors.find(fd);
    // A file that already had a name keeps it in the table; the link is then a second name.
    if (found != layer().descriptors.end() && found->second.unnamed) {
      found->second.path = toPath;
      found->second.unnamed = false;
    }
  }
  return result;
}

int hookedUnlink(const char* path) {
  std::lock_guard guard(layer().lock);
  notify(DiskEvent::Kind::Remove, path);
  return below().unlink(path);
}

int hookedUnlinkat(int directory, const char* path, int flags) {
  std::lock_guard guard(layer().lock);
  // Removing a directory this way gives the same event as removing a file, as the flags are not
  // passed on.
  notify(DiskEvent::Kind::Remove, joined(directory, path));
  return below().unlinkat(directory, path, flags);
}

// ".swaptex-XXXXXX.tmp": the disk layer's hidden temporary files.
bool isTemporaryName(const std::string& path) {
  // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole path is the name.
  const std::string name = path.substr(path.rfind('/') + 1);
  return name.starts_with(".swaptex-") && name.ends_with(".tmp") &&
         !name.starts_with(".swaptex-unfinished-");
}

int hookedFlock(int fd, int operation) {
  std::lock_guard guard(layer().lock);
  const int result = below().flock(fd, operation);
  // The bit is tested, so LOCK_EX with LOCK_NB counts as well. Shared locks, unlocking and failed
  // attempts give no event.
  if (result == 0 && (operation & LOCK_EX) != 0) {
    // The locks that mark temporary files in use are not the file's lock.
    bool unnamed = false;
    const std::string path = pathOf(fd, &unnamed);
    if (!unnamed && !isTemporaryName(path)) notify(DiskEvent::Kind::Lock, path);
  }
  return result;
}

int hookedInotifyInit(int flags) {
  std::lock_guard guard(layer().lock);
  // ENOSYS is the answer of a kernel without inotify.
  if (diskHooks().unwatchedDirectories) return failWith(ENOSYS, -1);
  const int fd = below().inotifyInit(flags);
  if (fd >= 0) layer().watchers.insert(fd);
  return fd;
}

int hookedInotifyAddWatch(int fd, const char* path, unsigned mask) {
  std::lock_guard guard(layer().lock);
  // Asked again here, so a test can switch watching off after the descriptor was made.
  if (diskHooks().unwatchedDirectories) return failWith(ENOSYS, -1);
  return below().inotifyAddWatch(fd, path, mask);
}

// Every way of asking gives a directory the same size.
int sizedLikeLarge(int result, struct stat* info) {
  // A directory of 4096 bytes is reported as 1048576, and one already larger keeps its size. After
  // a failed call info may not be filled in, so the result is tested first.
  if (result == 0 && S_ISDIR(info->st_mode) && diskHooks().directoriesLookLarge) {
    info->st_size = std::max<off_t>(info->st_size, off_t{1} << 20);
  }
  return result;
}

// The stat, attribute and listing hooks take no lock, as they do not use the descriptor tables.
int hookedFstat(int fd, struct stat* info) {
  return sizedLikeLarge(below().fstat(fd, info), info);
}

int hookedFstatat(int directory, const char* path, struct stat* info, int flags) {
  return sizedLikeLarge(below().fstatat(directory, path, info, flags), info);
}

int hookedStat(const char* path, struct stat* info) {
  const DiskHooks& hooks = diskHooks();
  // failingStatPath works on stat and lstat, by exact path; fstat and fstatat ignore it.
  if (!hooks.failingStatPath.empty() && hooks.failingStatPath == path) {
    return failWith(hooks.statError, -1);
  }
  return sizedLikeLarge(below().stat(path, info), info);
}

int hookedLstat(const char* path, struct stat* info) {
  const DiskHooks& hooks = diskHooks();
  if (!hooks.failingStatPath.empty() && hooks.failingStatPath == path) {
    return failWith(hooks.statError, -1);
  }
  return sizedLikeLarge(below().lstat(path, info), info);
}

ssize_t hookedFlistxattr(int fd, char* list, std::size_t size) {
  // ENOTSUP is what a file system without extended attributes answers. The four attribute hooks
  // share this switch, so listing, reading, setting and removing agree.
  if (diskHooks().attributesUnsupported) return failWith(ENOTSUP, -1);
  return below().flistxattr(fd, list, size);
}

ssize_t hookedFgetxattr(int fd, const char* name, void* value, std::size_t size) {
  if (diskHooks().attributesUnsupported) return failWith(ENOTSUP, -1);
  return below().fgetxattr(fd, name, value, size);
}

int hookedFsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags) {
  if (diskHooks().attributesUnsupported) return failWith(ENOTSUP, -1);
  return below().fsetxattr(fd, name, value, size, flags);
}

int hookedFremovexattr(int fd, const char* name) {
  if (diskHooks().attributesUnsupported) return failWith(ENOTSUP, -1);
  return below().fremovexattr(fd, name);
}

DIR* hookedFdopendir(int fd) {
  // Copied first: the test may set another one meanwhile.
  const std::function<void(int)> listing = diskHooks().listing;
  // Runs after the directory was opened but before its stream exists, so a test can change the
  // directory in between.
  if (listing) listing(fd);
  return below().fdopendir(fd);
}

}  // namespace

// Like the layer, never destroyed, because hooks may still read the settings at exit.
DiskHooks& diskHooks() {
  static DiskHooks* const hooks = new DiskHooks;
  return *hooks;
}

void installDiskHooks() {
  Layer& state = layer();
  std::lock_guard guard(state.lock);
  // Installing twice must start from the host's own table: otherwise the hooks would be saved as
  // below and call themselves without end.
  if (state.installed) removeDiskHooks();
  diskHooks() = DiskHooks{};
  HostCalls& calls = hostCalls();
  // Both copies are taken before the first pointer is replaced. Entries of the table not assigned
  // below keep going straight to what was there.
  state.before = calls;
  state.below = calls;
  state.descriptors.clear();
  state.watchers.clear();
  state.doomed.clear();
  calls.open = hookedOpen;
  calls.openat = hookedOpenat;
  calls.close = hookedClose;
  calls.closedir = hookedClosedir;
  calls.fcntl = hookedFcntl;
  calls.read = hookedRead;
  calls.pread = hookedPread;
  calls.write = hookedWrite;
  calls.pwrite = hookedPwrite;
  calls.copyFileRange = hookedCopyFileRange;
  calls.mmap = hookedMmap;
  calls.fsync = hookedFsync;
  calls.syncfs = hookedSyncfs;
  calls.rename = hookedRename;
  calls.renameat2 = hookedRenameat2;
  calls.linkat = hookedLinkat;
  calls.unlink = hookedUnlink;
  calls.unlinkat = hookedUnlinkat;
  calls.flock = hookedFlock;
  calls.inotifyInit = hookedInotifyInit;
  calls.inotifyAddWatch = hookedInotifyAddWatch;
  calls.stat = hookedStat;
  calls.lstat = hookedLstat;
  calls.fstat = hookedFstat;
  calls.fstatat = hookedFstatat;
  calls.flistxattr = hookedFlistxattr;
  calls.fgetxattr = hookedFgetxattr;
  calls.fsetxattr = hookedFsetxattr;
  calls.fremovexattr = hookedFremovexattr;
  calls.fdopendir = hookedFdopendir;
  state.installed = true;
}

void removeDiskHooks() {
  Layer& state = layer();
  std::lock_guard guard(state.lock);
  // Makes a second removal harmless; restoring is right only while before holds the table saved by
  // an install.
  if (!state.installed) return;
  // Puts the whole table back, so changes made to other entries since the install are undone too.
  hostCalls() = state.before;
  state.installed = false;
  state.descriptors.clear();
  state.watchers.clear();
  state.doomed.clear();
  // Drops the test's callbacks, which may refer to objects that end with the test.
  diskHooks() = DiskHooks{};
}

}  // namespace swaptex::testing
