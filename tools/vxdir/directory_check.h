// `vxdir check`: whether a directory file is one the lookup can search.
#ifndef VX_TOOLS_VXDIR_DIRECTORY_CHECK_H
#define VX_TOOLS_VXDIR_DIRECTORY_CHECK_H

#include <stddef.h>
#include <stdio.h>

enum { CHECK_FAULTS_SHOWN = 20 };

// The faults of one record on its own, without its neighbours: a key that
// no typed call could produce, CR, 1Ah or 00h among the bytes a text-mode
// read delivers, a missing CR LF. Returns 1 when clean, else 0 with the
// first fault in `why`.
int check_record(const unsigned char *record, char *why, size_t why_size);

// Checks the whole file and writes the first faults, the text of its
// credit trailer when it ends in one (any other bytes after the last whole
// record are a fault) and a closing line to `report`; then the name index
// beside it (`path`.names) and the call index (`path`.calls), against it,
// the same way, or for each a line saying there is none (which is no
// fault); then its place data (`path`.places, places/place_check.h).
// Returns the number of faults of all four, or -1 when any cannot be read.
long check_directory(const char *path, FILE *report);

#endif
