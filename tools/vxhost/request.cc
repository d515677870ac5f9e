/*
 * Fills a request from a host's arguments, a typed line or a login word, then puts its words in
 * the form they are passed on in. The words are pointers, not copies: they lead into the host's
 * strings or into buffers in the request itself, so copying the struct by value would leave the
 * copy pointing into the first one. Start the request before gathering words, and fold it after
 * the last one, since folding rewrites in place only what is there by then.
 */
#include "tools/vxhost/request.h"

#include <string.h>

#include "directory/call_pattern.h"
#include "request/function_name.h"

void request_start(struct request *q, const char *port) {
  memset(q, 0, sizeof *q);
  q->port = port;
}

// The buffer behind the caller's call sign is left alone as well, because the user pointer may
// lead into it.
void request_next(struct request *q) {
  q->function = nullptr;
  q->arg_count = 0;
  q->dropped = 0;
}

void add_argument(struct request *q, char *arg) {
  if (q->arg_count < SESSION_CALLS_MAX)
    q->args[q->arg_count++] = arg;
  else
    q->dropped++;
}

void take_arguments(struct request *q, char **args, int count, int takes_function) {
  for (int i = 0; i < count; i++) {
    if (is_empty_argument(args[i])) continue;
    // An unset user takes the first word that isn't empty, so a call sign set beforehand sends
    // that word on to the function or the calls.
    if (q->user == nullptr)
      q->user = args[i];
    else if (q->function == nullptr && takes_function)
      q->function = args[i];
    else
      add_argument(q, args[i]);
  }
}

// Calls are appended, so request_next must come between two lines. The line must hold a word, as
// those from session_next_line do: the first is read without a look at the count.
void take_request_line(struct request *q, const char *line) {
  size_t length = strnlen(line, sizeof q->line - 1);
  memcpy(q->line, line, length);
  q->line[length] = '\0';
  // With 25 words typed, 22 are split: the function, 20 calls kept and one counted as dropped, not
  // the four really left over.
  int count = split_words(q->line, q->words, SESSION_WORDS_MAX);
  q->function = q->words[0];
  for (int i = 1; i < count; i++) add_argument(q, q->words[i]);
}

void take_fbb_word(struct request *q, char *word) {
  int found = split_words(word, q->words, SESSION_WORDS_MAX);
  for (int w = 0; w < found; w++) add_argument(q, q->words[w]);
}

int take_user_call(struct request *q, const char *word) {
  // On failure the caller buffer is already emptied, though the user pointer is not touched.
  if (!user_call_from_word(word, q->caller)) return 0;
  q->user = q->caller;
  return 1;
}

void take_unknown_caller(struct request *q) {
  static_assert(sizeof UNKNOWN_CALLER <= sizeof q->caller, "the unknown caller fits");
  memcpy(q->caller, UNKNOWN_CALLER, sizeof UNKNOWN_CALLER);
  q->user = q->caller;
}

void take_qth(struct request *q) {
  static_assert(sizeof FUNCTION_QTH <= sizeof q->function_name, "the function's name fits");
  // Copied because fold_request writes to the function in place, which a string literal does not
  // allow.
  memcpy(q->function_name, FUNCTION_QTH, sizeof FUNCTION_QTH);
  q->function = q->function_name;
}

void take_find_if_named(struct request *q) {
  if (q->arg_count == 0) return;
  const char *named = function_name_is(q->args[0], FUNCTION_FIND)   ? FUNCTION_FIND
                      : function_name_is(q->args[0], FUNCTION_GRID) ? FUNCTION_GRID
                                                                    : nullptr;
  if (named == nullptr) return;
  static_assert(sizeof FUNCTION_FIND <= sizeof q->function_name && sizeof FUNCTION_GRID <= sizeof q->function_name,
                "the function's name fits");
  memcpy(q->function_name, named, strlen(named) + 1);
  q->function = q->function_name;
  // The count goes down first, so the overlapping move shifts just the words that remain.
  q->arg_count--;
  memmove(q->args, q->args + 1, sizeof q->args[0] * (size_t)q->arg_count);
}

int is_qth(const struct request *q) { return function_name_is(q->function, FUNCTION_QTH); }

int takes_calls(const struct request *q) { return is_qth(q) || function_name_is(q->function, FUNCTION_GRID); }

void fold_request(struct request *q) {
  if (q->user != nullptr) to_upper_case(q->user);
  // A find's words stay as typed; only the calls of a qth or grid are folded.
  if (q->function == nullptr) return;
  to_lower_case(q->function);
  if (!takes_calls(q)) return;
  for (int i = 0; i < q->arg_count; i++) {
    to_upper_case(q->args[i]);
    drop_ssid(q->args[i]);
  }
}

// ------------------------------------------------------- the word rules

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

static int is_digit(char ch) { return ch >= '0' && ch <= '9'; }

static int is_letter_or_digit(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || is_digit(ch); }

// The SSID's shape is find's too (call_pattern.h); a qth's call has no
// wildcard before it.
int drop_ssid(char *call) {
  int bare = call_without_ssid_length(call);
  // W1XZ-7 is cut at 4, after the Z; a '*' before the SSID keeps the word whole.
  if (call[bare] == '\0' || !is_letter_or_digit(call[bare - 1])) return 0;
  call[bare] = '\0';
  return 1;
}

static int is_call_character(char ch) { return is_letter_or_digit(ch) || ch == '/'; }

int user_call_from_word(const char *word, char out[USER_CALL_MAX + 1]) {
  int used = 0;
  for (const char *p = word; *p != '\0' && *p != '-' && *p != ' '; p++) {
    // A full buffer drops further characters, leaving room for the terminator.
    if (is_call_character(*p) && used < USER_CALL_MAX) out[used++] = *p;
  }
  out[used] = '\0';
  to_upper_case(out);
  return used > 0;
}
