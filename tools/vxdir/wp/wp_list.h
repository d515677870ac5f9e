// A packet BBS's white pages (WP): what hams told their BBS of themselves
// (name, QTH, ZIP or postcode, home BBS), and what the BBS gathered from
// the WP update lines other BBSes send with the mail. Two shapes:
//
// - LinBPQ's WP.cfg, which its mail server writes with libconfig: groups
//   R0 (a control record), then R1, R2 ... in order, each with c (call), n (name), T
//   (type), h, z, q (home BBS, ZIP, QTH: the copy in use), sh, sz, sq
//   (a second copy, pending: not read), m and ls (last changed, last seen,
//   Unix times). An older LinBPQ kept the same entries in its main
//   configuration's "WP" group, as strings R1 = "call|name|T|ch|s|h|sh|z|
//   sz|q|sq|m|ls": read too.
// - A text file of update lines, one entry a line:
//   "On 261220 G4ABC/U @ GB7XYZ.#23.GBR.EURO zip SW1A1AA Fred London"
//   (date YYMMDD, call/type, home BBS, ZIP, name, QTH; '?' for a field not
//   known). A later line for a call wins over an earlier one.
//
// Each entry becomes a white pages record (directory/record.h). Text is
// folded as ISED's is: accents to their base letters, case kept, a byte
// that is not UTF-8 read as Windows-1252; '?' and empty fields are blank.
#ifndef VX_TOOLS_VXDIR_WP_WP_LIST_H
#define VX_TOOLS_VXDIR_WP_WP_LIST_H

#include <stddef.h>
#include <stdint.h>

#include "directory/record.h"
#include "tools/vxdir/disk.h"
#include "tools/vxdir/uls_report.h"

struct record_candidates;

// The longest call an entry's notes show; a longer one is cut there.
enum { WP_CALL_SHOWN_MAX = 16, WP_PLACE_MAX = 48 };

// One entry as its file gave it, its text folded, '?' as empty.
struct wp_entry {
  char place[WP_PLACE_MAX];  // "R17" or "line 4"
  char call[WP_CALL_SHOWN_MAX];
  char name[WP_FIELD_NAME.width + 1];
  char qth[WP_FIELD_QTH.width + 1];
  char zip[WP_FIELD_ZIP.width + 1];
  char home_bbs[WP_FIELD_HOME_BBS.width + 1];
  char date[WP_FIELD_DATE.width + 1];  // "YYYYMMDD", or "" when unknown
};

// Takes one entry; returns 1 to go on, 0 to stop the reading.
typedef int (*wp_entry_taker)(void *context, const wp_entry *entry);

// The most bytes a WP file may hold: a BBS's white pages are megabytes.
enum { WP_FILE_MAX = 256 << 20 };

// Reads `n` bytes of LinBPQ's WP.cfg (or of its main configuration with
// a "WP" group), each entry (R1, R2 ... after R0, in the file's order) to
// `take`. Returns 1, or 0 with the reason in `why` (why_size bytes) when
// the bytes are not such a file: not libconfig (a file cut short in an
// entry is not), an @include (whose file the build was never given), no
// R0 nor "WP" group, an entry before R0 or that is no group.
int wp_read_config(const char *bytes, size_t n, wp_entry_taker take, void *context, char *why, size_t why_size);

// Reads `n` bytes of WP update lines, each to `take`; lines that are not
// update lines are counted in *unreadable, the first named in `why`.
// Returns 1, or 0 with the reason in `why` when the bytes are not such a
// file: no update line, most lines not update lines, the last line with
// no line end (the file cut short).
int wp_read_lines(const char *bytes, size_t n, wp_entry_taker take, void *context, long *unreadable, char *why,
                  size_t why_size);

// Whether the bytes are to be read as update lines: their first line that
// is not blank begins "On ".
int wp_looks_like_lines(const char *bytes, size_t n);

// The text of a field as the directory holds it, into `out` (out_size
// bytes, zero-terminated): folded, spaces at both ends dropped, cut to
// the buffer, and "?" as nothing.
void wp_field_text(const char *text, size_t n, char *out, size_t out_size);

// The white pages record of `entry` into `record` (RECORD_SIZE bytes):
// its call through the call key, an SSID dropped. Returns 1, or 0 with
// the reason (WP_NOT_A_CALL, WP_DIGIT_PREFIX, WP_ONLY_CALL) in *cause.
int wp_entry_record(const wp_entry *entry, unsigned char *record, int *cause);

// Reads the WP file at `path` on `disk` into `candidates` as white pages
// records, the entries left out told to `report` and counted in `counts`;
// `*sequence` numbers the entries across files, so that the later wins.
// Returns 1, or 0 after a message: a file that cannot be read, or one
// refused (counts->refused set) as not a WP file.
int read_white_pages(Disk *disk, const char *path, row_report *report, white_pages_counts *counts,
                     record_candidates *candidates, uint32_t *sequence);

#endif
