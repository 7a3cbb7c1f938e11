// The disk layer's own state, as tests set and read it. The layer keeps it
// to itself: the program never maps drive C: anywhere but "/" and never
// reads the counters of its directory cache.
#pragma once

#include <cstddef>
#include <string>

namespace swaptex::testing {

// Closes every file without flushing and forgets every setting (drive C:
// is "/" again, the current directory the process's own) and every kept
// directory.
void resetDiskState();
// Drive C: over a host directory.
void setDriveRoot(const std::string& hostDirectory);
// The DOS current directory, by its host path ("": the process's own).
void setCurrentHostDirectory(const std::string& hostDirectory);

// Files open in the DOS view.
std::size_t openFileCount();

// The directory cache: directories listed from the host, tables whose
// aliases had to be worked out, tables kept now and at most, and whether a
// watch on directory notices has been set up.
std::size_t directoryReads();
std::size_t aliasComputations();
std::size_t keptDirectoryCount();
std::size_t mostKeptDirectories();
bool directoryWatcherMade();

}  // namespace swaptex::testing
