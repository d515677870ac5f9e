// Writing a directory file so that a reader never sees half of one: the
// records go to a temporary file beside the target, which is renamed over
// it only once everything is written and on disk. Any old directory stays
// as it was until then, however the build ends.
//
// The temporary file is made without a name (O_TMPFILE) and is given one
// only once it is complete, just before the rename: a build the kernel
// kills (for memory, say) or the power cuts short leaves nothing in the
// folder. Where the file system cannot make a file without a name (FAT,
// NFS, overlayfs before Linux 6.6), it is made with its name at once, and removed
// on every end the process sees: a failure, and an interrupt, hangup or
// termination signal. What a SIGKILL or a lost power leaves there is
// removed by the next refresh (vxqth-refresh), which knows no build runs.
#ifndef VX_TOOLS_VXDIR_DIRECTORY_OUTPUT_H
#define VX_TOOLS_VXDIR_DIRECTORY_OUTPUT_H

#include <limits.h>
#include <stddef.h>

#include <vector>

#include "tools/vxdir/disk.h"

enum { OUTPUT_PATH_MAX = PATH_MAX, DIRECTORY_WRITE_BUFFER = 1 << 20 };

// One directory being written.
struct directory_output {
  Disk *disk;
  char final_path[OUTPUT_PATH_MAX];
  char temp_path[OUTPUT_PATH_MAX + 16];
  int fd;        // of the temporary file; -1 when none is open
  int made;      // the temporary file has a name in the folder (temp_path)
  int unnamed;   // it has none yet: it is given one at the commit
  int failed;  // a write failed; a message has been given
  std::vector<unsigned char> buffer;  // bytes not yet written
};

// Opens the temporary file for `path`. Returns 1, or 0 after a message.
// One output of the process is open at a time: an interrupt removes its
// temporary file.
int output_open(directory_output *out, Disk *disk, const char *path);

// Appends one record (RECORD_SIZE bytes). Returns 1, or 0 after a message;
// after a failure the caller calls output_abandon.
int output_record(directory_output *out, const unsigned char *record);

// Appends the credit trailer for `text` after the last record, of the
// second version when `flags` (TRAILER_x) are set; called at most once,
// after every output_record. Returns 1, or 0 after a message
// (a text that cannot be a trailer's, or a failed write); after a failure
// the caller calls output_abandon.
int output_credit(directory_output *out, const char *text, int flags);

// Writes what is left, syncs and renames the temporary file over `path`.
// Returns 1, or 0 after a message (the temporary file is then gone).
int output_commit(directory_output *out);

// Removes the temporary file, if one is open.
void output_abandon(directory_output *out);

#endif
