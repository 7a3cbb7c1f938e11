// What other programs do to the files of a change while it runs, and what
// killed runs leave behind for the next one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/change_engine.h"
#include "engine/change_record.h"
#include "failure_box.h"
#include "mouse/mouse.h"
#include "platform/disk/disk.h"
#include "platform/disk/dos_names.h"
#include "platform/keyboard.h"
#include "tests/support/derived_marks.h"
#include "tests/support/disk_fixture.h"
#include "tests/support/disk_hooks.h"
#include "tests/support/disk_state.h"
#include "tests/support/machine.h"
#include "tests/support/scripted_backend.h"

namespace swaptex {
namespace {

using testing::DiskEvent;

namespace fs = std::filesystem;

constexpr std::size_t kMegabyte = std::size_t{1} << 20;
constexpr char kRecordPrefix[] = ".swaptex-unfinished-";

Bytes logOf(const Bytes& fileName, const std::vector<std::int64_t>& at) {
  Bytes log = "Location log for " + fileName + "\r\n" + Bytes(75, '\xC4') + "\r\n";
  for (const std::int64_t position : at) log += occurrenceLine("ABC", position) + "\r\n";
  return log;
}

// Calls act at the first disk event that matches, once.
struct DiskTrap {
  std::function<bool(const DiskEvent&)> when;
  std::function<void()> act;
};

void setTrap(const DiskTrap& trap) {
  auto fired = std::make_shared<bool>(false);
  testing::diskHooks().observer = [trap, fired](const DiskEvent& event) {
    if (*fired || !trap.when(event)) return;
    *fired = true;
    trap.act();
  };
}

bool writesTo(const DiskEvent& event, const std::string& path) {
  return event.kind == DiskEvent::Kind::Write && event.path == path;
}

bool isRecordEvent(const DiskEvent& event) {
  return event.path.find(kRecordPrefix) != std::string::npos;
}

// Another program's write through its own descriptor, as dd conv=notrunc
// makes it.
void writeInPlace(const std::string& path, std::int64_t offset, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

// Drive C: is a fresh directory holding DOCS, which is the current directory.
class ChangeRacesTest : public testing::DiskFixture {
 protected:
  void SetUp() override {
    DiskFixture::SetUp();
    makeDir("docs");
    setCurrent("docs");
    mouseReset();
    machine.keepScreens = true;
  }

  std::string host(const std::string& relative) const { return hostPath("docs/" + relative); }
  void put(const std::string& relative, const std::string& content) const {
    writeFile("docs/" + relative, content);
  }
  // An older backup or log of letter.txt (by the extension): as a run left one.
  void putOwn(const std::string& relative, const std::string& content) const {
    put(relative, content);
    testing::markAsDerived(host(relative), host("letter.txt"),
                           relative.ends_with(".log") ? DerivedRole::Log : DerivedRole::Backup);
  }
  std::string get(const std::string& relative) const { return readFile("docs/" + relative); }
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(hostPath("docs"))) {
      found.insert(entry.path().filename().string());
    }
    return found;
  }
  std::map<std::string, std::string> contents() const {
    std::map<std::string, std::string> found;
    for (const std::string& name : names()) found[name] = get(name);
    return found;
  }
  std::set<std::string> records() const {
    std::set<std::string> found;
    for (const std::string& name : names()) {
      if (name.starts_with(kRecordPrefix)) found.insert(name);
    }
    return found;
  }
  bool hasRecord() const { return !records().empty(); }
  void removeRecords() const {
    for (const std::string& name : records()) fs::remove(host(name));
  }
  // The record's name as the run makes it.
  static std::string recordPathOf(const Bytes& fileName) {
    const int file = openFile(fileName);
    const std::string path = changeRecordOf(file).hostPath;
    closeFile(file);
    return path;
  }

