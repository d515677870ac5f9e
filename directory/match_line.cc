#include "directory/match_line.h"

#include <string.h>

#include "directory/lookup.h"
#include "directory/record.h"

// The line as it is built: at most MATCH_LINE_MAX characters, cut there.
struct line_text {
  char text[MATCH_LINE_MAX + 1];
  int used;
};

static void append_bytes(line_text *line, const char *bytes, int n) {
  if (n > MATCH_LINE_MAX - line->used) n = MATCH_LINE_MAX - line->used;
  if (n <= 0) return;
  memcpy(line->text + line->used, bytes, (size_t)n);
  line->used += n;
}

// A field's text as the listing shows it (copy_field): up to its first
// zero byte, trailing spaces cut. Its length.
static int field_length(const unsigned char *record, record_field field) {
  const unsigned char *bytes = record + field.offset;
  int n = 0;
  while (n < field.width && bytes[n] != 0) n++;
  while (n > 0 && bytes[n - 1] == ' ') n--;
  return n;
}

// Appends the field's text after `gap` (when the line holds anything
// already); a blank field adds nothing, gap included. Returns its length.
static int append_field(line_text *line, const char *gap, const unsigned char *record, record_field field) {
  int n = field_length(record, field);
  if (n == 0) return 0;
  if (line->used > 0) append_bytes(line, gap, (int)strlen(gap));
  append_bytes(line, (const char *)record + field.offset, n);
  return n;
}

// The call as the listing shows it: a prefix stored as space and letter
// loses its space, then the digit and the suffix.
static void append_call(line_text *line, const unsigned char *record) {
  const unsigned char *prefix = record + FIELD_PREFIX.offset;
  int n = field_length(record, FIELD_PREFIX);
  int start = n > 0 && prefix[0] == ' ' ? 1 : 0;
  append_bytes(line, (const char *)prefix + start, n - start);
  append_bytes(line, (const char *)record + FIELD_DIGIT.offset, field_length(record, FIELD_DIGIT));
  append_bytes(line, (const char *)record + FIELD_SUFFIX.offset, field_length(record, FIELD_SUFFIX));
}

void format_match_line(const lookup *directory, const unsigned char *record, char *out, size_t out_size) {
  line_text line;
  line.used = 0;
  append_call(&line, record);
  const char *gap = "  ";  // between the call and the name; then one space inside the name
  if (record_is_white_pages(directory, record)) {
    // The name and the QTH as the ham gave them.
    int name = append_field(&line, gap, record, WP_FIELD_NAME);
    append_field(&line, name > 0 ? ", " : gap, record, WP_FIELD_QTH);
  } else if (record_is_canadian(directory, record)) {
    append_field(&line, gap, record, CA_FIELD_NAME);
  } else {
    static constexpr record_field name_fields[] = {FIELD_FIRST_NAME, FIELD_INITIAL, FIELD_LAST_NAME,
                                                   FIELD_NAME_SUFFIX};
    int name = 0;
    for (record_field field : name_fields) {
      int n = append_field(&line, name > 0 ? " " : gap, record, field);
      if (n > 0 && field.offset == FIELD_INITIAL.offset) append_bytes(&line, ".", 1);
      name += n;
    }
  }
  if (record_is_white_pages(directory, record)) {
    // No city or state of their own: the QTH said where.
  } else if (record_is_canadian(directory, record)) {
    // The city goes on in the bytes after the postal code.
    unsigned char city[RECORD_SIZE];
    memset(city, ' ', sizeof city);
    memcpy(city + FIELD_CITY.offset, record + FIELD_CITY.offset, FIELD_CITY.width);
    memcpy(city + FIELD_CITY.offset + FIELD_CITY.width, record + CA_FIELD_CITY_MORE.offset,
           CA_FIELD_CITY_MORE.width);
    append_field(&line, ", ", city, record_field{FIELD_CITY.offset, CA_CITY_LENGTH});
  } else {
    append_field(&line, ", ", record, FIELD_CITY);
  }
  if (!record_is_white_pages(directory, record)) append_field(&line, ", ", record, FIELD_STATE);
  if (out_size < 2) {
    if (out_size == 1) out[0] = '\0';
    return;
  }
  size_t n = (size_t)line.used;
  if (n > out_size - 2) n = out_size - 2;
  memcpy(out, line.text, n);
  out[n] = '\n';
  out[n + 1] = '\0';
}
