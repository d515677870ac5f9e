#include "request/find.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "directory/call_index.h"
#include "directory/call_pattern.h"
#include "directory/call_search.h"
#include "directory/find_matches.h"
#include "directory/listing.h"
#include "directory/lookup.h"
#include "directory/match_line.h"
#include "directory/name_index.h"
#include "directory/name_search.h"
#include "directory/pattern_search.h"
#include "directory/record.h"
#include "host/port_output.h"
#include "request/config.h"
#include "request/messages.h"
#include "request/output_buffer.h"
#include "request/qth.h"
#include "request/request_log.h"
#include "request/request_run.h"

// What was asked, the words joined by spaces, for the answers that quote
// it and for the log: at most two words of FIND_WORD_MAX once checked, a
// longer request cut.
enum { FIND_QUERY_SIZE = 2 * FIND_WORD_MAX + 2 };

enum { FIND_NAME_WORDS_MAX = 2 };

// How a request was read before anything is searched. A name of two words
// is searched twice: as one last name, its words joined (De Souza, ST.
// PIERRE), then as a last name and the start of a first name (SMITH
// JOHN); the matches of the first come first.
struct find_request {
  int is_pattern;
  call_pattern pattern;
  int search_count;
  name_query search[FIND_NAME_WORDS_MAX];
  int can_match[FIND_NAME_WORDS_MAX];  // 0 for a name too long for the index's fields
  // Each word of a name alone, for what to say when nothing matched.
  int word_count;
  name_query word[FIND_NAME_WORDS_MAX];
  int word_fits[FIND_NAME_WORDS_MAX];
};

static int has_control_byte(const char *word) {
  for (const unsigned char *p = (const unsigned char *)word; *p != '\0'; p++) {
    if (*p < 0x20 || *p == 0x7F) return 1;
  }
  return 0;
}

// A query of the last name `last` (`last_length` folded bytes, maybe more
// than the field) with the first name `first` begun (`first_length`
// bytes, 0 for any). Returns 0 when the name cannot fit the index's fields,
// so that nothing can match.
static int set_name_query(name_query *query, const unsigned char *last, int last_length, const unsigned char *first,
                          int first_length) {
  memset(query->last, ' ', sizeof query->last);
  memset(query->first, ' ', sizeof query->first);
  query->first_length = 0;
  if (last_length > NAME_ENTRY_LAST_WIDTH || first_length > NAME_ENTRY_FIRST_WIDTH) return 0;
  memcpy(query->last, last, (size_t)last_length);
  memcpy(query->first, first, (size_t)first_length);
  query->first_length = first_length;
  return 1;
}

// Reads a call pattern; returns 1, or 0 with the refusal in `out`. A
// trailing SSID ("-0" to "-15") is no part of the call, as qth takes it.
static int read_call_pattern(const char *word, call_pattern *pattern, char *out, size_t out_size) {
  char bare[FIND_WORD_MAX + 1];  // a word of find is checked to fit
  int end = call_without_ssid_length(word);
  const char *parsed = word;
  if (end < (int)strlen(word) && end < (int)sizeof bare) {
    memcpy(bare, word, (size_t)end);
    bare[end] = '\0';
    parsed = bare;
  }
  const char *refusal = nullptr;
  switch (parse_call_pattern(parsed, pattern)) {
    case PATTERN_OK: return 1;
    case PATTERN_BAD_CHARACTER: refusal = FIND_BAD_CHARACTER; break;
    case PATTERN_TWO_STARS: refusal = FIND_TWO_STARS; break;
    case PATTERN_NO_DIGIT: refusal = FIND_ADD_DIGIT; break;
    case PATTERN_NO_LETTER: refusal = FIND_ADD_LETTER; break;
    case PATTERN_NOT_A_CALL: refusal = FIND_NOT_A_CALL; break;
  }
  format_quoted(out, out_size, refusal, word);
  return 0;
}

