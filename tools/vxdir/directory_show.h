// vxdir show: the answers a user would get for call signs, from a
// directory file, through the program's own search and listing.
#ifndef VX_TOOLS_VXDIR_DIRECTORY_SHOW_H
#define VX_TOOLS_VXDIR_DIRECTORY_SHOW_H

#include <stdio.h>

// Writes each call's answer to `out` and, when any was found, the credit
// line after them (the directory's own or the built-in one): line ends as
// newlines and any other unprintable byte as the glyph the local screen
// shows for it. Returns 1
// when every call was found, 0 otherwise (a message says when the file
// cannot be opened).
int show_calls(const char *path, const char *const *calls, int count, FILE *out);

#endif
