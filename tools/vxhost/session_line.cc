#include "tools/vxhost/session_line.h"

enum { BACKSPACE = 0x08, TAB = 0x09, DEL = 0x7F };

void line_reader_start(struct line_reader *r) {
  r->used = 0;
  r->line[0] = '\0';
  r->after_cr = 0;
}

void line_reader_next(struct line_reader *r) {
  r->used = 0;
  r->line[0] = '\0';
}

size_t line_reader_take(struct line_reader *r, const unsigned char *data, size_t size, int *complete) {
  *complete = 0;
  size_t i = 0;
  while (i < size) {
    unsigned char ch = data[i++];
    if (ch == '\n' && r->after_cr) {
      // The second half of a CR LF whose CR already ended the last line.
      r->after_cr = 0;
      continue;
    }
    r->after_cr = 0;
    if (ch == '\r' || ch == '\n') {
      r->after_cr = ch == '\r';
      *complete = 1;
      return i;
    }
    if (ch == BACKSPACE || ch == DEL) {
      if (r->used > 0) r->line[--r->used] = '\0';
      continue;
    }
    if (ch == TAB) ch = ' ';
    if (ch < 0x20) continue;
    if (r->used < SESSION_LINE_MAX) {
      r->line[r->used++] = (char)ch;
      r->line[r->used] = '\0';
    }
  }
  return i;
}

int split_words(char *line, char **words, int max) {
  int count = 0;
  char *p = line;
  while (count < max) {
    while (*p == ' ') p++;
    if (*p == '\0') break;
    words[count++] = p;
    while (*p != ' ' && *p != '\0') p++;
    if (*p == '\0') break;
    *p++ = '\0';
  }
  return count;
}

void to_upper_case(char *text) {
  for (; *text != '\0'; text++)
    if (*text >= 'a' && *text <= 'z') *text = (char)(*text - 'a' + 'A');
}

void to_lower_case(char *text) {
  for (; *text != '\0'; text++)
    if (*text >= 'A' && *text <= 'Z') *text = (char)(*text - 'A' + 'a');
}

int is_empty_argument(const char *text) {
  while (*text == ' ' || *text == '\t') text++;
  return *text == '\0';
}

static int is_call_character(char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '/';
}

int user_call_from_word(const char *word, char out[USER_CALL_MAX + 1]) {
  int used = 0;
  for (const char *p = word; *p != '\0' && *p != '-' && *p != ' '; p++) {
    if (is_call_character(*p) && used < USER_CALL_MAX) out[used++] = *p;
  }
  out[used] = '\0';
  to_upper_case(out);
  return used > 0;
}
