/*
 * Runs the disk layer against a real host directory that stands as drive C:, and compares what
 * DOS-style paths and file numbers give with what the host then holds. A test lays out host
 * entries with the fixture or raw system calls, acts through the disk functions, then checks
 * content, names or error numbers. Refusals arrive as a thrown DosError, which errorOf turns into
 * a number so that they can be compared. Some state outlives a call: the search that findFirst
 * starts and findNext continues, and the switches and failure countdowns in diskHooks(), which
 * must be set before the call they are to reach. Open files count too, so several tests end by
 * checking that openFileCount() is back to zero.
 */
#include "platform/disk/disk.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/disk/dos_names.h"
#include "tests/support/disk_fixture.h"
#include "tests/support/disk_hooks.h"
#include "tests/support/disk_state.h"

namespace swaptex {
namespace {

using testing::FailureInjection;

namespace fs = std::filesystem;

// A fresh directory as drive C:'s root, also the current directory.
class DiskTest : public testing::DiskFixture {
 protected:
  // Reads the host directory itself, not the DOS view, so hidden entries and leftover temporary
  // files appear and an exact set comparison catches them. It does not descend into
  // subdirectories, and the empty default lists the root.
  std::set<std::string> hostNames(const std::string& relative = "") const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(hostPath(relative))) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
};

// Returns 0 when the call raises nothing, so one comparison covers success and refusal. Only
// DosError is caught: another exception passes through and fails the test. What the call returns
// is dropped.
int errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const DosError& error) {
    return error.number;
  }
  return 0;
}

// An empty name ends the search, so it can't be told from a pattern that matched nothing. findNext
// takes no arguments and continues the search begun last, so nothing in the loop may start another
// one.
std::set<Bytes> findAll(const Bytes& pattern, int attributes) {
  std::set<Bytes> names;
  for (Bytes name = findFirst(pattern, attributes); !name.empty(); name = findNext()) {
    // The set would swallow a name reported twice, so the result of the insertion is checked: two
    // entries of one directory must not share an alias.
    EXPECT_TRUE(names.insert(name).second) << name;
  }
  return names;
}

// The space is dropped, the letters are raised and cut to five, and a hash follows the tilde. The
// hash is taken over the host stem with its case and space but without the extension, so "Report
// Final.txt", ".bak" and ".log" share this stem.
Bytes reportStem() {
  return "REPOR~" + hashDigits(static_cast<int>(fnv1a32("Report Final") % kHashSlots));
}

TEST_F(DiskTest, ResolvesAbsoluteRelativeAndDriveRelativePaths) {
  makeDir("docs/Sub Dir");
  writeFile("docs/letter.txt");
  writeFile("Report Final.txt");
  // Names without a leading backslash start here, so LETTER.TXT and C:LETTER.TXT both mean
  // docs/letter.txt in the cases below.
  testing::setCurrentHostDirectory(hostPath("docs"));
  const Bytes sub = "SUBDI~" + hashDigits(static_cast<int>(fnv1a32("Sub Dir") % kHashSlots));

  // The last component need not exist. NEW.TXT becomes docs/new.txt in lower case, while the
  // hashed stem with .BAK borrows its spelling from "Report Final.txt" and gives "Report
  // Final.bak". A ".." at the root stays at the root, so C:\..\..\DOCS is C:\DOCS, and the
  // trailing dot of "DOCS." is ignored.
  const std::vector<std::pair<Bytes, std::string>> cases = {
      {"C:\\DOCS\\LETTER.TXT", "docs/letter.txt"},
      {"c:\\docs\\Letter.Txt", "docs/letter.txt"},
      {"C:/DOCS/LETTER.TXT", "docs/letter.txt"},
      {"LETTER.TXT", "docs/letter.txt"},
      {"C:LETTER.TXT", "docs/letter.txt"},
      {".\\LETTER.TXT", "docs/letter.txt"},
      {"..\\DOCS\\LETTER.TXT", "docs/letter.txt"},
      {"\\DOCS\\.\\LETTER.TXT", "docs/letter.txt"},
      {"C:\\..\\..\\DOCS\\LETTER.TXT", "docs/letter.txt"},
      {sub, "docs/Sub Dir"},
      {"C:\\DOCS\\" + sub + "\\..", "docs"},
      {"..\\" + reportStem() + ".TXT", "Report Final.txt"},
      {"NEW.TXT", "docs/new.txt"},
      {"C:\\DOCS.\\LETTER.TXT", "docs/letter.txt"},
      {"..\\" + reportStem() + ".BAK", "Report Final.bak"},
  };
  for (const auto& [dosPath, relative] : cases)
    EXPECT_EQ(hostPathOf(dosPath), hostPath(relative)) << dosPath;
  EXPECT_EQ(hostPathOf("C:\\"), root);
  EXPECT_EQ(hostPathOf(".."), root);

  EXPECT_EQ(currentDirectory(), "C:\\DOCS");
  EXPECT_EQ(currentDirectory('c'), "C:\\DOCS");
  testing::setCurrentHostDirectory(hostPath("docs/Sub Dir"));
  EXPECT_EQ(currentDirectory(), "C:\\DOCS\\" + sub);
  testing::setCurrentHostDirectory(root);
  EXPECT_EQ(currentDirectory(), "C:\\");
  testing::setCurrentHostDirectory(fs::path(root).parent_path().string());
  EXPECT_EQ(currentDirectory(), "C:\\");  // outside the root

  EXPECT_EQ(dosPathOfHost(hostPath("docs/letter.txt")), "C:\\DOCS\\LETTER.TXT");
  EXPECT_EQ(dosPathOfHost(hostPath("docs/Sub Dir")), "C:\\DOCS\\" + sub);
  EXPECT_EQ(dosPathOfHost(root), "C:\\");
  EXPECT_EQ(errorOf([] { dosPathOfHost("/"); }), kPathNotFound);
}

