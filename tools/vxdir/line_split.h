// A member's bytes, as they come a chunk at a time, cut into physical
// lines for a handler. A line that crosses a chunk's end is carried over;
// a line longer than LINE_BYTES_MAX stops the reading with a message.
#ifndef VX_TOOLS_VXDIR_LINE_SPLIT_H
#define VX_TOOLS_VXDIR_LINE_SPLIT_H

#include <stddef.h>

#include <string>

enum { LINE_BYTES_MAX = 64 * 1024 };

// Gets one physical line without its LF (a CR before it stays). Returns 1
// to go on, 0 to stop the reading (the handler has said why).
typedef int (*line_handler)(void *context, const char *line, size_t n);

struct line_splitter {
  line_handler handler;
  void *context;
  std::string carry;
  long lines;          // handed over so far
  const char *source;  // for messages: the source's path and the member's
  const char *member;  // name as the source spells it
  int progress;        // show a line count on standard error
  int failed;          // a message has been given, or the handler stopped
};

void split_start(line_splitter *s, const char *source, const char *member, line_handler handler, void *context,
                 int progress);

// The next chunk of the member. Returns 0 when the reading stops.
int split_chunk(line_splitter *s, const char *data, size_t n);

// The member's end: hands over a last line without its LF.
int split_end(line_splitter *s);

// The line count's last showing, once the member is done.
void split_progress_done(const line_splitter *s);

#endif
