// The session slots: one lock file each in a folder of their own, so that
// past a number of sessions at a time a user is told to come back instead
// of being turned away without a word by the host's own limit (a socket's
// MaxConnections, xinetd's instances), which is set above it. A slot is
// held with flock: a session that is killed gives its slot back as its
// descriptors close.
#ifndef VX_TOOLS_VXHOST_SLOTS_H
#define VX_TOOLS_VXHOST_SLOTS_H

enum {
  SLOTS_MAX = 10000,
  SLOT_TAKEN,     // *held is the slot's descriptor
  SLOTS_BUSY,     // every slot is held
  SLOTS_UNUSABLE, // the folder or a lock file cannot be used (errno says why)
};

// The default folder of the lock files.
#define SLOT_FOLDER "/run/vxqth"

// Takes one of `count` slots in `folder`, trying them from `first`
// (modulo count) on, so that sessions do not all queue on the first.
int take_slot(const char *folder, long count, long first, int *held);

#endif
