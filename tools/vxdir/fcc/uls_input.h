// Reading the members of a licence database source (source_read.h) into
// rows: each member's lines gathered into rows for its handler.
#ifndef VX_TOOLS_VXDIR_FCC_ULS_INPUT_H
#define VX_TOOLS_VXDIR_FCC_ULS_INPUT_H

#include <time.h>

#include "tools/vxdir/disk.h"
#include "tools/vxdir/fcc/uls_rows.h"

struct uls_member {
  const char *name;  // "HD.dat"
  const char *type;  // "HD"
  row_handler handler;
  void *context;
  int found;         // set by read_uls_source
  // While the member is read, for its handler's messages: the source's
  // path and the member's name as the source spells it.
  const char *source;
  const char *shown;
  line_tally lines;  // of the member found, set by read_uls_source
  time_t written;    // when the member was last written, as the archive or
                     // folder records it; 0 when it does not
};

// Streams the rows of each member found in `path` on `disk` to its
// handler; members not listed are passed over. With `progress` a line
// count shows on standard error while reading (for a terminal). Returns 1,
// or 0 after a message naming the source (and member and line) when the
// source cannot be read or holds a member twice, or when a handler stopped
// the reading.
int read_uls_source(Disk *disk, const char *path, uls_member *members, int count, int progress);

// One member read again a chunk at a time, as its reader asks for rows:
// the weekly's rows that came in order, which the build did not keep,
// read a second time as the join needs them.
struct member_stream;

// Opens `member` of the source at `path` (archive or folder). Returns the
// stream, or null after a message.
member_stream *stream_open(Disk *disk, const char *path, uls_member *member);

// Hands the rows of the next chunk to the member's handler. Returns 1
// while more may come, 0 at the end; *failed is set after a message.
int stream_pump(member_stream *stream, int *failed);

void stream_close(member_stream *stream);

#endif
