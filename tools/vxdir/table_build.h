// `vxdir build`: a directory file from a plain text table, one entry a
// line, twelve fields separated by '|':
//   call | first name | middle initial | last name | name suffix | street |
//   city | state | ZIP | class code | two-character code | date (YYYY-MM-DD)
// Spaces around a field are dropped; '#' lines and blank lines are skipped.
#ifndef VX_TOOLS_VXDIR_TABLE_BUILD_H
#define VX_TOOLS_VXDIR_TABLE_BUILD_H

#include <stddef.h>

#include "tools/vxdir/disk.h"

enum { TABLE_FIELD_COUNT = 12, TABLE_LINE_MAX = 1024, TABLE_ERRORS_SHOWN = 20 };

// Turns one table line (without its line end) into a record. Returns 1, or
// 0 with a message naming the field in `error`.
int table_line_to_record(const char *line, size_t n, unsigned char *record, char *error, size_t error_size);

// Why `text` cannot be a credit trailer's text ("is empty", "is 120
// characters, at most 100 fit", ...) into `why`: returns 0 then, or 1 when
// it can be.
int credit_text_usable(const char *text, char *why, size_t why_size);

// Reads the table and writes the sorted directory to `output_path` on
// `disk`, ended
// by a credit trailer for `credit` unless it is null. Returns 1, or 0
// after messages naming the table's lines or what is wrong with the
// credit text; nothing is written then.
int build_from_table(Disk *disk, const char *table_path, const char *output_path, const char *credit);

#endif
