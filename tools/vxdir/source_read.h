// The member files of a source, one after another, each read a chunk at a
// time: the .zip archive as published, read in place; a folder holding its
// extracted files; or one text file on its own, its only member. Member
// names match without regard to case ("HD.dat", "hd.DAT"); a wanted name
// that begins with '*' matches every name that ends in the rest of it.
#ifndef VX_TOOLS_VXDIR_SOURCE_READ_H
#define VX_TOOLS_VXDIR_SOURCE_READ_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include <string>
#include <vector>

#include "tools/vxdir/disk.h"

// The chunk a member is read by: the archive reader's block and each
// read's buffer.
enum { SOURCE_CHUNK = 256 * 1024 };

enum source_kind { SOURCE_ARCHIVE, SOURCE_FOLDER, SOURCE_TEXT };

struct source_reader {
  Disk *disk;
  std::string path;
  int kind;                   // source_kind
  int fd;                     // the archive's, or the member file's; -1
  struct archive *archive;    // of SOURCE_ARCHIVE
  std::vector<std::string> names;  // a folder's files, the text file's name
  size_t next_name;
  // The member being read: its name as the source spells it, its file
  // (in a folder), where the next chunk begins, when it was written.
  std::string shown, file;
  uint64_t at;
  time_t written;
  std::vector<char> chunk;
};

// Opens the source at `path`: a folder is read as one, any other file as
// an archive, or with `text` as a text file that is its own only member.
// Returns 1, or 0 after a message; either way source_close ends it.
int source_open(source_reader *r, Disk *disk, const char *path, int text);

// The next member whose name is one of `names`: returns 1 with its index
// in *which and r->shown, r->written set; 0 when there is none; -1 after
// a message.
int source_next(source_reader *r, const char *const *names, int count, int *which);

// The next chunk of the member: returns its length and its bytes in
// r->chunk, 0 at its end, or -1 after a message naming the source, the
// member and `line`, where the reading stood.
long source_chunk(source_reader *r, long line);

void source_close(source_reader *r);

// The last path element.
const char *base_name(const char *path);

#endif