  // "abc" to "xyz" as the command runs it, with the file chosen earlier
  // when given; a failure box is closed with Esc.
  std::int64_t change(const Bytes& fileName, const ChosenFile& chosen = {}) {
    machine.key(kKeyEsc);
    machine.screens.clear();
    Bytes findText = "abc";
    ScreenChange screen;
    screen.chosen = chosen;
    const std::int64_t count = replaceInFile(fileName, findText, "xyz", 1, screen);
    EXPECT_EQ(testing::openFileCount(), 0u) << "files left open";
    return count;
  }

  // The lines of the last run's failure box, as the user saw them.
  std::string failureText() const { return testing::failureBoxText(machine); }

  // A run of LETTER.TXT killed at the first write after its first write of
  // the file (the log's next line), once the first occurrence changed: the
  // record stays, the backup holds the original.
  void killMidChange(const Bytes& original) {
    put("letter.txt", original);
    const std::string file = host("letter.txt");
    EXPECT_EXIT(
        {
          bool fileWritten = false;
          testing::diskHooks().observer = [&](const DiskEvent& event) {
            if (event.kind != DiskEvent::Kind::Write) return;
            if (fileWritten) std::raise(SIGKILL);
            fileWritten = event.path == file;
          };
          Bytes findText = "abc";
          replaceInFile("LETTER.TXT", findText, "xyz", 1);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    ASSERT_EQ(records().size(), 1u);
    ASSERT_TRUE(get("letter.bak") == original);
    ASSERT_FALSE(get("letter.txt") == original);
  }

  ScriptedBackend& machine = testing::freshMachine();
};

// Two occurrences a step of the change (a megabyte) apart.
Bytes twoStepText() {
  Bytes content(3 * kMegabyte, '.');
  content.replace(10, 3, "abc");
  content.replace(2 * kMegabyte, 3, "abc");
  return content;
}

// The alias of a host file in C:\DOCS, as the dialog lists it.
Bytes aliasOf(const std::string& hostName) {
  return aliasOfHostEntry(hostPathOf("C:\\DOCS"), hostName);
}

// ------------------------------------------------ another program's edit

TEST_F(ChangeRacesTest, AnotherProgramsEditDuringTheChangeStopsItAndIsKept) {
  struct Case {
    std::string name;
    std::vector<std::size_t> at;  // offsets of "abc"
    std::size_t overwritten;      // the one the other program writes over
    std::size_t logged;           // occurrences of the steps begun by then
    bool unmapped;
  };
  const std::vector<std::size_t> steps = {10, kMegabyte + 10, 2 * kMegabyte + 10,
                                          3 * kMegabyte + 10};
  // Blocks side by side: one write of both.
  const std::vector<std::size_t> oneWrite = {10, 1030, kMegabyte + 10};
  const Case cases[] = {
      {"a later step, mapped", steps, 2, 3, false},
      {"a later step, read and written back", steps, 2, 3, true},
      {"the same write, mapped", oneWrite, 1, 2, false},
      {"the same write, read and written back", oneWrite, 1, 2, true},
      {"the first place, mapped", steps, 0, 1, false},
      {"the first place, read and written back", steps, 0, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes original(4 * kMegabyte, '.');
    Bytes expected = original;
    std::vector<std::int64_t> positions;
    for (std::size_t i = 0; i < c.at.size(); ++i) {
      original.replace(c.at[i], 3, "abc");
      expected.replace(c.at[i], 3, i < c.overwritten ? "xyz" : i == c.overwritten ? "zzz" : "abc");
      if (i < c.logged) positions.push_back(static_cast<std::int64_t>(c.at[i]) + 1);
    }
    put("letter.txt", original);
    removeRecords();
    testing::diskHooks().unmappedPlaces = c.unmapped;
    const std::string file = host("letter.txt");
    const auto offset = static_cast<std::int64_t>(c.at[c.overwritten]);
    // As the file is first written; read back, as the log's first line goes
    // out just before, since the block is read before it is written.
    const std::string first = c.unmapped ? host("letter.log") : file;
    setTrap({[&](const DiskEvent& event) { return writesTo(event, first); },
             [&] { writeInPlace(file, offset, "zzz"); }});
    EXPECT_EQ(change("LETTER.TXT"), kChangeFailed);
    testing::diskHooks().observer = nullptr;
    testing::diskHooks().unmappedPlaces = false;
    EXPECT_TRUE(get("letter.txt") == expected);
    EXPECT_TRUE(get("letter.bak") == original);
    EXPECT_EQ(get("letter.log"), logOf("LETTER.TXT", positions));
    const std::string where =
        c.overwritten == 0
            ? " The file was not changed."
            : " The file is now partly changed:| " + std::to_string(c.overwritten) + " of the " +
                  std::to_string(c.logged) + " occurrences the log lists were changed.";
    EXPECT_EQ(failureText(), "| The change stopped:| Another program changed the file meanwhile.|" +
                                 where + "| The backup holds the original:|    LETTER.BAK||");
    // Partly changed: the next run must keep the backup.
    EXPECT_EQ(hasRecord(), c.overwritten > 0);
  }
}

// ------------------------------------------------ the file chosen

// The dialog resolves the alias it lists; an entry made before the change
// that takes the alias would make the derived names another file's.
TEST_F(ChangeRacesTest, AShortNameTakenSinceTheFileWasChosenIsRefused) {
  struct Case {
    std::string name, chosen;
    std::string thief;  // "" for a name found in the chosen file's slot
  };
  const Case cases[] = {
      // Placed before "Long Report" (byte-wise), in its slot.
      {"a hashed alias, by a name before it in its slot", "Long Report.txt", ""},
      // Of names with one plain alias the byte-wise smallest keeps it.
      {"a plain alias, by its upper-case twin", "report.txt", "REPORT.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(hostPath("docs"));
    makeDir("docs");
    put(c.chosen, "the report's abc");
    writeFile("secret.txt", "the secret abc");
    const Bytes alias = aliasOf(c.chosen);
    const ChosenFile chosen = chooseFile("C:\\DOCS\\" + alias);

    std::string thief = c.thief;
    for (int n = 0; n < 100000 && thief.empty(); ++n) {
      const std::string name = "Long Ra" + std::to_string(n) + ".txt";
      if (computeAliases({c.chosen, name})[1] == alias) thief = name;
    }
    ASSERT_FALSE(thief.empty());
    fs::create_symlink(hostPath("secret.txt"), host(thief));
    ASSERT_EQ(aliasOf(thief), alias);
    const Bytes aliasNow = aliasOf(c.chosen);
    ASSERT_NE(aliasNow, alias);

    const std::map<std::string, std::string> before = contents();
    EXPECT_EQ(change("C:\\DOCS\\" + alias, chosen), kChangeFailed);
    EXPECT_EQ(readFile("secret.txt"), "the secret abc");
    EXPECT_EQ(contents(), before);
    EXPECT_EQ(failureText(), "| Cannot change the file:|    C:\\DOCS\\" + alias +
                                 "| Its short name is now " + aliasNow +
                                 ":| another entry took it since it was chosen."
                                 "| Nothing was changed.||");
  }
}

TEST_F(ChangeRacesTest, AnotherFileAtTheChosenNameIsRefused) {
  struct Case {
    std::string name;
    bool chosenAsLink;  // letter.txt is a link to real.txt when chosen
    std::function<void()> swap;
  };
  const auto linkToOther = [&] {
    fs::remove(host("letter.txt"));
    fs::create_symlink(host("other.txt"), host("letter.txt"));
  };
  const Case cases[] = {
      {"another file renamed over it", false,
       [&] { fs::rename(host("other.txt"), host("letter.txt")); }},
      {"a link to another file in its place", false, linkToOther},
      {"its link pointed at another file", true, linkToOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(hostPath("docs"));
    makeDir("docs");
    put("other.txt", "the other abc");
    put(c.chosenAsLink ? "real.txt" : "letter.txt", "the chosen abc");
    if (c.chosenAsLink) fs::create_symlink(host("real.txt"), host("letter.txt"));
    const ChosenFile chosen = chooseFile("C:\\DOCS\\LETTER.TXT");
    // The chosen file itself, wherever its name goes.
    const int kept = open(host("letter.txt").c_str(), O_RDONLY);
    ASSERT_GE(kept, 0);
    c.swap();
    const std::map<std::string, std::string> before = contents();
    EXPECT_EQ(change("C:\\DOCS\\LETTER.TXT", chosen), kChangeFailed);
    EXPECT_EQ(contents(), before);
    char bytes[32] = {};
    EXPECT_EQ(pread(kept, bytes, sizeof bytes - 1, 0), 14);
    EXPECT_STREQ(bytes, "the chosen abc");
    close(kept);
    EXPECT_EQ(failureText(),
              "| Cannot open the file for changing:|    C:\\DOCS\\LETTER.TXT"
              "| Another file is at its name now.||");
  }
}

// ------------------------------------------------ the record

TEST_F(ChangeRacesTest, AHardLinkAtTheRecordsNameKeepsItsFile) {
  struct Case {
    std::string name;
    std::function<bool(const DiskEvent&)> when;  // empty: before the run
    bool renamedOver;  // put there by a rename, over a record already made
  };
  const Case cases[] = {
      {"planted before the run", {}, false},
      {"planted as the record is made", [](const DiskEvent& event) { return isRecordEvent(event); },
       false},
      {"renamed over the record while it is written",
       [](const DiskEvent& event) {
         return isRecordEvent(event) && event.kind == DiskEvent::Kind::Write;
       },
       true},
  };
  const std::string victim = hostPath("victim.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("victim.txt", "somebody's data");
    put("letter.txt", "one abc");
    const std::string record = recordPathOf("LETTER.TXT");
    const auto plant = [&] {
      if (!c.renamedOver) {
        ASSERT_EQ(link(victim.c_str(), record.c_str()), 0);
        return;
      }
      const std::string aside = hostPath("aside");
      ASSERT_EQ(link(victim.c_str(), aside.c_str()), 0);
      ASSERT_EQ(rename(aside.c_str(), record.c_str()), 0);
    };
    if (c.when) {
      setTrap({c.when, plant});
    } else {
      plant();
    }
    EXPECT_EQ(change("LETTER.TXT"), 1) << failureText();
    testing::diskHooks().observer = nullptr;
    EXPECT_EQ(readFile("victim.txt"), "somebody's data");
    EXPECT_EQ(fs::hard_link_count(victim), 1u);
    EXPECT_EQ(get("letter.txt"), "one xyz");
    EXPECT_FALSE(hasRecord());
  }
}

TEST_F(ChangeRacesTest, ALinkAtTheRecordsNameIsRefusedAsNoRecord) {
  writeFile("victim.txt", "somebody's data");
  put("letter.txt", "one abc");
  const std::string record = recordPathOf("LETTER.TXT");
  ASSERT_EQ(symlink(hostPath("victim.txt").c_str(), record.c_str()), 0);
  EXPECT_EQ(change("LETTER.TXT"), kChangeFailed);
  EXPECT_NE(failureText().find("| Something that is no record lies at the name of its record:|"),
            std::string::npos)
      << failureText();
  EXPECT_EQ(readFile("victim.txt"), "somebody's data");
  EXPECT_EQ(get("letter.txt"), "one abc");
}

// The run removes whatever is at the record's name before it makes the
// record; only what cannot be removed (a mount) reaches the exclusive
// create, which must then refuse it.
TEST_F(ChangeRacesTest, AFileMountedAtTheRecordsNameIsNeverWritten) {
  writeFile("victim.txt", "somebody's data");
  put("letter.txt", "one abc");
  putOwn("letter.bak", "old backup");
  const std::string record = recordPathOf("LETTER.TXT");
  const std::string victim = hostPath("victim.txt");
  constexpr int kNoMount = 3;
  constexpr int kRefused = 4;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only this process sees the mount; it goes when the process ends.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      _exit(kNoMount);
    }
    const int point = open(record.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (point < 0) _exit(kNoMount);
    close(point);
    if (mount(victim.c_str(), record.c_str(), nullptr, MS_BIND, nullptr) != 0) _exit(kNoMount);
    const bool refused = change("LETTER.TXT") == kChangeFailed;
    _exit(refused ? kRefused : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoMount) GTEST_SKIP() << "no private mounts here";
  EXPECT_EQ(WEXITSTATUS(status), kRefused);
  EXPECT_EQ(readFile("victim.txt"), "somebody's data");
  // Refused before the first block: the file is whole.
  EXPECT_EQ(get("letter.txt"), "one abc");
}

// ------------------------------------------------ what killed runs leave

TEST_F(ChangeRacesTest, LeftoverTemporaryFilesGoUnlessARunHoldsThemOrTheyAreAnotherUsers) {
  put("letter.txt", "one abc");
  put(".swaptex-Ab3dE9.tmp", "a killed run's copy");
  put(".swaptex-Held01.tmp", "a running change's copy");
  put(".swaptex-Other1.tmp", "another user's copy");
  ASSERT_EQ(chown(host(".swaptex-Other1.tmp").c_str(), 65534, 65534), 0);
  const int holder = open(host(".swaptex-Held01.tmp").c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(change("LETTER.TXT"), 1);
  EXPECT_EQ(names(), (std::set<std::string>{"letter.txt", "letter.bak", "letter.log",
                                            ".swaptex-Held01.tmp", ".swaptex-Other1.tmp"}));
  EXPECT_EQ(get(".swaptex-Held01.tmp"), "a running change's copy");
  EXPECT_EQ(get(".swaptex-Other1.tmp"), "another user's copy");
  // Once its run is over, the next change of any file there removes it.
  close(holder);
  put("notes.txt", "two abc");
  EXPECT_EQ(change("NOTES.TXT"), 1);
  EXPECT_EQ(names().count(".swaptex-Held01.tmp"), 0u);
  EXPECT_EQ(names().count(".swaptex-Other1.tmp"), 1u);
}

// Even when the file is whole again, a record another user left is shown,
// not taken as the run's own.
TEST_F(ChangeRacesTest, ARecordOfAnotherUserIsRefusedNamingItsOwner) {
  killMidChange(twoStepText());
  const std::string record = *records().begin();
  ASSERT_EQ(chown(host(record).c_str(), 65534, 65534), 0);
  fs::copy_file(host("letter.bak"), host("letter.txt"), fs::copy_options::overwrite_existing);
  const std::map<std::string, std::string> before = contents();
  EXPECT_EQ(change("LETTER.TXT"), kChangeFailed);
  EXPECT_EQ(contents(), before);
  EXPECT_EQ(failureText(),
            "| Cannot change the file:|    LETTER.TXT"
            "| Another user (65534) left a record beside it:|    C:\\DOCS\\" +
                record +
                "| It says the last change did not finish. Check the"
                "| file and its backup, then remove the record."
                "| Nothing was changed.||");
}

TEST_F(ChangeRacesTest, ABackupMovedBackOverTheFileEndsTheUnfinishedChange) {
  const Bytes original = twoStepText();
  killMidChange(original);
  fs::rename(host("letter.bak"), host("letter.txt"));
  EXPECT_EQ(change("LETTER.TXT"), 2) << failureText();
  EXPECT_FALSE(hasRecord());
  EXPECT_TRUE(get("letter.bak") == original);
  Bytes changed = original;
  changed.replace(10, 3, "xyz");
  changed.replace(2 * kMegabyte, 3, "xyz");
  EXPECT_TRUE(get("letter.txt") == changed);
}

TEST_F(ChangeRacesTest, AnUnfinishedChangeWhoseBackupIsGoneIsRefused) {
  killMidChange(twoStepText());
  fs::remove(host("letter.bak"));
  const std::string record = *records().begin();
  const std::map<std::string, std::string> before = contents();
  EXPECT_EQ(change("LETTER.TXT"), kChangeFailed);
  EXPECT_EQ(contents(), before);
  EXPECT_EQ(failureText(),
            "| The last change of this file did not finish:|    LETTER.TXT"
            "| and its backup is gone:|    LETTER.BAK"
            "| The file may be partly changed. If it is whole,"
            "| remove the record of the change:|    C:\\DOCS\\" +
                record + "| Nothing was changed.||");
}

// ------------------------------------------------ the backup's name

// The names made before the file changes are each flushed to the disk; a
// failing flush says what it left, and leaves nothing open or in the way.
TEST_F(ChangeRacesTest, AFailedFlushOfADirectoryBeforeTheChangeSaysWhatItLeft) {
  struct Case {
    std::string name;
    std::function<bool(const DiskEvent&)> after;  // the flush after this event fails
    std::string message, backup, log;
  };
  using Kind = DiskEvent::Kind;
  const auto namedAt = [&](const std::string& name) {
    return [this, name](const DiskEvent& event) {
      return (event.kind == Kind::Rename || event.kind == Kind::Link) && event.path == host(name);
    };
  };
  const std::string header = logOf("LETTER.TXT", {});
  const std::string stopped = "| The change stopped:| Device I/O error while ";
  const std::string unchanged =
      ".| The file was not changed.| The backup holds the original:|    LETTER.BAK|";
  const std::string oldBackupGone =
      " Its old backup was replaced by a copy| that may not be on the disk.||";
  const Case cases[] = {
      // The record's flush brings the names of the backup, the log and the
      // record to the disk: the old backup may be gone, and "Nothing was
      // changed" would be untrue.
      {"the backup's rename", namedAt("letter.bak"),
       stopped + "recording the change" + unchanged + oldBackupGone, "one abc", header},
      {"the log's rename", namedAt("letter.log"),
       stopped + "recording the change" + unchanged + oldBackupGone, "one abc", header},
      {"the record's", [](const DiskEvent& e) { return e.kind == Kind::Sync && isRecordEvent(e); },
       stopped + "recording the change" + unchanged + oldBackupGone, "one abc", header},
  };
  const auto prepare = [&] {
    put("letter.txt", "one abc");
    putOwn("letter.bak", "old backup");
    putOwn("letter.log", "old log");
    removeRecords();
  };
  // The flushes of a run, in order.
  prepare();
  std::vector<DiskEvent> events;
  testing::diskHooks().observer = [&](const DiskEvent& event) { events.push_back(event); };
  ASSERT_EQ(change("LETTER.TXT"), 1);
  testing::diskHooks().observer = nullptr;

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int flushes = 0;
    int failing = 0;
    bool seen = false;
    for (const DiskEvent& event : events) {
      seen = seen || c.after(event);
      if (event.kind != Kind::SyncDirectory) continue;
      ++flushes;
      if (seen) {
        failing = flushes;
        break;
      }
    }
    ASSERT_GT(failing, 0);
    prepare();
    testing::diskHooks().failures.failDirectorySyncAt = failing;
    EXPECT_EQ(change("LETTER.TXT"), kChangeFailed);
    testing::diskHooks().failures = {};
    EXPECT_EQ(failureText(), c.message);
    EXPECT_EQ(get("letter.txt"), "one abc");
    EXPECT_EQ(get("letter.bak"), c.backup);
    EXPECT_EQ(get("letter.log"), c.log);
    // The file is unchanged: no record holds up the next run, even once
    // the file is edited.
    EXPECT_FALSE(hasRecord());
    put("letter.txt", "one abc, edited");
    EXPECT_EQ(change("LETTER.TXT"), 1) << failureText();
  }
}

}  // namespace
}  // namespace swaptex
