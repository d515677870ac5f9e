#include "directory/match_line.h"

#include <stdio.h>
#include <string.h>

#include "directory/listing.h"
#include "directory/lookup.h"
#include "directory/record.h"

// Appends `text` to the line in `line` (`used` bytes so far, room for
// MATCH_LINE_MAX), after `gap` when both are not empty.
static void append(char *line, int *used, const char *gap, const char *text) {
  if (text[0] == '\0') return;
  int n = snprintf(line + *used, (size_t)(MATCH_LINE_MAX + 1 - *used), "%s%s", *used > 0 ? gap : "", text);
  if (n < 0) return;
  *used += n;
  if (*used > MATCH_LINE_MAX) *used = MATCH_LINE_MAX;
}

template <size_t N>
static void take(const unsigned char *record, record_field field, char (&target)[N]) {
  static_assert(N > 0, "a text buffer");
  copy_field(record + field.offset, (int)N - 1 < field.width ? (int)N - 1 : field.width, target);
}

void format_match_line(const lookup *directory, const unsigned char *record, char *out, size_t out_size) {
  char prefix[FIELD_PREFIX.width + 1], digit[FIELD_DIGIT.width + 1], suffix[FIELD_SUFFIX.width + 1];
  char first[FIELD_FIRST_NAME.width + 1], initial[FIELD_INITIAL.width + 1];
  char last[FIELD_LAST_NAME.width + 1], name_suffix[FIELD_NAME_SUFFIX.width + 1];
  char city[FIELD_CITY.width + 1], state[FIELD_STATE.width + 1];
  take(record, FIELD_PREFIX, prefix);
  take(record, FIELD_DIGIT, digit);
  take(record, FIELD_SUFFIX, suffix);
  take(record, FIELD_FIRST_NAME, first);
  take(record, FIELD_INITIAL, initial);
  take(record, FIELD_LAST_NAME, last);
  take(record, FIELD_NAME_SUFFIX, name_suffix);
  take(record, FIELD_CITY, city);
  take(record, FIELD_STATE, state);

  const char *call_prefix = prefix[0] == ' ' ? prefix + 1 : prefix;
  char call[sizeof prefix + sizeof digit + sizeof suffix];
  snprintf(call, sizeof call, "%s%s%s", call_prefix, digit, suffix);

  char name[MATCH_LINE_MAX + 1] = "";
  int name_used = 0;
  if (record_is_canadian(directory, record)) {
    // One name, as the Canadian listing shows it.
    char whole[CA_FIELD_NAME.width + 1];
    take(record, CA_FIELD_NAME, whole);
    append(name, &name_used, " ", whole);
  } else {
    char initial_dot[sizeof initial + 1] = "";
    if (initial[0] != '\0') snprintf(initial_dot, sizeof initial_dot, "%s.", initial);
    append(name, &name_used, " ", first);
    append(name, &name_used, " ", initial_dot);
    append(name, &name_used, " ", last);
    append(name, &name_used, " ", name_suffix);
  }

  char line[MATCH_LINE_MAX + 1] = "";
  int used = 0;
  append(line, &used, "", call);
  append(line, &used, "  ", name);
  append(line, &used, ", ", city);
  append(line, &used, ", ", state);
  snprintf(out, out_size, "%s\n", line);
}
