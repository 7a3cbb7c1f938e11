/*
 * Keeps two tables of the host's file system calls: a constant one that holds the real functions
 * and a working one that starts as its copy. Calls made through hostCalls() read their function
 * pointer from the working table each time, so an entry replaced there takes effect from the next
 * call on. Nothing here locks that table, so entries must be changed while no other thread is
 * calling through it.
 */
#include "platform/disk/host_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace swaptex {
namespace {

// The C library's open and fcntl take their last argument only for some
// flags and commands; here it is always passed.
int realOpen(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}
int realOpenat(int directory, const char* path, int flags, mode_t mode) {
  return ::openat(directory, path, flags, mode);
}
int realFcntl(int fd, int command, int argument) {
  return ::fcntl(fd, command, argument);
}
int realRenameat2(int fromDirectory, const char* from, int toDirectory, const char* to,
                  unsigned flags) {
  return ::renameat2(fromDirectory, from, toDirectory, to, flags);
}
int realSyncFileRange(int fd, off_t offset, off_t count, unsigned flags) {
  return ::sync_file_range(fd, offset, count, flags);
}
int realInotifyAddWatch(int fd, const char* path, unsigned mask) {
  return ::inotify_add_watch(fd, path, mask);
}

// The initializers must stay in the order in which HostCalls declares its members, as C++ demands;
// a member left out would be a null pointer and crash at its first call.
const HostCalls kRealCalls = {
    .open = realOpen,
    .openat = realOpenat,
    .close = ::close,
    .read = ::read,
    .pread = ::pread,
    .write = ::write,
    .pwrite = ::pwrite,
    .lseek = ::lseek,
    .ftruncate = ::ftruncate,
    .copyFileRange = ::copy_file_range,
    .mmap = ::mmap,
    .munmap = ::munmap,
    .madvise = ::madvise,
    .fcntl = realFcntl,
    .flock = ::flock,
    .fsync = ::fsync,
    .syncfs = ::syncfs,
    .syncFileRange = realSyncFileRange,
    .rename = ::rename,
    .renameat2 = realRenameat2,
    .linkat = ::linkat,
    .unlink = ::unlink,
    .unlinkat = ::unlinkat,
    .mkdirat = ::mkdirat,
    .stat = ::stat,
    .lstat = ::lstat,
    .fstat = ::fstat,
    .fstatat = ::fstatat,
    .fstatfs = ::fstatfs,
    .access = ::access,
    .faccessat = ::faccessat,
    .realpath = ::realpath,
    .getcwd = ::getcwd,
    .chdir = ::chdir,
    .fchdir = ::fchdir,
    .opendir = ::opendir,
    .fdopendir = ::fdopendir,
    .readdir = ::readdir,
    .closedir = ::closedir,
    .inotifyInit = ::inotify_init1,
    .inotifyAddWatch = realInotifyAddWatch,
    .inotifyRemoveWatch = ::inotify_rm_watch,
    .fchmod = ::fchmod,
    .fchown = ::fchown,
    .flistxattr = ::flistxattr,
    .fgetxattr = ::fgetxattr,
    .fsetxattr = ::fsetxattr,
    .fremovexattr = ::fremovexattr,
};

// A copy, not a reference, so replacing an entry leaves kRealCalls as it was and a caller can
// restore the table from realHostCalls().
HostCalls gCalls = kRealCalls;

}  // namespace

HostCalls& hostCalls() {
  return gCalls;
}
const HostCalls& realHostCalls() {
  return kRealCalls;
}

}  // namespace swaptex
