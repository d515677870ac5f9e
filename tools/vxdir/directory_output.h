// Writing a directory file so that a reader never sees half of one: the
// records go to a temporary file beside the target, which is renamed over
// it only once everything is written and on disk. A failure, or an
// interrupt, removes the temporary file and leaves any old directory alone.
#ifndef VX_TOOLS_VXDIR_DIRECTORY_OUTPUT_H
#define VX_TOOLS_VXDIR_DIRECTORY_OUTPUT_H

#include <stddef.h>

// Opens the temporary file for `path`. Returns 1, or 0 after a message.
// Only one output is open at a time.
int output_open(const char *path);

// Appends one record (RECORD_SIZE bytes). Returns 1, or 0 after a message;
// after a failure the caller calls output_abandon.
int output_record(const unsigned char *record);

// Appends the credit trailer for `text` after the last record; called at
// most once, after every output_record. Returns 1, or 0 after a message
// (a text that cannot be a trailer's, or a failed write); after a failure
// the caller calls output_abandon.
int output_credit(const char *text);

// Flushes, syncs and renames the temporary file over `path`. Returns 1, or
// 0 after a message (the temporary file is then gone).
int output_commit();

// Removes the temporary file, if one is open.
void output_abandon();

#endif
