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
//
// The name index and the call index are written with it
// (directory/name_index.h, directory/call_index.h): the records' entries
// are gathered as the records go out, and at the commit, once the
// directory is on disk, each index is written and synced to a temporary
// file beside its place in the same way, one after the other. All three
// get their names only then; the indexes are renamed into place first and
// the directory last, so a reader finds a new directory with an old index
// only between the renames, and a failure before them leaves the old files
// as they were.
#ifndef VX_TOOLS_VXDIR_DIRECTORY_OUTPUT_H
#define VX_TOOLS_VXDIR_DIRECTORY_OUTPUT_H

#include <limits.h>
#include <stddef.h>

#include <vector>

#include "directory/name_index.h"
#include "tools/vxdir/call_index_build.h"
#include "tools/vxdir/disk.h"
#include "tools/vxdir/name_index_build.h"
#include "tools/vxdir/sorted_runs.h"

enum {
  OUTPUT_PATH_MAX = PATH_MAX,
  DIRECTORY_WRITE_BUFFER = 1 << 20,
  // The memory the name index's entries have when the build gives them no
  // share of its own: about 330,000 entries.
  OUTPUT_NAMES_MEMORY = 16 << 20,
  // The same for the call index's: about 1.6 million entries.
  OUTPUT_CALLS_MEMORY = 16 << 20,
};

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
  int slot;    // which of the paths an interrupt removes is this file's
  // The name index's entries and path; none gathered for the index's own
  // file.
  name_index_build names;
  char names_path[OUTPUT_PATH_MAX];
  // The call index's entries and path, the same way.
  call_index_build calls;
  char calls_path[OUTPUT_PATH_MAX];
  // What the index tells its directory by: its length and its last whole
  // record and any bytes after it.
  uint64_t length;
  unsigned char tail[NAME_INDEX_TAIL_MAX];
  int tail_length;
  int marks_country;  // its trailer says its records mark their country
  int marks_white_pages;  // and that they may be white pages entries
};

// Opens the temporary file for `path`. Returns 1, or 0 after a message.
// One output of the process is open at a time: an interrupt removes its
// temporary files. The name index's entries take OUTPUT_NAMES_MEMORY.
int output_open(directory_output *out, Disk *disk, const char *path);

// The same, the index's entries drawing on the build's `pool`, their runs
// counted in `tally` (may be null).
int output_open_in(directory_output *out, Disk *disk, const char *path, memory_pool *pool, disk_tally *tally);

// Before output_open: nothing is open, output_abandon does nothing.
void output_none(directory_output *out);

// Appends one record (RECORD_SIZE bytes). Returns 1, or 0 after a message;
// after a failure the caller calls output_abandon.
int output_record(directory_output *out, const unsigned char *record);

// The same, with words of its name the record could not hold, for its
// name index entries (names_add_record_words).
int output_record_words(directory_output *out, const unsigned char *record, const unsigned char *words,
                        int word_count);

// Appends the credit trailer for `text` after the last record, of the
// second version when `flags` (TRAILER_x) are set; called at most once,
// after every output_record. Returns 1, or 0 after a message
// (a text that cannot be a trailer's, or a failed write); after a failure
// the caller calls output_abandon.
int output_credit(directory_output *out, const char *text, int flags);

// Writes what is left, syncs, writes the name index and the call index and
// renames them over `path`.names and `path`.calls, then the temporary file
// over `path`. Returns 1, or 0
// after a message (the temporary files are then gone).
int output_commit(directory_output *out);

// Removes the temporary file, if one is open, and the index's entries.
void output_abandon(directory_output *out);

#endif
