/*
 * Answers each call sign in the arguments with its map locator or the reason there is none, adding
 * distance and bearing when the node's own position is known. run_grid opens the directory, then
 * the place data, and passes both to grid_call, which finds the record, derives place keys from it
 * and looks those up. The grid_run gathers which sources were used, for send_credit to read after
 * the last answer. Answers and credit lines share the run's output buffer, so each is sent before
 * the next is formatted.
 */
#include "request/grid.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "directory/call_key.h"
#include "directory/great_circle.h"
#include "directory/lookup.h"
#include "directory/place_data.h"
#include "directory/place_search.h"
#include "directory/record.h"
#include "directory/search.h"
#include "host/platform.h"
#include "host/port_output.h"
#include "request/config.h"
#include "request/messages.h"
#include "request/output_buffer.h"
#include "request/qth.h"
#include "request/request_log.h"
#include "request/request_run.h"

// What one run's calls need besides the directory.
struct grid_run {
  place_data places;
  int have_node;   // the node's locator was given and read
  map_point node;  // the centre of its square
  uint32_t used;   // PLACES_FROM_x of the places answered
};

// The first three leave a message in `out`; only GRID_LOCATED also fills the caller's locator.
enum grid_result { GRID_NOT_VALID, GRID_NOT_FOUND, GRID_NO_PLACE_FOUND, GRID_LOCATED };

// Every line of the answer fits 79 characters, its line end besides: a
// call typed too long to be one is quoted cut.
enum { GRID_LINE_MAX = 79, GRID_LINE_SIZE = GRID_LINE_MAX + 2 };

// The call as the record holds it: prefix, digit, suffix, no spaces.
static void record_call(const unsigned char *record, char *out) {
  int used = 0;
  // Reads the three fields as one stretch, so they must lie side by side in this order. A prefix
  // "W ", digit "1" and suffix "XZ " come out as "W1XZ".
  for (int i = 0; i < FIELD_PREFIX.width + FIELD_DIGIT.width + FIELD_SUFFIX.width; i++) {
    unsigned char ch = record[FIELD_PREFIX.offset + i];
    if (ch > ' ' && ch < 0x7F) out[used++] = (char)ch;
  }
  out[used] = '\0';
}

// The node's locator from the environment, when it is one; a value that
// is not is logged and left out.
static void take_node_locator(request_run *run, grid_run *grid) {
  // Cleared first, so that an absent, empty or unreadable value leaves it 0 and grid_call never
  // reads an unset `node`.
  grid->have_node = 0;
  const char *value = run->platform->environment_value(GRID_LOCATOR_NAME);
  if (value == nullptr || value[0] == '\0') return;
  if (locator_centre(value, &grid->node)) {
    grid->have_node = 1;
    return;
  }
  char buffer[LOG_ESCAPED_SIZE], line[LOG_ESCAPED_SIZE + sizeof LOG_BAD_LOCATOR_FORMAT];
  snprintf(line, sizeof line, LOG_BAD_LOCATOR_FORMAT, log_user_text(value, buffer));
  log_write_text(&run->log, line);
}

// One call's line into `out`; `locator` gets the locator logged.
static int grid_call(lookup *directory, grid_run *grid, const char *call, char *out, size_t out_size,
                     char *locator) {
  if (out_size > GRID_LINE_SIZE) out_size = GRID_LINE_SIZE;
  char key[CALL_KEY_LENGTH + 1];
  if (!make_call_key(call, key)) {
    format_quoted(out, out_size, NOT_VALID_FORMAT, call);
    return GRID_NOT_VALID;
  }
  int32_t index;
  if (!find_call(directory, key, &index)) {
    format_quoted(out, out_size, NOT_FOUND_FORMAT, call);
    return GRID_NOT_FOUND;
  }
  read_trailer_once(directory);
  // Set before the place search, so a call whose place is unknown still counts as found.
  directory->found_any = 1;
  unsigned char record[RECORD_SIZE];
  blank_undelivered(record, read_record(directory, index, record));
  char shown[CALL_KEY_LENGTH + 1];
  record_call(record, shown);
  char keys[2][PLACE_KEY_WIDTH];
  int key_count = place_keys_of_record(record, record_is_canadian(directory, record), keys);
  place_entry entry;
  int found = 0;
  // The first key that hits wins, and a later one is tried only after a miss. With no keys at all
  // the call ends as GRID_NO_PLACE_FOUND.
  for (int i = 0; i < key_count && !found; i++) found = find_place(directory, &grid->places, keys[i], &entry);
  if (!found) {
    snprintf(out, out_size, GRID_NO_PLACE, shown);
    return GRID_NO_PLACE_FOUND;
  }
  square_locator(entry.point, locator);
  const char *format = entry.kind == PLACE_ZCTA         ? GRID_PLACE_ZIP
                       : entry.kind == PLACE_ZIP_PREFIX ? GRID_PLACE_PREFIX
                                                        : GRID_PLACE_AREA;
  grid->used |= entry.kind == PLACE_AREA ? PLACES_FROM_GEONAMES : PLACES_FROM_CENSUS;
  int n = snprintf(out, out_size, format, shown, locator, entry.key);
  if (n < 0) n = 0;
  // snprintf returns the length it wanted, not what it wrote. With 81 bytes and a result of 95, n
  // becomes 80, which keeps `out + n` inside the buffer and the size left at 1 instead of
  // wrapping.
  if ((size_t)n >= out_size) n = (int)out_size - 1;  // cut: nothing more fits
  if (grid->have_node) {
    int32_t km, bearing;
    distance_and_bearing(grid->node, entry.point, &km, &bearing);
    int more = snprintf(out + n, out_size - (size_t)n, GRID_WAY, (long)km, (long)bearing);
    if (more > 0) n += more;
  }
  // Needs room for two bytes: at n = 79 of 81, the line feed goes to 79 and the terminator to 80.
  if ((size_t)n + 1 < out_size) {
    out[n] = '\n';
    out[n + 1] = '\0';
  }
  return GRID_LOCATED;
}

