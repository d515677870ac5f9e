// What the white pages readers' fuzz targets check of each entry they
// give: its fields as the directory may hold them, and its record and
// listing.
#ifndef VX_FUZZ_WP_CHECKS_H
#define VX_FUZZ_WP_CHECKS_H

#include <stddef.h>

#include "tools/vxdir/wp/wp_list.h"

struct wp_check_state {
  int stop_after;  // entries to take before asking the reader to stop
  int taken;
};

// A field's text: zero-terminated within `room`, printable, trimmed, not
// a lone '?'. Aborts otherwise.
void check_wp_text(const char *text, size_t room);

// The wp_entry_taker of the targets: `context` is a wp_check_state.
int check_wp_entry(void *context, const wp_entry *entry);

#endif
