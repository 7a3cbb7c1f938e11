// Every call the program makes on the host's file system goes through this
// one table, so that tests can put another file system behind it (failures
// on demand, a record of what reached the disk, a power cut). The program
// sets nothing here: it runs on the real calls. Only the disk layer's own
// files and test support see it; the rest of the program calls the host
// through the layer's public headers (host_files.h for host names).
#pragma once

#ifndef SWAPTEX_PLATFORM_DISK_INSIDE
#error "platform/disk/host_calls.h is private to platform/disk"
#endif

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/vfs.h>

#include <cstddef>

namespace swaptex {

struct HostCalls {
  // Files and their data.
  int (*open)(const char* path, int flags, mode_t mode);
  int (*openat)(int directory, const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* data, std::size_t count);
  ssize_t (*pread)(int fd, void* data, std::size_t count, off_t offset);
  ssize_t (*write)(int fd, const void* data, std::size_t count);
  ssize_t (*pwrite)(int fd, const void* data, std::size_t count, off_t offset);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*ftruncate)(int fd, off_t length);
  ssize_t (*copyFileRange)(int from, off_t* fromOffset, int to, off_t* toOffset, std::size_t count,
                           unsigned flags);
  void* (*mmap)(void* address, std::size_t size, int protection, int flags, int fd, off_t offset);
  int (*munmap)(void* address, std::size_t size);
  int (*madvise)(void* address, std::size_t size, int advice);
  int (*fcntl)(int fd, int command, int argument);
  int (*flock)(int fd, int operation);
  // Bringing to the disk.
  int (*fsync)(int fd);
  int (*syncfs)(int fd);
  int (*syncFileRange)(int fd, off_t offset, off_t count, unsigned flags);
  // Names.
  int (*rename)(const char* from, const char* to);
  int (*renameat2)(int fromDirectory, const char* from, int toDirectory, const char* to,
                   unsigned flags);
  int (*linkat)(int fromDirectory, const char* from, int toDirectory, const char* to, int flags);
  int (*unlink)(const char* path);
  int (*unlinkat)(int directory, const char* path, int flags);
  int (*mkdirat)(int directory, const char* path, mode_t mode);
  // Queries.
  int (*stat)(const char* path, struct stat* info);
  int (*lstat)(const char* path, struct stat* info);
  int (*fstat)(int fd, struct stat* info);
  int (*fstatat)(int directory, const char* path, struct stat* info, int flags);
  int (*fstatfs)(int fd, struct statfs* info);
  int (*access)(const char* path, int mode);
  int (*faccessat)(int directory, const char* path, int mode, int flags);
  char* (*realpath)(const char* path, char* resolved);
  char* (*getcwd)(char* buffer, std::size_t size);
  int (*chdir)(const char* path);
  int (*fchdir)(int fd);
  // Directories and their changes.
  DIR* (*opendir)(const char* path);
  DIR* (*fdopendir)(int fd);
  struct dirent* (*readdir)(DIR* directory);
  int (*closedir)(DIR* directory);
  int (*inotifyInit)(int flags);
  int (*inotifyAddWatch)(int fd, const char* path, unsigned mask);
  int (*inotifyRemoveWatch)(int fd, int watch);
  // Owner, permissions, extended attributes.
  int (*fchmod)(int fd, mode_t mode);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  ssize_t (*flistxattr)(int fd, char* list, std::size_t size);
  ssize_t (*fgetxattr)(int fd, const char* name, void* value, std::size_t size);
  int (*fsetxattr)(int fd, const char* name, const void* value, std::size_t size, int flags);
  int (*fremovexattr)(int fd, const char* name);
};

// The table in use.
HostCalls& hostCalls();
// The host's own calls.
const HostCalls& realHostCalls();

}  // namespace swaptex
