// The metadata of one open host file given to a new one made from it (a
// backup, a log), as a full-preserving copy would, but never with wider
// access than the original.
//
// In: two host descriptors (nothing is looked up by name, so no link is
// followed) and the permission bits the copy may have at most.
// Out: the copy has, as far as the host permits,
// - the original's owner and group;
// - the original's permission bits within permissionMask, never setuid,
//   setgid or sticky;
// - every extended attribute of the original (its ACL among them) but a
//   file capability, which is a privilege as setuid is; an ACL the copy got
//   from its directory and the original lacks is removed.
// Where something could not be given, the copy's bits are narrowed instead:
// without the original's group, its group bits grant no more than its
// others' bits; without the original's ACL (or without removing one it
// inherited), it keeps only its owner's bits. Never raises; returns what the
// copy could not take.
#pragma once

#include <sys/types.h>

namespace swaptex {

// What of the original's metadata the copy could not take, for tests and messages.
struct MetadataCopy {
  bool owner = true;
  bool group = true;
  bool attributes = true;
};
MetadataCopy copyFileMetadata(int fromFd, int toFd, mode_t permissionMask);

}  // namespace swaptex