TEST_F(DiskTest, OtherDrivesAndMissingPathsRaiseTheirNumbers) {
  makeDir("docs");
  writeFile("docs/letter.txt");
  // Drives A and B exist but are never ready; D and E do not exist and count as a path not found.
  // A missing directory on the way is a path error, while a missing last name is a file error, and
  // only for calls that need the entry: hostPathOf accepts it.
  const std::vector<std::pair<std::function<void()>, int>> cases = {
      {[] { currentDirectory('A'); }, kDiskNotReady},
      {[] { currentDirectory('b'); }, kDiskNotReady},
      {[] { currentDirectory('D'); }, kPathNotFound},
      {[] { hostPathOf("A:\\X.TXT"); }, kDiskNotReady},
      {[] { hostPathOf("E:X.TXT"); }, kPathNotFound},
      {[] { hostPathOf("C:\\NODIR\\X.TXT"); }, kPathNotFound},
      {[] { hostPathOf("C:\\DOCS\\LETTER.TXT\\X"); }, kPathNotFound},
      {[] { hostPathOf("C:\\DOCS\\BAD NAME.TXT"); }, kBadFileName},
      {[] { attributeOf("B:\\"); }, kDiskNotReady},
      {[] { attributeOf("C:\\DOCS\\MISSING.TXT"); }, kFileNotFound},
      {[] { attributeOf("C:\\NODIR\\MISSING.TXT"); }, kPathNotFound},
      {[] { openFile("C:\\DOCS\\MISSING.TXT"); }, kFileNotFound},
      {[] { createFile("C:\\NODIR\\NEW.TXT"); }, kPathNotFound},
      {[] { createFile("A:\\NEW.TXT"); }, kDiskNotReady},
      {[] { createTemporaryFile("C:\\NODIR"); }, kPathNotFound},
      {[] { closeFile(9); }, kBadFileNumber},
  };
  // The index is the only label for a failing case, since the stored calls can't be printed.
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(errorOf(cases[i].first), cases[i].second) << i;

  // Enumeration never raises.
  for (const Bytes pattern :
       {"A:\\*.*", "B:", "D:\\*.*", "C:\\NODIR\\*.*", "C:\\DOCS\\LETTER.TXT\\", ""}) {
    // The directory attribute is asked for so that the widest search is tried. A pattern that goes
    // through a file as if it were a directory also just finds nothing.
    EXPECT_EQ(findFirst(pattern, kAttributeDirectory), "") << pattern;
  }
}

