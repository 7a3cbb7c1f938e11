/*
 * Runs a test body in a forked child and cuts it short at a chosen host call, leaving the
 * directory tree as a disk might hold it after a power cut. Model calls in the host call table
 * make the real call and keep two views of the names, current and durable, with the changes
 * between them pending; bytes are durable as of the start or the last flush. When the count of
 * points reaches the cut, cutPower picks what survives, rebuilds the real tree and ends the child.
 * The parent learns the outcome from the exit status and a pipe.
 */
#include "tests/support/power_cut.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include "platform/disk/host_calls.h"

namespace swaptex::testing {
namespace {

// The unit in which keptBytes mixes old and new bytes, so that a cut can leave one page written
// and the next not.
constexpr std::size_t kPage = 4096;

// The model's own work goes through these calls and not through hostCalls(), whose replaced
// entries lead back into the model and count points.
const HostCalls& real() {
  return realHostCalls();
}

struct Entry {
  ino_t inode = 0;
  mode_t type = 0;  // S_IFREG, S_IFDIR, S_IFLNK
  // Lets noteNames see that a name now holds another file, as when a rename over b puts inode 9
  // where inode 5 was.
  bool operator==(const Entry&) const = default;
};
using Listing = std::map<std::string, Entry>;
using Tree = std::map<ino_t, Listing>;  // by directory inode

struct EntryChange {
  ino_t directory = 0;
  std::string name;
  std::optional<Entry> entry;  // none: removed
};
// What one call did to the names: a rename moves both at once.
using Unit = std::vector<EntryChange>;

struct FileState {
  // Stays open as long as the model lives, so the bytes can be read after the last name is gone,
  // and the inode number cannot pass to a new file meanwhile. At -1 the bytes read as empty.
  int fd = -1;  // the model's own, for reading the bytes
  // The whole content as of the start or the last flush; empty for a file made since and never
  // flushed.
  std::string durable;
};

struct Model {
  PowerCut cut;
  dev_t device = 0;
  ino_t rootInode = 0;
  long points = 0;
  Tree durable;
  Tree current;
  std::map<ino_t, std::string> pathOf;  // where each entry is now (its first name)
  // Changes already in current but not yet in durable, oldest first. A directory flush takes out
  // some of them, a file system flush all.
  std::vector<Unit> pending;
  // Entries outlive the file's last name, because a removal that is still pending may be lost in
  // the cut and the file must then come back.
  std::map<ino_t, FileState> files;
  std::map<ino_t, std::string> linkTargets;
  // Held by each model call across the real call, the bookkeeping and the point, so that calls
  // from several threads are counted and cut one at a time.
  std::recursive_mutex lock;
};
// Set by startModel in the child only; the functions below use it without a null check.
Model* gModel = nullptr;

// Reads with pread, so no file offset moves. A failing or short read gives the bytes got so far, a
// failing fstat none.
std::string readAll(int fd) {
  struct stat info {};
  if (fd < 0 || real().fstat(fd, &info) != 0) return {};
  std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got =
        real().pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  return bytes;
}

// Should the name change between the scan's lstat and this open, O_NOFOLLOW refuses a symbolic
// link and O_NONBLOCK keeps a FIFO from hanging the open.
int openForReading(const std::string& path) {
  return real().open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
}

// A regular file the model has not seen: it holds nothing on the disk yet
// unless it was there at the start.
void meetFile(ino_t inode, int fd, bool atStart) {
  // Takes over the descriptor: a new inode keeps it, a known one has its own already and the extra
  // is closed. A known file's durable bytes are left as they are.
  auto [it, added] = gModel->files.try_emplace(inode);
  if (!added) {
    if (fd >= 0) real().close(fd);
    return;
  }
  it->second.fd = fd;
  if (atStart) it->second.durable = readAll(fd);
}

void scanDirectory(const std::string& path, ino_t inode, Tree& tree, bool atStart) {
  // Made even for an empty or unreadable directory, so that noteNames can tell it from one that is
  // gone. The reference stays good through the recursion, since a std::map does not move its
  // elements.
  Listing& listing = tree[inode];
  gModel->pathOf.try_emplace(inode, path);
  DIR* dir = real().opendir(path.c_str());
  if (dir == nullptr) return;
  // The names are gathered first, so that the directory is closed before the walk goes down and a
  // deep tree does not hold a descriptor for each level.
  std::vector<std::string> names;
  while (const dirent* entry = real().readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  real().closedir(dir);
  for (const std::string& name : names) {
    const std::string child = path + "/" + name;
    struct stat info {};
    if (real().lstat(child.c_str(), &info) != 0) continue;
    const mode_t type = info.st_mode & S_IFMT;
    if (type != S_IFREG && type != S_IFDIR && type != S_IFLNK) continue;
    listing[name] = Entry{info.st_ino, type};
    gModel->pathOf.try_emplace(info.st_ino, child);
    if (type == S_IFDIR) {
      scanDirectory(child, info.st_ino, tree, atStart);
    } else if (type == S_IFREG) {
      if (!gModel->files.contains(info.st_ino))
        meetFile(info.st_ino, openForReading(child), atStart);
    } else if (!gModel->linkTargets.contains(info.st_ino)) {
      char target[4096];
      const ssize_t got = readlink(child.c_str(), target, sizeof target);
      gModel->linkTargets[info.st_ino] =
          std::string(target, got > 0 ? static_cast<std::size_t>(got) : 0);
    }
  }
}

Tree scanTree(bool atStart) {
  Tree tree;
  // Names may have moved since the last scan, so the paths are made afresh. What goes by inode,
  // files and linkTargets, is kept.
  gModel->pathOf.clear();
  scanDirectory(gModel->cut.root, gModel->rootInode, tree, atStart);
  return tree;
}

// After a call that may have moved names: what it moved is one unit.
void noteNames() {
  // Compares a fresh scan with the last one. Renaming a to b within directory 7 gives one unit of
  // two changes: 7/a to none and 7/b to the entry. A call that failed or changed no name adds no
  // unit.
  Tree now = scanTree(false);
  Unit unit;
  std::set<ino_t> directories;
  for (const auto& [inode, listing] : gModel->current) directories.insert(inode);
  for (const auto& [inode, listing] : now) directories.insert(inode);
  static const Listing kEmpty;
  for (ino_t directory : directories) {
    const auto before = gModel->current.find(directory);
    const auto after = now.find(directory);
    // A directory gone with its parent's entry: that entry says it.
    if (after == now.end()) continue;
    // A directory that was not there before is compared with an empty listing, so all it holds
    // counts as new.
    const Listing& old = before == gModel->current.end() ? kEmpty : before->second;
    std::set<std::string> names;
    for (const auto& [name, entry] : old) names.insert(name);
    for (const auto& [name, entry] : after->second) names.insert(name);
    for (const std::string& name : names) {
      const auto a = old.find(name);
      const auto b = after->second.find(name);
      const std::optional<Entry> was =
          a == old.end() ? std::nullopt : std::optional<Entry>(a->second);
      const std::optional<Entry> is =
          b == after->second.end() ? std::nullopt : std::optional<Entry>(b->second);
      if (was != is) unit.push_back(EntryChange{directory, name, is});
    }
  }
  gModel->current = std::move(now);
  if (!unit.empty()) gModel->pending.push_back(std::move(unit));
}

// The last change of a name wins, so units must be applied in the order they were made.
void applyUnit(const Unit& unit, Tree& tree) {
  for (const EntryChange& change : unit) {
    if (change.entry) {
      tree[change.directory][change.name] = *change.entry;
    } else {
      tree[change.directory].erase(change.name);
    }
  }
}

bool touches(const Unit& unit, ino_t directory) {
  return std::any_of(unit.begin(), unit.end(),
                     [&](const EntryChange& c) { return c.directory == directory; });
}

bool sharesAnEntry(const Unit& a, const Unit& b) {
  for (const EntryChange& x : a) {
    for (const EntryChange& y : b) {
      if (x.directory == y.directory && x.name == y.name) return true;
    }
  }
  return false;
}

// A flushed directory: its entry changes are on the disk, and with them
// any earlier change of the same entries, which came before them.
void directoryFlushed(ino_t directory) {
  // Say unit 0 makes 7/a and unit 1 renames it to 8/b. Flushing directory 8 picks unit 1, and
  // through the shared 7/a also unit 0.
  std::vector<bool> chosen(gModel->pending.size(), false);
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    chosen[i] = touches(gModel->pending[i], directory);
  }
  // Going from newest to oldest, a unit picked here is itself visited later in the loop, so whole
  // chains of earlier changes are picked in one pass.
  for (std::size_t i = chosen.size(); i-- > 0;) {
    if (!chosen[i]) continue;
    for (std::size_t j = 0; j < i; ++j) {
      if (!chosen[j] && sharesAnEntry(gModel->pending[i], gModel->pending[j])) chosen[j] = true;
    }
  }
  std::vector<Unit> left;
  // Applied oldest first; the rest keep their order for a later flush or the cut.
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    if (chosen[i]) {
      applyUnit(gModel->pending[i], gModel->durable);
    } else {
      left.push_back(std::move(gModel->pending[i]));
    }
  }
  gModel->pending = std::move(left);
}

FileState* fileOf(int fd, struct stat& info) {
  // Gives null for anything but a regular file on the root's device; info is filled in for the
  // caller. The pointer stays good when more files are met, as map elements do not move.
  if (real().fstat(fd, &info) != 0 || info.st_dev != gModel->device) return nullptr;
  if (!S_ISREG(info.st_mode)) return nullptr;
  auto found = gModel->files.find(info.st_ino);
  if (found == gModel->files.end()) {
    // A new open of the same file, not a copy of the descriptor: a copy
    // would hold the program's lock when the program lets it go.
    const std::string again = "/proc/self/fd/" + std::to_string(fd);
    meetFile(info.st_ino, real().open(again.c_str(), O_RDONLY | O_CLOEXEC, 0), false);
    found = gModel->files.find(info.st_ino);
  }
  return &found->second;
}

void flushed(int fd) {
  struct stat info {};
  if (real().fstat(fd, &info) != 0 || info.st_dev != gModel->device) return;
  if (S_ISDIR(info.st_mode)) {
    // Flushing a directory makes its names durable but not the bytes of its files. Flushing a file
    // does the reverse: its new name stays pending until its directory is flushed.
    directoryFlushed(info.st_ino);
  } else if (FileState* file = fileOf(fd, info)) {
    file->durable = readAll(file->fd);
  }
}

void fileSystemFlushed() {
  for (auto& [inode, file] : gModel->files) file.durable = readAll(file.fd);
  for (const Unit& unit : gModel->pending) applyUnit(unit, gModel->durable);
  gModel->pending.clear();
}

// --- Making the tree what the disk holds after the cut.

std::string keptBytes(const FileState& file, std::mt19937& random, CutKeeps keeps) {
  // Only the mixed case draws random numbers: first one for the length, then one for each page.
  // The same seed and calls thus give the same bytes.
  const std::string now = readAll(file.fd);
  if (keeps == CutKeeps::Everything) return now;
  if (keeps == CutKeeps::Nothing || now == file.durable) return file.durable;
  // Filled with zeros, which stay wherever the version chosen for a page is too short to reach.
  std::string out((random() & 1) != 0 ? now.size() : file.durable.size(), '\0');
  for (std::size_t page = 0; page < out.size(); page += kPage) {
    const std::string& from = (random() & 1) != 0 ? now : file.durable;
    if (page < from.size()) {
      // Take 5000 durable bytes, 9000 now and the new length chosen. The page at 4096 taken from
      // the durable bytes copies 904 and leaves zeros; the page at 8192 lies past their end and
      // stays all zeros.
      const std::size_t count = std::min({kPage, from.size() - page, out.size() - page});
      std::memcpy(out.data() + page, from.data() + page, count);
    }
  }
  return out;
}

void removeTree(const std::string& path) {
  struct stat info {};
  // lstat, so that a symbolic link is removed itself and what it points to is left alone.
  if (real().lstat(path.c_str(), &info) != 0) return;
  if (S_ISDIR(info.st_mode)) {
    if (DIR* dir = real().opendir(path.c_str())) {
      std::vector<std::string> names;
      while (const dirent* entry = real().readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      real().closedir(dir);
      for (const std::string& name : names) removeTree(path + "/" + name);
    }
    rmdir(path.c_str());
  } else {
    real().unlink(path.c_str());
  }
}

void rebuild(const std::string& path, ino_t directory, const Tree& after,
             const std::string& staging) {
  static const Listing kEmpty;
  // A directory whose name survived but whose entries never became durable has no listing here and
  // comes out empty.
  const auto found = after.find(directory);
  const Listing& wanted = found == after.end() ? kEmpty : found->second;
  // What is there now and should not be.
  std::vector<std::string> names;
  if (DIR* dir = real().opendir(path.c_str())) {
    while (const dirent* entry = real().readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    real().closedir(dir);
  }
  for (const std::string& name : names) {
    struct stat info {};
    const std::string child = path + "/" + name;
    const auto want = wanted.find(name);
    if (real().lstat(child.c_str(), &info) != 0) continue;
    // A directory needs only to be a directory, since the recursion below sets its content right.
    // Anything else must be the very inode wanted, or an old file under the right name would pass
    // for the new one.
    const bool keep =
        want != wanted.end() &&
        (want->second.type == S_IFDIR ? S_ISDIR(info.st_mode) : info.st_ino == want->second.inode);
    if (!keep) removeTree(child);
  }
  for (const auto& [name, entry] : wanted) {
    const std::string child = path + "/" + name;
    if (entry.type == S_IFDIR) {
      // Fails harmlessly where the directory was kept; the recursion needs it to exist either way.
      mkdir(child.c_str(), 0700);
      rebuild(child, entry.inode, after, staging);
      continue;
    }
    struct stat info {};
    if (real().lstat(child.c_str(), &info) == 0) continue;  // the same entry, kept
    const std::string staged = staging + "/" + std::to_string(entry.inode);
    // Linking from staging gives several names of one file the same inode again. A symbolic link
    // without a staged copy is made anew from its recorded target.
    if (real().linkat(AT_FDCWD, staged.c_str(), AT_FDCWD, child.c_str(), 0) != 0 &&
        entry.type == S_IFLNK) {
      const auto target = gModel->linkTargets.find(entry.inode);
      if (target != gModel->linkTargets.end() &&
          symlink(target->second.c_str(), child.c_str()) != 0) {
        // What the disk held cannot be made: the check after the cut sees it.
        continue;
      }
    }
  }
}

void collectFiles(ino_t directory, const Tree& after, std::set<ino_t>& files,
                  std::set<ino_t>& links) {
  // Starts from the root and follows surviving names, so listings of directories no longer reached
  // are left out. The sets hold a file with several names once.
  const auto found = after.find(directory);
  if (found == after.end()) return;
  for (const auto& [name, entry] : found->second) {
    if (entry.type == S_IFDIR) {
      collectFiles(entry.inode, after, files, links);
    } else if (entry.type == S_IFREG) {
      files.insert(entry.inode);
    } else {
      links.insert(entry.inode);
    }
  }
}

[[noreturn]] void cutPower() {
  Model& model = *gModel;
  // The choices follow from the seed alone, so a failing cut can be run again.
  std::mt19937 random(model.cut.seed);
  Tree after = model.durable;
  // A unit is kept or lost whole, so a rename never shows half done. With SomePages each unit is
  // drawn for separately, so a later change may survive an earlier one.
  for (const Unit& unit : model.pending) {
    const bool kept = model.cut.keeps == CutKeeps::Everything ||
                      (model.cut.keeps == CutKeeps::SomePages && (random() & 1) != 0);
    if (kept) applyUnit(unit, after);
  }
  std::set<ino_t> files, links;
  collectFiles(model.rootInode, after, files, links);
  // Each file that stays, under its inode's number, with the bytes it keeps:
  // the same inode where a name still holds it, else a new one.
  const std::string staging = model.cut.root + ".cut-" + std::to_string(getpid());
  mkdir(staging.c_str(), 0700);
  // Refreshes pathOf, which the links into staging below depend on.
  model.current = scanTree(false);
  for (ino_t inode : files) {
    const std::string staged = staging + "/" + std::to_string(inode);
    const auto named = model.pathOf.find(inode);
    const FileState& file = model.files[inode];
    // Read before the open below, which may truncate this very inode.
    const std::string bytes = keptBytes(file, random, model.cut.keeps);
    int fd = -1;
    if (named != model.pathOf.end() &&
        real().linkat(AT_FDCWD, named->second.c_str(), AT_FDCWD, staged.c_str(), 0) == 0) {
      // Writing through the staged link changes the one inode, so names that rebuild keeps in the
      // tree show the surviving bytes too.
      fd = real().open(staged.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC, 0);
    } else {
      // No name is left, but the removal did not reach the disk: a new file takes the mode and
      // owner from the model's descriptor.
      struct stat info {};
      real().fstat(file.fd, &info);
      fd = real().open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                       info.st_mode & 07777);
      if (fd >= 0) real().fchown(fd, info.st_uid, info.st_gid);
    }
    if (fd >= 0) {
      std::size_t done = 0;
      while (done < bytes.size()) {
        const ssize_t wrote = real().write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0) break;
        done += static_cast<std::size_t>(wrote);
      }
      real().close(fd);
    }
  }
  for (ino_t inode : links) {
    const auto named = model.pathOf.find(inode);
    // A link that has lost its name cannot be staged; rebuild makes it from linkTargets.
    if (named == model.pathOf.end()) continue;
    const std::string staged = staging + "/" + std::to_string(inode);
    real().linkat(AT_FDCWD, named->second.c_str(), AT_FDCWD, staged.c_str(), 0);
  }
  // Comes after the staging, whose links keep the surviving files alive while their names are
  // removed from the tree.
  rebuild(model.cut.root, model.rootInode, after, staging);
  removeTree(staging);
  // Ends the child at once, without destructors or exit handlers that could change the tree again.
  _exit(kCutStatus);
}

// One cut point passed; the power goes at the chosen one.
void point() {
  // Counts before it compares, so the first point is number 1 and a cut at 0 is never reached:
  // such a run goes to its end and counts the points.
  if (++gModel->points == gModel->cut.at) cutPower();
}

// --- The calls the model follows. Each does the real call first.

bool createsEntry(int flags) {
  return (flags & O_CREAT) != 0;
}

void afterOpen(int fd, int flags) {
  if (fd < 0) return;
  // O_TMPFILE includes the bit of O_DIRECTORY, so all its bits must match, or opening a plain
  // directory would count as making a file.
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    struct stat info {};
    // Called for its effect: it makes the unnamed file known, which no scan of the directories
    // could find.
    fileOf(fd, info);
  }
  if (createsEntry(flags)) noteNames();
  // A plain open changes nothing on the disk and is no point; neither is an open that failed.
  if ((flags & (O_CREAT | O_TRUNC)) != 0 || (flags & O_TMPFILE) == O_TMPFILE) point();
}