static void log_grid(request_run *run, const char *call, const char *result, const char *tail) {
  char call_buffer[LOG_ESCAPED_SIZE];
  const char *line[] = {log_user_text(call, call_buffer), LOG_GRID, result, tail};
  log_write(&run->log, line, tail != nullptr ? 4 : 3);
}

// The credit lines after the answers: the directory's, then the places'.
static void send_credit(request_run *run, lookup *directory, const grid_run *grid) {
  char *out = run->output_buffer;
  if (format_credit_line(directory, out, sizeof run->output_buffer)) send_text(&run->port, out);
  // `used` is 0 when no call got a locator, and then no places line is sent.
  const char *places = grid->used == (PLACES_FROM_CENSUS | PLACES_FROM_GEONAMES) ? GRID_CREDIT_BOTH
                       : grid->used == PLACES_FROM_CENSUS                        ? GRID_CREDIT_CENSUS
                       : grid->used == PLACES_FROM_GEONAMES                      ? GRID_CREDIT_GEONAMES
                                                                                 : nullptr;
  if (places == nullptr) return;
  snprintf(out, sizeof run->output_buffer, "%s\n", places);
  send_text(&run->port, out);
}

int run_grid(request_run *run, int argc, char **argv, int *status) {
  *status = 1;
  // A user who typed the name alone is told what it takes.
  if (argc < 5) {
    send_text(&run->port, "\n");
    send_text(&run->port, GRID_USAGE);
    log_write_text(&run->log, TOO_FEW_PARAMETERS);
    return 1;
  }
  lookup directory;
  if (!open_request_directory(run, &directory)) return 0;
  grid_run grid;
  grid.used = 0;
  take_node_locator(run, &grid);
  char path[sizeof run->config.data_path + sizeof PLACE_DATA_SUFFIX];
  // The user is still answered here, so the return is 1 with the status left at 1, and every call
  // gets its own log line. Only the directory is closed, as the place data did not open.
  if (!place_data_path(run->config.data_path, path, sizeof path) || !open_place_data(&directory, path, &grid.places)) {
    send_text(&run->port, "\n");
    send_text(&run->port, GRID_NO_PLACE_DATA);
    for (int i = 4; i < argc; i++) log_grid(run, argv[i], LOG_GRID_NO_PLACE_DATA, nullptr);
    end_lookup(&directory);
    return 1;
  }
  char *out = run->output_buffer;
  for (int i = 4; i < argc; i++) {
    char locator[LOCATOR_SQUARE_LENGTH + 1];
    int result = grid_call(&directory, &grid, argv[i], out, sizeof run->output_buffer, locator);
    send_text(&run->port, "\n");
    send_text(&run->port, out);
    // One located call makes the whole run's status 0; later misses do not set it back.
    if (result == GRID_LOCATED) {
      *status = 0;
      char tail[LOCATOR_SQUARE_LENGTH + 2];
      snprintf(tail, sizeof tail, "%s\n", locator);
      log_grid(run, argv[i], LOG_GRID_FOUND, tail);
    } else {
      // An invalid call and an unlisted one share a log text, though the user sees different
      // messages.
      log_grid(run, argv[i], result == GRID_NO_PLACE_FOUND ? LOG_GRID_NO_PLACE : LOG_NOT_FOUND, nullptr);
    }
  }
  send_credit(run, &directory, &grid);
  close_place_data(&directory, &grid.places);
  end_lookup(&directory);
  return 1;
}