TEST_F(DiskTest, ListsOnlyVisibleFilesAndDirectories) {
  writeFile("a.txt", "a");
  writeFile("b.doc");
  writeFile("README");
  makeDir("sub");
  writeFile("sub/inner.txt");
  writeFile(".hidden");
  makeDir(".git");
  ASSERT_EQ(mkfifo(hostPath("pipe.txt").c_str(), 0644), 0);
  ASSERT_EQ(symlink("nowhere", hostPath("broken.txt").c_str()), 0);
  ASSERT_EQ(symlink("a.txt", hostPath("link.txt").c_str()), 0);
  ASSERT_EQ(symlink("sub", hostPath("linkdir").c_str()), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = hostPath("sock");
  // The address holds its path in a fixed array, so a longer path is left unbound rather than
  // written past the end. The strict comparison keeps one byte for the terminating zero, which the
  // zeroed structure already supplies.
  if (socketPath.size() < sizeof address.sun_path) {
    socketPath.copy(address.sun_path, socketPath.size());
    EXPECT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  // Closing the descriptor does not remove the name that bind made, so the socket entry stays in
  // the directory for the listing.
  close(sock);

  // A link is listed by what it leads to: link.txt reaches a regular file and is in, while
  // broken.txt reaches nothing and is out. The pipe, the socket and the dot names are left out
  // too.
  const std::set<Bytes> files = {"A.TXT", "B.DOC", "LINK.TXT", "README"};
  EXPECT_EQ(findAll("C:\\*.*", 0), files);
  EXPECT_EQ(findAll("C:\\", 0), files);
  EXPECT_EQ(findAll("C:", 0), files);
  EXPECT_EQ(findAll("*.*", 0), files);
  std::set<Bytes> withDirectories = files;
  // The attribute adds directories to the plain files rather than selecting directories alone. The
  // hidden .git is still missing.
  withDirectories.insert({"SUB", "LINKDIR"});
  EXPECT_EQ(findAll("C:\\*.*", kAttributeDirectory), withDirectories);
  EXPECT_EQ(findAll("\\*.T*", 0), (std::set<Bytes>{"A.TXT", "LINK.TXT"}));
  // Without a dot the pattern matches only names that have no extension, so A.TXT is not found,
  // while "*.*" above also finds README.
  EXPECT_EQ(findAll("*", kAttributeDirectory), (std::set<Bytes>{"README", "SUB", "LINKDIR"}));
  EXPECT_EQ(findAll("C:\\LINKDIR\\", 0), (std::set<Bytes>{"INNER.TXT"}));
  // Even with directories asked for, a subdirectory has no "." or ".." entries in its listing.
  EXPECT_EQ(findAll("C:\\SUB\\*.*", kAttributeDirectory), (std::set<Bytes>{"INNER.TXT"}));

  // Hidden entries still resolve, with their attribute.
  const Bytes git = "GIT~" + hashDigits(static_cast<int>(fnv1a32("git") % kHashSlots));
  const Bytes hidden = "HIDDE~" + hashDigits(static_cast<int>(fnv1a32("hidden") % kHashSlots));
  ASSERT_EQ(chmod(hostPath("b.doc").c_str(), 0444), 0);
  EXPECT_EQ(attributeOf("C:\\A.TXT"), 0);
  EXPECT_EQ(attributeOf("C:\\B.DOC"), kAttributeReadOnly);
  EXPECT_EQ(attributeOf("C:\\SUB"), kAttributeDirectory);
  EXPECT_EQ(attributeOf("C:\\LINKDIR"), kAttributeDirectory);
  EXPECT_EQ(attributeOf("C:\\"), kAttributeDirectory);
  EXPECT_EQ(attributeOf("C:\\" + hidden), kAttributeHidden);
  // Attributes are bits and combine: a dot directory is both a directory and hidden.
  EXPECT_EQ(attributeOf("C:\\" + git), kAttributeDirectory | kAttributeHidden);

  // Specials are never opened (nothing waits on the pipe), a broken link is
  // nothing at all.
  for (const Bytes special : {"C:\\PIPE.TXT", "C:\\SOCK", "C:\\SUB"}) {
    EXPECT_EQ(errorOf([&] { openFile(special); }), kPathFileAccessError) << special;
    EXPECT_EQ(errorOf([&] { openFileForReading(special); }), kPathFileAccessError) << special;
    EXPECT_EQ(errorOf([&] { createFile(special); }), kPathFileAccessError) << special;
  }
  EXPECT_EQ(errorOf([] { attributeOf("C:\\PIPE.TXT"); }), kPathFileAccessError);
  EXPECT_EQ(errorOf([] { openFile("C:\\BROKEN.TXT"); }), kFileNotFound);
  EXPECT_EQ(errorOf([] { attributeOf("C:\\BROKEN.TXT"); }), kFileNotFound);
  EXPECT_EQ(errorOf([] { openFile("C:\\B.DOC"); }), kPermissionDenied);
  // Hidden files are read, never replaced, by a new file or a rename.
  closeFile(openFile("C:\\" + hidden));
  EXPECT_EQ(errorOf([&] { createFile("C:\\" + hidden); }), kPermissionDenied);
  EXPECT_EQ(errorOf([&] { checkFileTarget("C:\\" + hidden); }), kPermissionDenied);
  EXPECT_TRUE(fs::exists(hostPath(".hidden")));
  // Each refused open or create above must have released its host descriptor before it raised.
  EXPECT_EQ(testing::openFileCount(), 0u);
}

TEST_F(DiskTest, AliasesFoundLeadBackToTheirHostNames) {
  writeFile("docs/Report Final.txt");
  writeFile("docs/b.txt");
  writeFile("docs/B.TXT");
  // The directory parts "C:" and "" below mean the current directory, so it has to be docs for
  // them to give the same names.
  setCurrent("docs");
  // b.txt and B.TXT would both be B.TXT in the DOS view. The entry already spelled that way keeps
  // the plain alias, and the other one gets a different alias.
  const Bytes twin = aliasOfHostEntry(hostPath("docs"), "b.txt");
  ASSERT_NE(twin, "B.TXT");
  // Answers come in the order of the aliases asked for, with "" for one that leads nowhere. An
  // alias is matched without regard to case, so "b.txt" means B.TXT and gives that host file, not
  // the one spelled b.txt.
  const std::vector<Bytes> aliases = {reportStem() + ".TXT", "B.TXT", twin, "b.txt", "GONE.TXT"};
  const std::vector<Bytes> names = {"Report Final.txt", "B.TXT", "b.txt", "B.TXT", ""};
  // The directory as a search pattern's directory part gives it.
  for (const Bytes directory : {"C:\\DOCS\\", "C:\\docs", "\\DOCS\\", "C:", ""}) {
    EXPECT_EQ(hostNamesOfAliases(directory, aliases), names) << directory;
  }
  // Nowhere to look: no names, and no error.
  for (const Bytes directory : {"A:\\", "C:\\MISSING\\", "D:"}) {
    EXPECT_EQ(hostNamesOfAliases(directory, aliases), std::vector<Bytes>(aliases.size()))
        << directory;
  }
}

TEST_F(DiskTest, ReadsAndWritesAtOffsets) {
  writeFile("data.bin", "0123456789");
  const int file = openFile("C:\\DATA.BIN");
  EXPECT_EQ(fileLength(file), 10);
  EXPECT_EQ(readBytes(file, 2, 3), "234");
  EXPECT_EQ(readBytes(file, 8, 5), "89");  // short only at the end
  EXPECT_EQ(readBytes(file, 10, 5), "");
  // Two bytes at offset 4 replace "45" and leave the rest: 01234567 becomes 0123ab67.
  writeSpan(file, 4, "ab", 2);
  EXPECT_EQ(readBytes(file, 0, 8), "0123ab67");
  // Written in order from the file's position, which moves past each write.
  writeNext(file, "XY");
  writeNext(file, "Z");
  Bytes buffer = "old";
  // The buffer's old content is replaced, and its size becomes what was read: only bytes 7 to 9
  // exist of the 100 asked for.
  readBytesInto(file, 7, 100, buffer);
  EXPECT_EQ(buffer, "789");
  EXPECT_EQ(errorOf([&] { readBytes(file, -1, 1); }), kIllegalFunctionCall);
  EXPECT_EQ(errorOf([&] { writeSpan(file, -1, "z", 1); }), kIllegalFunctionCall);
  closeFile(file);
  EXPECT_EQ(readFile("data.bin"), "XYZ3ab6789");

  const int reading = openFileForReading("C:\\DATA.BIN");
  EXPECT_EQ(errorOf([&] { writeSpan(reading, 0, "z", 1); }), kPermissionDenied);
  closeFile(reading);
  // A number is dead once closed, so closing it a second time is refused rather than ignored.
  EXPECT_EQ(errorOf([&] { closeFile(reading); }), kBadFileNumber);
}

TEST_F(DiskTest, LengthsAndOffsetsAre64Bit) {
  writeFile("big.bin");
  // 5 GiB and 7 bytes, too large for 32 bits. Extending the file with truncate leaves a hole that
  // reads as zeros, so nothing of that size has to be written.
  constexpr std::int64_t kLength = (std::int64_t{5} << 30) + 7;
  ASSERT_EQ(truncate(hostPath("big.bin").c_str(), kLength), 0);
  const int file = openFile("C:\\BIG.BIN");
  EXPECT_EQ(fileLength(file), kLength);
  // Cut to 32 bits this offset would be 10, and the write would land near the start of the file.
  const std::int64_t past4GiB = (std::int64_t{4} << 30) + 10;
  writeSpan(file, past4GiB, "xyz", 3);
  // The bytes around "xyz" are zeros from the hole. The expected string needs its length of 5
  // given, because it would otherwise end at its first zero.
  EXPECT_EQ(readBytes(file, past4GiB - 1, 5), Bytes("\0xyz\0", 5));
  EXPECT_EQ(readBytes(file, kLength - 2, 10).size(), 2u);
  closeFile(file);
}

TEST_F(DiskTest, CreatedFilesStartEmptyAndLinesEndInCrLf) {
  writeFile("old.log", "previous content");
  // The old content goes at creation, not at the first write. The file is open for writing only,
  // which is why the read further down is refused.
  const int log = createFile("C:\\OLD.LOG");
  writeLine(log, "Location log");
  writeLine(log, "");
  EXPECT_EQ(errorOf([&] { readBytes(log, 0, 1); }), kPermissionDenied);
  closeFile(log);
  // An empty line is still written as its two end bytes, so the second pair stands alone.
  EXPECT_EQ(readFile("old.log"), "Location log\r\n\r\n");

  ASSERT_EQ(chmod(hostPath("old.log").c_str(), 0444), 0);
  EXPECT_EQ(errorOf([] { createFile("C:\\OLD.LOG"); }), kPermissionDenied);
  EXPECT_EQ(readFile("old.log"), "Location log\r\n\r\n");
}

TEST_F(DiskTest, NewFilesGetHostNamesByTheCreationRules) {
  writeFile("Report Final.txt");
  writeFile("notes.txt");
  makeDir("upper");
  writeFile("upper/Report Final.TXT");
  // The new stem takes the spelling of an existing entry with the same alias stem, and the
  // extension follows that entry's case: .bak beside .txt, .LOG beside .TXT. FRESH has no such
  // entry and becomes all lower case.
  const std::vector<std::pair<Bytes, std::string>> cases = {
      {"C:\\" + reportStem() + ".BAK", "Report Final.bak"},
      {"C:\\UPPER\\" + reportStem() + ".LOG", "upper/Report Final.LOG"},
      {"C:\\NOTES.BAK", "notes.bak"},
      {"C:\\FRESH.TXT", "fresh.txt"},
  };
  for (const auto& [dosPath, relative] : cases) {
    closeFile(createFile(dosPath));
    EXPECT_TRUE(fs::is_regular_file(hostPath(relative))) << dosPath;
    // The path must lead to the same entry once the file exists, otherwise a file just created
    // could not be opened again by the name used for it.
    EXPECT_EQ(hostPathOf(dosPath), hostPath(relative));
  }

  // The rules give notes.bak here, whose alias would be NOTES.BAK, not the
  // name asked for: the file is made under the alias itself.
  makeDir("twins");
  writeFile("twins/NOTES.TXT");
  writeFile("twins/notes.txt");
  const Bytes twin = "NOTES~" + hashDigits(static_cast<int>(fnv1a32("notes") % kHashSlots));
  // Makes sure this hashed alias really is that of notes.txt before the creation below relies on
  // it.
  EXPECT_EQ(attributeOf("C:\\TWINS\\" + twin + ".TXT"), 0);
  closeFile(createFile("C:\\TWINS\\" + twin + ".BAK"));
  EXPECT_EQ(hostNames("twins"), (std::set<std::string>{"NOTES.TXT", "notes.txt", twin + ".BAK"}));
  // CON is a DOS device name, with or without an extension, so no file may be made under it.
  EXPECT_EQ(errorOf([] { createFile("C:\\TWINS\\CON.TXT"); }), kBadFileName);
}

TEST_F(DiskTest, CreateNeverWritesThroughLinksOrIntoNonFiles) {
  makeDir("elsewhere");
  writeFile("elsewhere/victim.txt", "keep");
  ASSERT_EQ(symlink(hostPath("elsewhere/victim.txt").c_str(), hostPath("letter.bak").c_str()), 0);
  makeDir("letter.log");
  ASSERT_EQ(mkfifo(hostPath("letter.tmp").c_str(), 0644), 0);
  // checkFileTarget has to refuse what createFile refuses, with the same number, so that a caller
  // can ask before it writes. The root is among the targets because it names a directory without
  // any last component.
  for (const Bytes target : {"C:\\LETTER.BAK", "C:\\LETTER.LOG", "C:\\LETTER.TMP", "C:\\"}) {
    EXPECT_EQ(errorOf([&] { createFile(target); }), kPathFileAccessError) << target;
    EXPECT_EQ(errorOf([&] { checkFileTarget(target); }), kPathFileAccessError) << target;
  }
  EXPECT_EQ(readFile("elsewhere/victim.txt"), "keep");
  EXPECT_TRUE(fs::is_symlink(hostPath("letter.bak")));
  EXPECT_EQ(testing::openFileCount(), 0u);
  writeFile("letter.txt");
  // True means a regular file is there to be replaced, false that the name is free. Targets that
  // cannot be written raise instead.
  EXPECT_TRUE(checkFileTarget("C:\\LETTER.TXT"));
  EXPECT_FALSE(checkFileTarget("C:\\LETTER.NEW"));
}

TEST_F(DiskTest, EntryKindsTakeALinkAsItself) {
  writeFile("docs/letter.txt", "text");
  makeDir("docs/sub");
  ASSERT_EQ(symlink(hostPath("docs/letter.txt").c_str(), hostPath("docs/file.lnk").c_str()), 0);
  ASSERT_EQ(symlink(hostPath("docs/sub").c_str(), hostPath("docs/dir.lnk").c_str()), 0);
  ASSERT_EQ(symlink(hostPath("nowhere").c_str(), hostPath("docs/gone.lnk").c_str()), 0);
  ASSERT_EQ(mkfifo(hostPath("docs/pipe").c_str(), 0644), 0);
  // Links are not followed, so GONE.LNK is a Link although it leads nowhere, where attributeOf
  // would report a missing file. A missing directory or a drive that isn't ready gives None and
  // raises nothing.
  const std::vector<std::pair<Bytes, EntryKind>> cases = {
      {"C:\\DOCS\\LETTER.TXT", EntryKind::RegularFile},
      {"C:\\DOCS\\SUB", EntryKind::Directory},
      {"C:\\", EntryKind::Directory},
      {"C:\\DOCS\\FILE.LNK", EntryKind::Link},
      {"C:\\DOCS\\DIR.LNK", EntryKind::Link},
      {"C:\\DOCS\\GONE.LNK", EntryKind::Link},
      {"C:\\DOCS\\PIPE", EntryKind::Special},
      {"C:\\DOCS\\NEW.TXT", EntryKind::None},
      {"C:\\NONE\\LETTER.TXT", EntryKind::None},
      {"A:\\LETTER.TXT", EntryKind::None},
  };
  for (const auto& [path, kind] : cases) EXPECT_EQ(entryKindOf(path), kind) << path;
}

TEST_F(DiskTest, SameFileIsOneDeviceAndInodeUnderAnyName) {
  writeFile("docs/letter.txt", "text");
  writeFile("docs/copy.txt", "text");
  ASSERT_EQ(link(hostPath("docs/letter.txt").c_str(), hostPath("docs/letter.log").c_str()), 0);
  ASSERT_EQ(symlink(hostPath("docs/letter.txt").c_str(), hostPath("docs/letter.lnk").c_str()), 0);
  // Hard links and symbolic links lead to the same file; a copy with equal content does not. A
  // name with nothing behind it is not even the same as itself, so false does not prove that two
  // paths differ.
  const std::vector<std::tuple<Bytes, Bytes, bool>> cases = {
      {"C:\\DOCS\\LETTER.TXT", "c:\\docs\\..\\docs\\letter.txt", true},
      {"C:\\DOCS\\LETTER.TXT", "C:\\DOCS\\LETTER.LOG", true},
      {"C:\\DOCS\\LETTER.TXT", "C:\\DOCS\\LETTER.LNK", true},
      {"C:\\DOCS\\LETTER.TXT", "C:\\DOCS\\COPY.TXT", false},
      {"C:\\DOCS\\LETTER.TXT", "C:\\DOCS\\LETTER.BAK", false},
      {"C:\\DOCS\\NONE.TXT", "C:\\DOCS\\NONE.TXT", false},
      {"C:\\NONE\\LETTER.TXT", "C:\\DOCS\\LETTER.TXT", false},
  };
  for (const auto& [a, b, same] : cases) {
    EXPECT_EQ(sameFile(a, b), same) << a << " " << b;
    EXPECT_EQ(sameFile(b, a), same) << b << " " << a;
  }
}

// None of these calls may raise, whatever the range or the file number, since an exception would
// end the test. The content must come out unchanged as well.
TEST_F(DiskTest, StartingWriteBackIsOnlyAHint) {
  const int file = createFile("C:\\DATA.BIN");
  writeNext(file, "0123456789");
  startWriteBack(file, 0, 10);
  startWriteBack(file, 5, 1000);  // past the end
  startWriteBack(file, -1, 10);
  startWriteBack(file + 1, 0, 10);  // not open
  startWriteBack(0, 0, 10);
  closeFile(file);
  startWriteBack(file, 0, 10);  // closed
  EXPECT_EQ(readFile("data.bin"), "0123456789");
  EXPECT_EQ(testing::openFileCount(), 0u);
}

TEST_F(DiskTest, PlacesAreWrittenThroughAMappingOrReadAndWrittenBack) {
  // Places in the first page, in the last and across the mapped windows.
  Bytes content(std::size_t{9} << 20, '.');
  const std::vector<std::int64_t> places = {0, 4094, std::int64_t{4} << 20,
                                            (std::int64_t{9} << 20) - 2};
  // Holds what the file should contain after a round. The second round starts from the original
  // content and makes the same changes, so the replacements can be applied to this string again
  // without effect.
  Bytes expected = content;
  for (const std::int64_t place : places)
    expected.replace(static_cast<std::size_t>(place), 2, "ab");
  for (const bool unmapped : {false, true}) {
    SCOPED_TRACE(unmapped ? "read and written back" : "mapped");
    writeFile("data.bin", content);
    // Chooses the way of writing for the round, and is set before the file is opened.
    testing::diskHooks().unmappedPlaces = unmapped;
    const int file = openFile("C:\\DATA.BIN");
    // Starts at a wrong value, so the check below shows that the call sets the count itself.
    std::size_t written = 9;
    // Only the first two places lie in this span. The second takes bytes 4094 and 4095 and ends
    // exactly at the span's end, which is allowed.
    EXPECT_EQ(writeAtPlaces(file, 0, 4096, places.data(), 2, "ab", 2, written), PlacesWritten::All);
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(writeAtPlaces(file, places[2], 2, places.data() + 2, 1, "ab", 2, written),
              PlacesWritten::All);
    // A span past the end of the file: it was cut.
    EXPECT_EQ(writeAtPlaces(file, places[3], 4, places.data() + 3, 1, "ab", 2, written),
              PlacesWritten::Cut);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(writeAtPlaces(file, places[3], 2, places.data() + 3, 1, "ab", 2, written),
              PlacesWritten::All);
    // A place that no longer holds what the check wants stops the write
    // there: the places before it are written, none from it on.
    const auto dotsOnly = [](const char* at, const void*) { return at[0] == '.' && at[1] == '.'; };
    // Places 10 and 20 still hold dots, but 4094 got "ab" from the first call. The check fails
    // there, so the count is 2.
    const std::vector<std::int64_t> checked = {10, 20, 4094};
    EXPECT_EQ(
        writeAtPlaces(file, 0, 4096, checked.data(), 3, "cd", 2, written, {dotsOnly, nullptr}),
        PlacesWritten::Changed);
    EXPECT_EQ(written, 2u);
    expected.replace(10, 2, "cd");
    expected.replace(20, 2, "cd");
    // A write that fails (the mapping of a window not mapped yet, or the
    // write back): nothing of it is written.
    testing::diskHooks().failures.failWriteAt = 1;
    const std::int64_t more = places[2] + 100;
    EXPECT_EQ(errorOf([&] { writeAtPlaces(file, places[2], 1024, &more, 1, "ab", 2, written); }),
              kDiskFull);
    closeFile(file);
    // Compared as a plain truth value: a mismatch reported by EXPECT_EQ would print strings of 9
    // MiB.
    EXPECT_TRUE(readFile("data.bin") == expected);
  }
  // Two files mapped at once, closed in either order: the handler for bus
  // errors is the one there was before.
  struct sigaction before {};
  sigaction(SIGBUS, nullptr, &before);
  writeFile("other.bin", content);
  const int first = openFile("C:\\DATA.BIN");
  const int second = openFile("C:\\OTHER.BIN");
  std::size_t written = 0;
  EXPECT_EQ(writeAtPlaces(first, 0, 2, places.data(), 1, "ab", 2, written), PlacesWritten::All);
  EXPECT_EQ(writeAtPlaces(second, 0, 2, places.data(), 1, "ab", 2, written), PlacesWritten::All);
  closeFile(first);
  closeFile(second);
  struct sigaction after {};
  sigaction(SIGBUS, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);

  // A file open only for reading is never written.
  const int file = openFileForReading("C:\\DATA.BIN");
  EXPECT_EQ(errorOf([&] { writeAtPlaces(file, 0, 2, places.data(), 1, "zz", 2, written); }),
            kPermissionDenied);
  closeFile(file);
}

TEST_F(DiskTest, InjectedFailuresHitTheChosenCall) {
  writeFile("data.bin", "0123456789");
  int file = openFile("C:\\DATA.BIN");
  FailureInjection& failures = testing::diskHooks().failures;
  // Counts down over the writes: the first goes through, the second fails with the default of a
  // full disk, and later ones work again until a new countdown is set.
  failures.failWriteAt = 2;
  writeSpan(file, 0, "a", 1);
  EXPECT_EQ(errorOf([&] { writeSpan(file, 1, "bcd", 3); }), kDiskFull);
  writeSpan(file, 9, "z", 1);  // the countdown is spent

  // A part is written, then the host fails the rest.
  failures.failWriteAt = 1;
  // The line is five bytes with its ending, and "xy" reaches the file before the error. The
  // position was still 0, so a12345678z becomes xy2345678z: a failed write can leave a part
  // behind.
  failures.bytesBeforeFailure = 2;
  failures.writeError = EIO;
  EXPECT_EQ(errorOf([&] { writeLine(file, "xyz"); }), kDeviceIoError);  // at the position, 0

  failures.failReadAt = 2;
  EXPECT_EQ(readBytes(file, 0, 1), "x");
  EXPECT_EQ(errorOf([&] { readBytes(file, 1, 1); }), kDeviceIoError);
  EXPECT_EQ(readBytes(file, 0, 10), "xy2345678z");

  failures.failSyncAt = 1;
  // Closing a written file flushes it first, so a flush failure surfaces here. The number is
  // released even so, and the caller must not close it again.
  EXPECT_EQ(errorOf([&] { closeFile(file); }), kDeviceIoError);
  EXPECT_EQ(testing::openFileCount(), 0u);  // closed all the same
  EXPECT_EQ(readFile("data.bin"), "xy2345678z");

  // A file only read is not flushed, so a sync failure cannot reach it.
  file = openFileForReading("C:\\DATA.BIN");
  failures.failSyncAt = 1;
  // Called without errorOf, so a flush attempted here would raise and fail the test.
  closeFile(file);
}

TEST_F(DiskTest, CommitsReplaceOnlyRegularFiles) {
  writeFile("a.txt", "a");
  writeFile("a.bak", "old");
  writeFile("ro.bak", "read-only");
  ASSERT_EQ(chmod(hostPath("ro.bak").c_str(), 0444), 0);
  makeDir("dir.bak");
  ASSERT_EQ(symlink("a.bak", hostPath("link.bak").c_str()), 0);
  ASSERT_EQ(mkfifo(hostPath("pipe.bak").c_str(), 0644), 0);
  // The order is that of a real save: find the target, write a temporary file, commit it, then
  // discard. Discarding comes after success too, so it must do nothing to a file that has been
  // committed.
  const auto commit = [](const Bytes& alias) {
    const DerivedTarget target = derivedTargetOf("C:\\" + alias, "a.txt");
    EXPECT_TRUE(target.exists) << alias;
    TemporaryFile temporary = createTemporaryFile("C:\\");
    writeNext(temporary.file, "new");
    const int error = errorOf([&] { commitTemporaryFile(temporary, target); });
    discardTemporaryFile(temporary);
    return error;
  };
  EXPECT_EQ(commit("A.BAK"), 0);
  EXPECT_EQ(readFile("a.bak"), "new");
  const std::vector<std::pair<Bytes, int>> refused = {{"DIR.BAK", kPathFileAccessError},
                                                      {"LINK.BAK", kPathFileAccessError},
                                                      {"PIPE.BAK", kPathFileAccessError},
                                                      {"RO.BAK", kPermissionDenied}};
  for (const auto& [alias, number] : refused) EXPECT_EQ(commit(alias), number) << alias;
  // The exact set shows both that no temporary file is left after the refusals and that no refused
  // entry was removed.
  EXPECT_EQ(hostNames(),
            (std::set<std::string>{"a.txt", "a.bak", "ro.bak", "dir.bak", "link.bak", "pipe.bak"}));
  EXPECT_EQ(readFile("ro.bak"), "read-only");
  EXPECT_TRUE(fs::is_directory(hostPath("dir.bak")));
  EXPECT_TRUE(fs::is_symlink(hostPath("link.bak")));
  EXPECT_EQ(testing::openFileCount(), 0u);
}

TEST_F(DiskTest, TemporaryFilesStayOutOfSightUntilCommitted) {
  makeDir("docs");
  const std::string docs = hostPath("docs");
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named" : "unnamed");
    fs::remove_all(docs);
    makeDir("docs");
    writeFile("docs/Report Final.txt", "data");
    writeFile("docs/Report Final.bak", "old backup");
    // Forces the variant that has a name from the start, so both ways run the same steps. It has
    // to be set before the temporary file is created.
    testing::diskHooks().namedTemporaryFiles = named;
    const Bytes backup = "C:\\DOCS\\" + reportStem() + ".BAK";
    const DerivedTarget target = derivedTargetOf(backup, "Report Final.txt");
    EXPECT_TRUE(target.exists);
    EXPECT_EQ(target.hostPath, docs + "/Report Final.bak");

    TemporaryFile temporary = createTemporaryFile("C:\\DOCS\\");
    if (named) {
      // The leading dot is what keeps a named temporary file out of the DOS listing below.
      EXPECT_TRUE(fs::path(temporary.hostPath).filename().string().starts_with(".swaptex-"));
    } else {
      // Where the host can, it has no name at all: a killed run leaves nothing.
      EXPECT_EQ(hostNames("docs"), (std::set<std::string>{"Report Final.txt", "Report Final.bak"}));
    }
    EXPECT_EQ(findAll("C:\\DOCS\\*.*", kAttributeDirectory),
              (std::set<Bytes>{reportStem() + ".TXT", reportStem() + ".BAK"}));
    writeNext(temporary.file, "new backup");
    commitTemporaryFile(temporary, target);
    EXPECT_EQ(readFile("docs/Report Final.bak"), "new backup");
    EXPECT_EQ(hostNames("docs"), (std::set<std::string>{"Report Final.txt", "Report Final.bak"}));

    // A new name, published and still open for writing on.
    const DerivedTarget log =
        derivedTargetOf("C:\\DOCS\\" + reportStem() + ".LOG", "Report Final.txt");
    EXPECT_FALSE(log.exists);
    EXPECT_EQ(log.hostName, "Report Final.log");
    temporary = createTemporaryFile("C:\\DOCS");
    writeNext(temporary.file, "head ");
    // Gives the file its name but keeps it open, with the position after "head ", so the next
    // write continues there. The caller now owns the returned number and has to close it.
    const int file = publishTemporaryFile(temporary, log);
    writeNext(file, "tail");
    closeFile(file);
    EXPECT_EQ(readFile("docs/Report Final.log"), "head tail");

    // A failed commit leaves the old entry and the temporary file to discard.
    fs::remove(hostPath("docs/Report Final.bak"));
    ASSERT_EQ(symlink("Report Final.txt", hostPath("docs/Report Final.bak").c_str()), 0);
    temporary = createTemporaryFile("C:\\DOCS");
    writeNext(temporary.file, "again");
    EXPECT_EQ(errorOf([&] { commitTemporaryFile(temporary, target); }), kPathFileAccessError);
    discardTemporaryFile(temporary);
    EXPECT_EQ(hostNames("docs"),
              (std::set<std::string>{"Report Final.txt", "Report Final.bak", "Report Final.log"}));
    EXPECT_EQ(readFile("docs/Report Final.txt"), "data");
    EXPECT_EQ(testing::openFileCount(), 0u);
  }
}

TEST_F(DiskTest, DerivedFilesTakeTheChosenFilesOwnStem) {
  struct Case {
    std::vector<std::string> names;
    std::string chosen;
    Bytes dosName;
    std::string hostName;  // "" when no name can be made
  };
  // The extension follows the case of the chosen file's own: .txt gives .bak and .TXT gives .LOG.
  // Makefile has none, and gets it in lower case.
  const Case cases[] = {
      {{"letter.txt"}, "letter.txt", "LETTER.BAK", "letter.bak"},
      {{"LETTER.TXT"}, "LETTER.TXT", "LETTER.LOG", "LETTER.LOG"},
      {{"Makefile"}, "Makefile", "MAKEFILE.BAK", "Makefile.bak"},
      // Another entry with the stem does not lend its spelling.
      {{"notes.txt", "NOTES.DOC"}, "notes.txt", "NOTES.BAK", "notes.bak"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen + " " + c.dosName);
    fs::remove_all(hostPath("d"));
    makeDir("d");
    for (const std::string& name : c.names) writeFile("d/" + name, "x");
    // The chosen host name is passed beside the DOS path, because the path's stem alone can match
    // several entries: NOTES fits both notes.txt and NOTES.DOC.
    const DerivedTarget target = derivedTargetOf("C:\\D\\" + c.dosName, c.chosen);
    EXPECT_FALSE(target.exists);
    EXPECT_EQ(target.hostName, c.hostName);
  }
  // Case twins: the natural name would be the plain A.BAK, so the alias
  // itself is the name.
  fs::remove_all(hostPath("d"));
  makeDir("d");
  writeFile("d/A.TXT", "x");
  writeFile("d/a.txt", "x");
  Bytes twin;
  // A.TXT keeps the plain alias, so the other name the search gives belongs to a.txt.
  for (Bytes alias = findFirst("C:\\D\\*.TXT", 0); !alias.empty(); alias = findNext()) {
    if (alias != "A.TXT") twin = alias;
  }
  ASSERT_FALSE(twin.empty());
  // Keeps the alias up to its dot and changes only the extension, which gives the DOS name of a
  // backup for a.txt.
  const Bytes twinBackup = twin.substr(0, twin.find('.')) + ".BAK";
  EXPECT_EQ(derivedTargetOf("C:\\D\\" + twinBackup, "a.txt").hostName, twinBackup);
}

TEST_F(DiskTest, LocksAndNamesOfOpenFiles) {
  writeFile("letter.txt", "abc");
  const int first = openFile("C:\\LETTER.TXT");
  const int second = openFile("C:\\LETTER.TXT");
  EXPECT_TRUE(lockFile(first));
  // Both files are open in this one process, so the lock belongs to the open file and not to the
  // process. Closing the first one releases it, and the second can then take it.
  EXPECT_FALSE(lockFile(second));
  EXPECT_EQ(hostNameOfFile(first), "letter.txt");
  EXPECT_EQ(hostPathBesideFile(first, ".note"), hostPath(".note"));
  EXPECT_TRUE(fileStillAtItsName(first));
  closeFile(first);
  EXPECT_TRUE(lockFile(second));

  // A new version renamed over the name.
  writeFile("new.txt", "new");
  // The name now leads to another file, while the second number still refers to the old one. A
  // write through it would no longer reach what the name shows.
  fs::rename(hostPath("new.txt"), hostPath("letter.txt"));
  EXPECT_FALSE(fileStillAtItsName(second));
  closeFile(second);
}

TEST_F(DiskTest, SmallFilesAreWrittenWholeAndNeverThroughWhatIsAtTheirName) {
  // The calls below take this hold and a bare name, so they work in the directory held rather than
  // walking a path again.
  const DirectoryHold here = holdDirectoryWithoutLinks(root);
  ASSERT_TRUE(here);
  const std::string note = hostPath(".note");
  EXPECT_FALSE(readSmallFile(here, ".note", 100).present);
  // A hard link at the name is never written through.
  writeFile("other.txt", "keep");
  ASSERT_EQ(link(hostPath("other.txt").c_str(), note.c_str()), 0);
  // The name is given a new file instead of new bytes in the old one; writing in place would have
  // changed other.txt through the hard link.
  writeSmallFile(here, ".note", "first line\nsecond\n", 0640);
  EXPECT_EQ(readFile("other.txt"), "keep");
  const SmallFileRead read = readSmallFile(here, ".note", 100);
  EXPECT_TRUE(read.present);
  EXPECT_TRUE(read.readable);
  EXPECT_EQ(read.owner, geteuid());
  EXPECT_EQ(read.content, "first line\nsecond\n");
  // The limit cuts the content short without an error, so a result as long as the limit may be
  // incomplete.
  EXPECT_EQ(readSmallFile(here, ".note", 5).content, "first");
  EXPECT_EQ(fs::status(note).permissions(), fs::perms(0640));
  removeHostFile(here, ".note");
  EXPECT_FALSE(readSmallFile(here, ".note", 100).present);
  removeHostFile(here, ".note");  // nothing there: nothing to do

  // What cannot be read there is present all the same: a link (never
  // followed), a directory.
  ASSERT_EQ(symlink(hostPath("other.txt").c_str(), note.c_str()), 0);
  const SmallFileRead link = readSmallFile(here, ".note", 100);
  EXPECT_TRUE(link.present);
  EXPECT_FALSE(link.readable);
  // The owner is that of the link itself, known even though the content is not readable.
  EXPECT_EQ(link.owner, geteuid());
  fs::remove(note);
  makeDir(".note");
  EXPECT_TRUE(readSmallFile(here, ".note", 100).present);
  EXPECT_FALSE(readSmallFile(here, ".note", 100).readable);
  // A missing name is no error, but one that can't be removed as a file is. A directory stays
  // where it is.
  EXPECT_EQ(errorOf([&] { removeHostFile(here, ".note"); }), kPathFileAccessError);
  // A missing directory gives an empty hold and no exception, so the result has to be tested
  // before use.
  EXPECT_EQ(holdDirectoryWithoutLinks(hostPath("missing")), nullptr);

  // A write that fails leaves nothing at the name.
  const std::string other = hostPath(".other");
  testing::diskHooks().failures.failWriteAt = 1;
  EXPECT_EQ(errorOf([&] { writeSmallFile(here, ".other", "text", 0600); }), kDiskFull);
  // Looks at the name itself without following a link, so even a dangling link left there would be
  // noticed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(other)));
}

// A directory held is the one written in, whatever its name leads to later:
// swapped for a link to another directory, it is never entered through it.
TEST_F(DiskTest, AHeldDirectorySwappedForALinkIsNeverWrittenThrough) {
  makeDir("keep");
  writeFile("victim/data.txt.bak", "the victim's backup");
  // Must be taken before the rename: the hold stays with the directory, which is called moved
  // afterwards, while the name keep leads to victim.
  const DirectoryHold keep = holdDirectoryWithoutLinks(hostPath("keep"));
  ASSERT_TRUE(keep);
  fs::rename(hostPath("keep"), hostPath("moved"));
  fs::create_directory_symlink(hostPath("victim"), hostPath("keep"));
  const DerivedTarget target = hostTargetIn(keep, hostPath("keep"), "data.txt.bak", "data.txt");
  // victim has a data.txt.bak and the held directory has none, so false shows that the lookup went
  // through the hold and not through the path passed beside it.
  EXPECT_FALSE(target.exists);
  // Created in the held directory as well, so the commit gives the file its name there and victim
  // is not touched.
  TemporaryFile temporary = createTemporaryFileIn(keep);
  writeNext(temporary.file, "ours");
  commitTemporaryFile(temporary, target);
  writeSmallFile(keep, ".record", "a record", 0644);
  EXPECT_EQ(readFile("victim/data.txt.bak"), "the victim's backup");
  EXPECT_EQ(readFile("moved/data.txt.bak"), "ours");
  EXPECT_EQ(readFile("moved/.record"), "a record");
  EXPECT_FALSE(fs::exists(hostPath("victim/.record")));
  // A walk from the root now refuses the link on its way.
  EXPECT_EQ(errorOf([&] { holdDirectoryWithoutLinks(hostPath("keep")); }), kPathFileAccessError);
}

TEST_F(DiskTest, CopiesMetadataAndClosesEverything) {
  writeFile("b.txt", "b");
  ASSERT_EQ(chmod(hostPath("b.txt").c_str(), 0640), 0);
  const int source = openFileForReading("C:\\B.TXT");
  const int copy = createFile("C:\\C.TXT");
  // Takes open file numbers, not paths, and works on a copy still empty and open only for writing.
  // The source's mode 0640 arrives on the copy and is still there after the write and the close.
  copyFileMetadataOf(source, copy, 0777);
  writeNext(copy, "c");
  EXPECT_EQ(testing::openFileCount(), 2u);
  // Closes files opened for reading and for writing alike. Both numbers are dead afterwards, and
  // the byte written is in the host file.
  closeAll();
  EXPECT_EQ(testing::openFileCount(), 0u);
  EXPECT_EQ(fs::status(hostPath("c.txt")).permissions(), fs::perms(0640));
  EXPECT_EQ(readFile("c.txt"), "c");
}

}  // namespace
}  // namespace swaptex