int modelOpen(const char* path, int flags, mode_t mode) {
  std::lock_guard guard(gModel->lock);
  const int fd = real().open(path, flags, mode);
  afterOpen(fd, flags);
  return fd;
}
int modelOpenat(int directory, const char* path, int flags, mode_t mode) {
  std::lock_guard guard(gModel->lock);
  const int fd = real().openat(directory, path, flags, mode);
  afterOpen(fd, flags);
  return fd;
}
// For calls that change bytes or attributes but no names. The argument is the finished call's
// result, so the cut comes after the change; a failed call counts as a point too.
template <typename Result>
Result changing(Result result) {
  point();
  return result;
}
// The names are noted before the point, or a cut right here would not find the change among the
// pending ones.
template <typename Result>
Result naming(Result result) {
  noteNames();
  point();
  return result;
}
ssize_t modelWrite(int fd, const void* data, std::size_t count) {
  std::lock_guard guard(gModel->lock);
  return changing(real().write(fd, data, count));
}
ssize_t modelPwrite(int fd, const void* data, std::size_t count, off_t offset) {
  std::lock_guard guard(gModel->lock);
  return changing(real().pwrite(fd, data, count, offset));
}
int modelFtruncate(int fd, off_t length) {
  std::lock_guard guard(gModel->lock);
  return changing(real().ftruncate(fd, length));
}
ssize_t modelCopyFileRange(int from, off_t* fromOffset, int to, off_t* toOffset, std::size_t count,
                           unsigned flags) {
  std::lock_guard guard(gModel->lock);
  return changing(real().copyFileRange(from, fromOffset, to, toOffset, count, flags));
}
// Stores through a shared mapping make no host call. Unmapping is a point, so that a cut can fall
// after them.
int modelMunmap(void* address, std::size_t size) {
  std::lock_guard guard(gModel->lock);
  return changing(real().munmap(address, size));
}
int modelFsync(int fd) {
  std::lock_guard guard(gModel->lock);
  // Two points for one flush: a cut at the first finds the bytes or names not yet durable, a cut
  // at the second finds them durable. If this is point 3, the one after it is 4.
  point();
  const int result = real().fsync(fd);
  if (result == 0) flushed(fd);
  return changing(result);
}
int modelSyncfs(int fd) {
  std::lock_guard guard(gModel->lock);
  point();
  const int result = real().syncfs(fd);
  // Only a flush that succeeded makes anything durable.
  if (result == 0) fileSystemFlushed();
  return changing(result);
}
int modelRename(const char* from, const char* to) {
  std::lock_guard guard(gModel->lock);
  return naming(real().rename(from, to));
}
int modelRenameat2(int fromDirectory, const char* from, int toDirectory, const char* to,
                   unsigned flags) {
  std::lock_guard guard(gModel->lock);
  return naming(real().renameat2(fromDirectory, from, toDirectory, to, flags));
}
int modelLinkat(int fromDirectory, const char* from, int toDirectory, const char* to, int flags) {
  std::lock_guard guard(gModel->lock);
  return naming(real().linkat(fromDirectory, from, toDirectory, to, flags));
}
int modelUnlink(const char* path) {
  std::lock_guard guard(gModel->lock);
  return naming(real().unlink(path));
}
int modelUnlinkat(int directory, const char* path, int flags) {
  std::lock_guard guard(gModel->lock);
  return naming(real().unlinkat(directory, path, flags));
}
int modelMkdirat(int directory, const char* path, mode_t mode) {
  std::lock_guard guard(gModel->lock);
  return naming(real().mkdirat(directory, path, mode));
}
// Modes, owners and extended attributes are not held as pending: this call and the three after it
// only count as points.
int modelFchmod(int fd, mode_t mode) {
  std::lock_guard guard(gModel->lock);
  return changing(real().fchmod(fd, mode));
}
int modelFchown(int fd, uid_t owner, gid_t group) {
  std::lock_guard guard(gModel->lock);
  return changing(real().fchown(fd, owner, group));
}
int modelFsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags) {
  std::lock_guard guard(gModel->lock);
  return changing(real().fsetxattr(fd, name, value, size, flags));
}
int modelFremovexattr(int fd, const char* name) {
  std::lock_guard guard(gModel->lock);
  return changing(real().fremovexattr(fd, name));
}

