// A power cut for tests, behind the table of host calls. The model follows
// one directory tree: a file's bytes (written, copied or mapped) count as on
// the disk once the file is flushed, a directory's new, renamed and removed
// entries once the directory is flushed, everything at a flush of the whole
// file system. When the power goes, the tree is made what a disk may hold
// then: what was flushed, and of the rest none, all, or a seeded choice of
// pages and of entry changes. Nothing of the program's own behaviour
// changes: the calls still reach the real file system, and the model only
// watches them.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace swaptex::testing {

// What a cut keeps of what was not yet brought to the disk.
enum class CutKeeps {
  Nothing,
  Everything,  // as a killed process leaves it
  SomePages,   // a choice by the seed: each page of a file, each entry change
};

struct PowerCut {
  std::string root;  // the tree the model follows, all of it on the disk at the start
  // The power goes at this cut point (counted from 1); 0: never. Cut points
  // are after each host call that changes something, and just before each
  // flush (so that a cut sees mapped writes not yet flushed).
  long at = 0;
  CutKeeps keeps = CutKeeps::Nothing;
  unsigned seed = 0;
};

// The exit status of a child whose power went.
inline constexpr int kCutStatus = 77;

struct CutRun {
  int status = -1;     // the child's exit status (kCutStatus: cut), -1 if it did not exit
  long cutPoints = 0;  // those the body passed (when it ran to its end)
};

// Runs body in a child process with the model behind the host calls. When
// the cut comes the tree is made what the disk holds and the child ends.
CutRun runUntilCut(const PowerCut& cut, const std::function<void()>& body);

}  // namespace swaptex::testing
