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

// How a request was read before anything is searched.
struct find_request {
  int is_pattern;
  call_pattern pattern;
  name_query name;
  int cannot_match;  // a name too long for the index's fields: nothing can match
};

static int has_control_byte(const char *word) {
  for (const unsigned char *p = (const unsigned char *)word; *p != '\0'; p++) {
    if (*p < 0x20 || *p == 0x7F) return 1;
  }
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
  request->cannot_match = 0;
  request->is_pattern = is_call_pattern_word(words[0]);
  if (request->is_pattern) {
    if (count > 1) {
      snprintf(out, out_size, "%s", FIND_ONE_PATTERN);
      return 0;
    }
    const char *refusal = nullptr;
    switch (parse_call_pattern(words[0], &request->pattern)) {
      case PATTERN_OK: return 1;
      case PATTERN_BAD_CHARACTER: refusal = FIND_BAD_CHARACTER; break;
      case PATTERN_TWO_STARS: refusal = FIND_TWO_STARS; break;
      case PATTERN_NO_DIGIT: refusal = FIND_ADD_DIGIT; break;
      case PATTERN_NO_LETTER: refusal = FIND_ADD_LETTER; break;
      case PATTERN_NOT_A_CALL: refusal = FIND_NOT_A_CALL; break;
    }
    format_quoted(out, out_size, refusal, words[0]);
    return 0;
  }
  if (count > 2) {
    snprintf(out, out_size, "%s", FIND_NAME_WORDS);
    return 0;
  }
  name_query *name = &request->name;
  for (int i = 0; i < count; i++) {
    if (i > 0 && is_call_pattern_word(words[i])) {
      format_quoted(out, out_size, FIND_NAME_DIGIT, words[i]);
      return 0;
    }
    const unsigned char *word = (const unsigned char *)words[i];
    int length = (int)strlen(words[i]);
    int folded = i == 0 ? fold_name(word, length, name->last, NAME_ENTRY_LAST_WIDTH)
                        : fold_name(word, length, name->first, NAME_ENTRY_FIRST_WIDTH);
    if (folded == 0) {
      format_quoted(out, out_size, FIND_NO_LETTER, words[i]);
      return 0;
    }
    if (folded > (i == 0 ? NAME_ENTRY_LAST_WIDTH : NAME_ENTRY_FIRST_WIDTH)) request->cannot_match = 1;
    if (i > 0) name->first_length = folded;
  }
  if (count == 1) {
    memset(name->first, ' ', sizeof name->first);
    name->first_length = 0;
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
  if (request.is_pattern) {
    find_call_pattern(run, &directory, &request.pattern, &matches);
  } else if (!request.cannot_match) {
    char path[sizeof run->config.data_path + sizeof NAME_INDEX_SUFFIX];
    name_index index;
    name_index_state state = name_index_path(run->config.data_path, path, sizeof path)
                                 ? open_name_index(&directory, path, &index)
                                 : NAME_INDEX_MISSING;
    if (state != NAME_INDEX_READY) {
      const char *line = state == NAME_INDEX_MISSING      ? FIND_INDEX_MISSING
                         : state == NAME_INDEX_OUT_OF_DATE ? FIND_INDEX_OUT_OF_DATE
                                                           : FIND_INDEX_UNUSABLE;
      const char *logged = state == NAME_INDEX_MISSING      ? LOG_FIND_INDEX_MISSING
                           : state == NAME_INDEX_OUT_OF_DATE ? LOG_FIND_INDEX_OUT_OF_DATE
                                                             : LOG_FIND_INDEX_UNUSABLE;
      answer(run, line);
      log_find(run, query, logged, nullptr);
      end_lookup(&directory);
      return 1;
    }
    find_name(&directory, &index, &request.name, &matches);
    close_name_index(&directory, &index);
  }

  if (matches.count == 0) {
    format_quoted(out, out_size, request.is_pattern ? FIND_NO_CALL : FIND_NO_ENTRY, query);
    answer(run, out);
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