void startModel(const PowerCut& cut) {
  // Set before the table is changed, as the calls put there use it at once. Nothing frees it; it
  // goes with the child.
  gModel = new Model;
  gModel->cut = cut;
  struct stat info {};
  // The parent sees this as exit status 3.
  if (real().stat(cut.root.c_str(), &info) != 0) _exit(3);
  gModel->device = info.st_dev;
  gModel->rootInode = info.st_ino;
  gModel->current = scanTree(true);
  // What is there at the start counts as flushed, names and bytes alike.
  gModel->durable = gModel->current;
  // The child has its own copy of this table after the fork, so the parent goes on with its calls
  // unchanged.
  HostCalls& calls = hostCalls();
  calls.open = modelOpen;
  calls.openat = modelOpenat;
  calls.write = modelWrite;
  calls.pwrite = modelPwrite;
  calls.ftruncate = modelFtruncate;
  calls.copyFileRange = modelCopyFileRange;
  calls.munmap = modelMunmap;
  calls.fsync = modelFsync;
  calls.syncfs = modelSyncfs;
  calls.rename = modelRename;
  calls.renameat2 = modelRenameat2;
  calls.linkat = modelLinkat;
  calls.unlink = modelUnlink;
  calls.unlinkat = modelUnlinkat;
  calls.mkdirat = modelMkdirat;
  calls.fchmod = modelFchmod;
  calls.fchown = modelFchown;
  calls.fsetxattr = modelFsetxattr;
  calls.fremovexattr = modelFremovexattr;
}

}  // namespace

CutRun runUntilCut(const PowerCut& cut, const std::function<void()>& body) {
  int channel[2];
  if (pipe(channel) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    real().close(channel[0]);
    startModel(cut);
    body();
    const long points = gModel->points;
    // Goes to the system directly and not through the table, so the report itself is no cut point.
    [[maybe_unused]] const ssize_t wrote = ::write(channel[1], &points, sizeof points);
    _exit(0);
  }
  // Must come before the read: with this end still open here, the read would wait forever for a
  // child that was cut and wrote nothing.
  real().close(channel[1]);
  CutRun run;
  if (child < 0) return run;
  long points = 0;
  // A child that was cut ends without writing; the read then gives 0 bytes and cutPoints keeps its
  // default.
  if (::read(channel[0], &points, sizeof points) == sizeof points) run.cutPoints = points;
  real().close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // A child ended by a signal leaves status at its default.
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

}  // namespace swaptex::testing