// Reads the words; returns 1, or 0 with the refusal in `out`.
static int read_find_request(char **words, int count, find_request *request, char *out, size_t out_size) {
  if (count == 0) {
    snprintf(out, out_size, "%s", FIND_USAGE);
    return 0;
  }
  for (int i = 0; i < count; i++) {
    if (has_control_byte(words[i])) {
      snprintf(out, out_size, "%s", FIND_CONTROL);
      return 0;
    }
    if (strlen(words[i]) > FIND_WORD_MAX) {
      format_quoted(out, out_size, FIND_TOO_LONG, words[i]);
      return 0;
    }
  }
  request->search_count = 0;
  request->word_count = 0;
  request->is_pattern = is_call_pattern_word(words[0]);
  if (request->is_pattern) {
    if (count > 1) {
      snprintf(out, out_size, "%s", FIND_ONE_PATTERN);
      return 0;
    }
    return read_call_pattern(words[0], &request->pattern, out, out_size);
  }
  if (count > FIND_NAME_WORDS_MAX) {
    snprintf(out, out_size, "%s", FIND_NAME_WORDS);
    return 0;
  }
  // Each word folded with its words joined: folding never makes a word
  // longer, so each fits FIND_WORD_MAX.
  unsigned char key[FIND_NAME_WORDS_MAX][FIND_WORD_MAX];
  int key_length[FIND_NAME_WORDS_MAX];
  for (int i = 0; i < count; i++) {
    if (i > 0 && is_call_pattern_word(words[i])) {
      format_quoted(out, out_size, FIND_NAME_DIGIT, words[i]);
      return 0;
    }
    key_length[i] = fold_name_key((const unsigned char *)words[i], (int)strlen(words[i]), key[i], FIND_WORD_MAX);
    if (key_length[i] == 0) {
      format_quoted(out, out_size, FIND_NO_LETTER, words[i]);
      return 0;
    }
  }
  unsigned char joined[FIND_NAME_WORDS_MAX * FIND_WORD_MAX];
  int joined_length = 0;
  for (int i = 0; i < count; i++) {
    memcpy(joined + joined_length, key[i], (size_t)key_length[i]);
    joined_length += key_length[i];
    request->word_fits[i] = set_name_query(&request->word[i], key[i], key_length[i], key[i], 0);
  }
  request->word_count = count;
  request->can_match[0] = set_name_query(&request->search[0], joined, joined_length, joined, 0);
  request->search_count = 1;
  if (count == 2) {
    request->can_match[1] = set_name_query(&request->search[1], key[0], key_length[0], key[1], key_length[1]);
    request->search_count = 2;
  }
  return 1;
}

// The words joined by spaces into `query` (FIND_QUERY_SIZE bytes), cut to fit.
static void join_words(char **words, int count, char *query) {
  size_t used = 0;
  query[0] = '\0';
  for (int i = 0; i < count && used + 1 < FIND_QUERY_SIZE; i++) {
    int n = snprintf(query + used, FIND_QUERY_SIZE - used, "%s%s", i > 0 ? " " : "", words[i]);
    if (n < 0) break;
    used += (size_t)n;
  }
}

static void log_find(request_run *run, const char *query, const char *result, const char *tail) {
  char query_buffer[LOG_ESCAPED_SIZE];
  const char *line[] = {log_user_text(query[0] != '\0' ? query : LOG_FIND_NOTHING, query_buffer), LOG_FIND, result,
                        tail};
  log_write(&run->log, line, tail != nullptr ? 4 : 3);
}

// One line to the user after a line end of its own, as every answer goes.
static void answer(request_run *run, const char *text) {
  send_text(&run->port, "\n");
  send_text(&run->port, text);
}

// The matches as the user gets them: one in qth's listing, several a line
// each and the count of the rest.
static void send_matches(request_run *run, lookup *directory, const find_matches *matches) {
  char *out = run->output_buffer;
  size_t out_size = sizeof run->output_buffer;
  send_text(&run->port, "\n");
  if (matches->count == 1) {
    if (matches->have_bytes)
      format_record_listing(directory, matches->bytes[0], out, out_size);
    else
      format_listing(directory, matches->record[0], out, out_size);
    send_text(&run->port, out);
  } else {
    for (int i = 0; i < matches->shown; i++) {
      unsigned char record[RECORD_SIZE];
      const unsigned char *bytes = matches->bytes[i];
      if (!matches->have_bytes) {
        blank_undelivered(record, read_record(directory, matches->record[i], record));
        bytes = record;
      }
      format_match_line(directory, bytes, out, out_size);
      send_text(&run->port, out);
    }
    if (matches->count > matches->shown) {
      snprintf(out, out_size, FIND_MORE, (long)(matches->count - matches->shown));
      send_text(&run->port, out);
    }
  }
  directory->found_any = 1;
}

// The name searches of the request through the index, into `matches`.
// When none matched and the name has two words, `*hint_word` is the one
// that finds entries alone (the one of fewer, when both do), with their
// count: a club or a Canadian name is found by one of its words. Returns
// 0 when the index cannot be used, the user answered and `*logged` the
// reason to log.
static int find_by_name(request_run *run, lookup *directory, const find_request *request, find_matches *matches,
                        char **words, const char **hint_word, long *hint_count, const char **logged) {
  char path[sizeof run->config.data_path + sizeof NAME_INDEX_SUFFIX];
  name_index index;
  name_index_state state = name_index_path(run->config.data_path, path, sizeof path)
                               ? open_name_index(directory, path, &index)
                               : NAME_INDEX_MISSING;
  if (state != NAME_INDEX_READY) {
    answer(run, state == NAME_INDEX_MISSING      ? FIND_INDEX_MISSING
                : state == NAME_INDEX_OUT_OF_DATE ? FIND_INDEX_OUT_OF_DATE
                                                  : FIND_INDEX_UNUSABLE);
    *logged = state == NAME_INDEX_MISSING        ? LOG_FIND_INDEX_MISSING
              : state == NAME_INDEX_OUT_OF_DATE ? LOG_FIND_INDEX_OUT_OF_DATE
                                                : LOG_FIND_INDEX_UNUSABLE;
    return 0;
  }
  for (int i = 0; i < request->search_count; i++) {
    if (!request->can_match[i]) continue;
    find_matches found;
    find_name(directory, &index, &request->search[i], &found);
    add_matches(matches, &found);
  }
  if (matches->count == 0 && request->word_count > 1) {
    for (int i = 0; i < request->word_count; i++) {
      if (!request->word_fits[i]) continue;
      find_matches found;
      find_name(directory, &index, &request->word[i], &found);
      if (found.count > 0 && (*hint_word == nullptr || found.count < *hint_count)) {
        *hint_word = words[i];
        *hint_count = found.count;
      }
    }
  }
  close_name_index(directory, &index);
  return 1;
}

// A pattern of a whole prefix and an open suffix is one short run of the
// call index, when the directory has one that matches it; any other, or
// one the index cannot answer, is searched in the directory by its key.
static void find_call_pattern(request_run *run, lookup *directory, const call_pattern *pattern,
                              find_matches *matches) {
  unsigned char range[CALL_TEXT_LENGTH];
  int range_length = call_index_range(pattern, range);
  char path[sizeof run->config.data_path + sizeof CALL_INDEX_SUFFIX];
  call_index index;
  if (range_length > 0 && call_index_path(run->config.data_path, path, sizeof path) &&
      open_call_index(directory, path, &index) == NAME_INDEX_READY) {
    int done = find_pattern_in_index(directory, &index, pattern, range, range_length, matches);
    close_call_index(directory, &index);
    if (done) return;
  }
  find_pattern(directory, pattern, matches);
}

int run_find(request_run *run, int argc, char **argv, int *status) {
  char **words = argv + 4;
  int count = argc > 4 ? argc - 4 : 0;
  char query[FIND_QUERY_SIZE];
  join_words(words, count, query);
  char *out = run->output_buffer;
  size_t out_size = sizeof run->output_buffer;
  *status = 1;

  find_request request;
  if (!read_find_request(words, count, &request, out, out_size)) {
    answer(run, out);
    log_find(run, query, LOG_FIND_REFUSED, nullptr);
    return 1;
  }

  lookup directory;
  if (!open_request_directory(run, &directory)) return 0;
  find_matches matches;
  start_matches(&matches);
  const char *hint_word = nullptr;
  long hint_count = 0;
  const char *logged = nullptr;
  if (request.is_pattern) {
    find_call_pattern(run, &directory, &request.pattern, &matches);
  } else if (!find_by_name(run, &directory, &request, &matches, words, &hint_word, &hint_count, &logged)) {
    log_find(run, query, logged, nullptr);
    end_lookup(&directory);
    return 1;
  }

  if (matches.count == 0) {
    format_quoted(out, out_size, request.is_pattern ? FIND_NO_CALL : FIND_NO_ENTRY, query);
    answer(run, out);
    if (hint_word != nullptr) {
      snprintf(out, out_size, FIND_BY_ONE_WORD, hint_count, (int)FIND_WORD_MAX, hint_word);
      send_text(&run->port, out);
    }
  } else {
    // Before the first listing or line: the trailer says how records are read.
    read_trailer_once(&directory);
    send_matches(run, &directory, &matches);
    *status = 0;
  }
  char count_text[16];
  snprintf(count_text, sizeof count_text, "%ld", (long)matches.count);
  log_find(run, query, count_text, LOG_FIND_MATCHED);
  if (format_credit_line(&directory, out, out_size)) send_text(&run->port, out);
  end_lookup(&directory);
  return 1;
}
