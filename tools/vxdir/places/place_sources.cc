/*
 * Turns the Census Bureau's gazetteer and GeoNames' postal codes into the place data file beside a
 * directory. places_prepare starts a place_build, runs places_read on each source and has
 * places_write_temp write the result, which places_install later moves into place. In places_read
 * the chunks of a source pass through a line splitter to take_line, which settles the kind of file
 * on the first line and hands the rows to that kind's parser. All sources of a build add to the
 * same sums by key, and places_entries makes the means from them only at the end.
 */
#include "tools/vxdir/places/place_sources.h"

#include <errno.h>
#include <limits.h>
#include <string.h>
#include <strings.h>

#include "directory/credit_trailer.h"
#include "tools/vxdir/line_split.h"
#include "tools/vxdir/source_read.h"
#include "tools/vxdir/vxdir_message.h"

enum {
  GEONAMES_FIELDS = 12,
  GEONAMES_COUNTRY = 0,
  GEONAMES_POSTAL_CODE = 1,
  GEONAMES_LATITUDE = 9,
  GEONAMES_LONGITUDE = 10,
  GAZETTEER_FIELDS_MAX = 64,
};

static const char *const gazetteer_columns[] = {"GEOID", "INTPTLAT", "INTPTLONG"};
enum { COLUMN_GEOID, COLUMN_LATITUDE, COLUMN_LONGITUDE, COLUMN_COUNT };

// Makes a build ready for its first source, or for use again. The slots of sources need no
// clearing, since places_read zeroes each one before filling it.
void places_start(place_build *build, Disk *disk) {
  build->disk = disk;
  build->zctas.clear();
  build->areas.clear();
  build->source_count = 0;
  build->from = 0;
}

static int is_digit(char ch) { return ch >= '0' && ch <= '9'; }
static int is_blank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r'; }

// A field without the spaces around it.
static void trim(const char **text, size_t *n) {
  while (*n > 0 && is_blank(**text)) (*text)++, (*n)--;
  while (*n > 0 && is_blank((*text)[*n - 1])) (*n)--;
}

// Works in whole millionths, with no floating point, and rounds the magnitude before the sign is
// put on: "-1.0000005" becomes 1000000, its seventh decimal 5 adds 1, and the result is -1000001.
// `out` is written only on success.
int parse_degrees(const char *text, size_t n, int32_t limit, int32_t *out) {
  trim(&text, &n);
  size_t i = 0;
  int negative = 0;
  if (i < n && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t value = 0;
  int digits = 0, decimals = 0, round_up = 0;
  for (; i < n && is_digit(text[i]); i++, digits++) {
    // Tested before each digit is added, so value stays below 10010 and cannot overflow however
    // long the text is.
    if (value > 1000) return 0;  // far past any degree
    value = value * 10 + (text[i] - '0');
  }
  value *= 1000000;
  if (i < n && text[i] == '.') {
    i++;
    // The worth of the first decimal in millionths, a tenth of it for each one after: ".5" gives 5
    // * 100000 = 500000.
    int64_t scale = 100000;
    for (; i < n && is_digit(text[i]); i++, decimals++) {
      if (decimals < 6) {
        value += (text[i] - '0') * scale;
        scale /= 10;
      } else if (decimals == 6) {
        // Only the seventh decimal decides the rounding; later ones need only be digits.
        // "1.00000049" has a 4 there and stays 1000000.
        round_up = text[i] >= '5';
      }
    }
  }
  // Refuses text left over, as in "1e5" or "4 2", and text without a digit, such as "" or "-".
  // "45." and ".5" both pass.
  if (i != n || digits + decimals == 0) return 0;
  value += round_up;
  // Compared as a magnitude after rounding, so one limit serves both signs.
  if (value > limit) return 0;
  *out = (int32_t)(negative ? -value : value);
  return 1;
}

// Where a line's fields lie.
struct split_line {
  const char *field[GAZETTEER_FIELDS_MAX];
  size_t length[GAZETTEER_FIELDS_MAX];
  int count;  // fields in the line, those past the maximum counted too
};

// The fields point into `line` and are good only as long as it is. An empty line gives one empty
// field. Since count can pass GAZETTEER_FIELDS_MAX, whoever walks the fields has to stop at both.
static void split_fields(const char *line, size_t n, char separator, split_line *out) {
  out->count = 0;
  size_t start = 0;
  // Runs one step past the end, so that the last field is closed without a separator after it.
  for (size_t i = 0; i <= n; i++) {
    if (i < n && line[i] != separator) continue;
    if (out->count < GAZETTEER_FIELDS_MAX) {
      out->field[out->count] = line + start;
      out->length[out->count] = i - start;
      trim(&out->field[out->count], &out->length[out->count]);
    }
    out->count++;
    start = i + 1;
  }
}

// What take_line keeps from line to line of one source. places_read zeroes it, so header_seen
// starts at 0; separator and column are set only for a gazetteer.
struct source_reading {
  place_build *build;
  place_source_counts *counts;
  const char *member;
  long line;
  int header_seen;
  char separator;
  int column[COLUMN_COUNT];
  int fields;  // the header's
};

static void add_point(std::map<std::string, place_sum> *sums, const std::string &key, int32_t latitude,
                      int32_t longitude) {
  place_sum &sum = (*sums)[key];
  // A key's first point sets both extremes. Left at the zero of a new sum, they would make a lone
  // point at -177 degrees seem to reach to 0.
  if (sum.count == 0) sum.west_most = sum.east_most = longitude;
  if (longitude < sum.west_most) sum.west_most = longitude;
  if (longitude > sum.east_most) sum.east_most = longitude;
  sum.latitude += latitude;
  sum.longitude += longitude;
  // A western longitude has a full turn added: -177 degrees counts as 183, while 173 stays 173.
  sum.eastward += longitude < 0 ? (int64_t)longitude + 2 * (int64_t)LONGITUDE_MAX : longitude;
  sum.count++;
}

// The gazetteer's header names a GEOID column, wherever it stands;
// GeoNames' file has no header, and its first field is a country code.
static int is_gazetteer_header(const char *line, size_t n) {
  split_line fields;
  split_fields(line, n, memchr(line, '|', n) != nullptr ? '|' : '\t', &fields);
  for (int f = 0; f < fields.count && f < GAZETTEER_FIELDS_MAX; f++)
    if (fields.length[f] == 5 && strncasecmp(fields.field[f], "GEOID", 5) == 0) return 1;
  return 0;
}

// The header: the separator, and where each column it names lies.
static int take_gazetteer_header(source_reading *r, const char *line, size_t n) {
  r->separator = memchr(line, '|', n) != nullptr ? '|' : '\t';
  split_line fields;
  split_fields(line, n, r->separator, &fields);
  r->fields = fields.count;
  for (int c = 0; c < COLUMN_COUNT; c++) {
    r->column[c] = -1;
    for (int f = 0; f < fields.count && f < GAZETTEER_FIELDS_MAX; f++) {
      // The lengths are compared first, so that INTPTLON does not pass for INTPTLONG. If a name
      // stands twice, the later column is taken.
      if (fields.length[f] == strlen(gazetteer_columns[c]) &&
          strncasecmp(fields.field[f], gazetteer_columns[c], fields.length[f]) == 0)
        r->column[c] = f;
    }
    if (r->column[c] < 0) {
      message("%s: %s line 1: the header has no column %s: not the Census Bureau's ZCTA gazetteer as this build "
              "reads it",
              r->counts->path, r->member, gazetteer_columns[c]);
      return 0;
    }
  }
  return 1;
}

// A row that cannot be read is counted and passed over, never ending the reading, so rows is the
// sum of taken and not_numbers.
static void take_gazetteer_row(source_reading *r, const char *line, size_t n) {
  split_line fields;
  split_fields(line, n, r->separator, &fields);
  r->counts->rows++;
  // The rightmost column needed. A row may lack fields after it, but one that ends sooner is left
  // out: with the three columns at 0, 1 and 2, "06114|41.6" has two fields, and 2 <= 2 refuses it.
  int last = r->column[COLUMN_GEOID];
  for (int c = 0; c < COLUMN_COUNT; c++)
    if (r->column[c] > last) last = r->column[c];
  int32_t latitude, longitude;
  if (fields.count <= last) {
    r->counts->not_numbers++;
    return;
  }
  const char *geoid = fields.field[r->column[COLUMN_GEOID]];
  size_t geoid_length = fields.length[r->column[COLUMN_GEOID]];
  int code_ok = geoid_length == PLACE_KEY_WIDTH;
  for (size_t i = 0; code_ok && i < geoid_length; i++) code_ok = is_digit(geoid[i]);
  if (!code_ok ||
      !parse_degrees(fields.field[r->column[COLUMN_LATITUDE]], fields.length[r->column[COLUMN_LATITUDE]],
                     LATITUDE_MAX, &latitude) ||
      !parse_degrees(fields.field[r->column[COLUMN_LONGITUDE]], fields.length[r->column[COLUMN_LONGITUDE]],
                     LONGITUDE_MAX, &longitude)) {
    r->counts->not_numbers++;
    return;
  }
  add_point(&r->build->zctas, std::string(geoid, geoid_length), latitude, longitude);
  r->counts->taken++;
}

static int take_geonames_row(source_reading *r, const char *line, size_t n) {
  split_line fields;
  split_fields(line, n, '\t', &fields);
  // GeoNames is also the kind given to any file that is not a gazetteer, so a wrong number of
  // fields ends the reading rather than being counted as one bad row.
  if (fields.count != GEONAMES_FIELDS) {
    message("%s: %s line %ld: %d fields, not %d: not GeoNames' postal codes as this build reads them",
            r->counts->path, r->member, r->line, fields.count, (int)GEONAMES_FIELDS);
    return 0;
  }
  r->counts->rows++;
  if (fields.length[GEONAMES_COUNTRY] != 2 || strncasecmp(fields.field[GEONAMES_COUNTRY], "CA", 2) != 0) {
    r->counts->other_country++;
    return 1;
  }
  // Filled with spaces to the full key width for place_key_valid. Small letters are raised, so
  // "k1m" and "K1M" add to the same area, and of a longer code only the first three characters
  // count.
  char key[PLACE_KEY_WIDTH];
  memset(key, ' ', sizeof key);
  const char *code = fields.field[GEONAMES_POSTAL_CODE];
  for (int i = 0; i < PLACE_AREA_LENGTH && (size_t)i < fields.length[GEONAMES_POSTAL_CODE]; i++)
    key[i] = (char)(code[i] >= 'a' && code[i] <= 'z' ? code[i] - 'a' + 'A' : code[i]);
  int32_t latitude, longitude;
  if (fields.length[GEONAMES_POSTAL_CODE] < PLACE_AREA_LENGTH || !place_key_valid(key, PLACE_AREA) ||
      !parse_degrees(fields.field[GEONAMES_LATITUDE], fields.length[GEONAMES_LATITUDE], LATITUDE_MAX, &latitude) ||
      !parse_degrees(fields.field[GEONAMES_LONGITUDE], fields.length[GEONAMES_LONGITUDE], LONGITUDE_MAX,
                     &longitude)) {
    r->counts->not_numbers++;
    return 1;
  }
  add_point(&r->build->areas, std::string(key, PLACE_AREA_LENGTH), latitude, longitude);
  r->counts->taken++;
  return 1;
}

// Called by the line splitter for each line; 0 refuses the file, 1 goes on. The lines are counted
// before anything is skipped, so that messages name the line as it stands in the file.
static int take_line(void *context, const char *line, size_t n) {
  source_reading *r = (source_reading *)context;
  r->line++;
  if (n > 0 && line[n - 1] == '\r') n--;
  // The first line settles the kind. A gazetteer's is used up as the header, but GeoNames' first
  // line is already a row and goes on below.
  if (!r->header_seen) {
    r->header_seen = 1;
    // A UTF-8 byte order mark would otherwise stick to the first column's name and keep it from
    // being found.
    if (n >= 3 && memcmp(line, "\xEF\xBB\xBF", 3) == 0) line += 3, n -= 3;
    r->counts->kind = is_gazetteer_header(line, n) ? PLACES_FROM_CENSUS : PLACES_FROM_GEONAMES;
    if (r->counts->kind == PLACES_FROM_CENSUS) return take_gazetteer_header(r, line, n);
  }
  if (n == 0) return 1;  // a blank line, at the end most likely
  if (r->counts->kind == PLACES_FROM_GEONAMES) return take_geonames_row(r, line, n);
  take_gazetteer_row(r, line, n);
  return 1;
}

static int looks_like_zip(Disk *disk, const char *path) {
  int fd = disk->open_read(path);
  if (fd < 0) return 1;  // the archive's reader says why it cannot be read
  unsigned char start[4];
  long got = disk->read_at(fd, start, sizeof start, 0);
  disk->close(fd);
  // A zip starts with a local file header, "PK" 3 4, or, when it holds no members, with the end
  // record, "PK" 5 6.
  return got == (long)sizeof start && start[0] == 'P' && start[1] == 'K' &&
         ((start[2] == 3 && start[3] == 4) || (start[2] == 5 && start[3] == 6));
}

// The slot is counted only on success, so a failed source leaves source_count and from as they
// were. Points it had already added stay in the sums, though: to use the build after a failure,
// call places_start again.
int places_read(place_build *build, const char *path) {
  if (build->source_count >= PLACE_SOURCES_MAX) {
    message("%s: more than %d place files", path, (int)PLACE_SOURCES_MAX);
    return 0;
  }
  place_source_counts *counts = &build->sources[build->source_count];
  memset(counts, 0, sizeof *counts);
  // Only the pointer is kept, so the caller's path has to last until print_place_summary is done
  // with it.
  counts->path = path;
  disk_stat info;
  int text = build->disk->stat(path, &info) == 0 && info.kind == DISK_FILE && !looks_like_zip(build->disk, path);
  source_reader source;
  int ok = source_open(&source, build->disk, path, text);
  const char *names[] = {GAZETTEER_MEMBER, GEONAMES_MEMBER};
  int which = 0;
  int found = ok ? source_next(&source, names, 2, &which) : -1;
  if (found == 0) message("%s: holds neither the ZCTA gazetteer nor %s", path, GEONAMES_MEMBER);
  if (found <= 0) {
    source_close(&source);
    return 0;
  }
  // A copy, because r.member is still used in a message after the source is closed.
  std::string member = source.shown;
  source_reading r;
  memset(&r, 0, sizeof r);
  r.build = build;
  r.counts = counts;
  r.member = member.c_str();
  line_splitter splitter;
  split_start(&splitter, path, r.member, take_line, &r, 0);
  long got;
  while ((got = source_chunk(&source, splitter.lines + 1)) > 0)
    if (!split_chunk(&splitter, source.chunk.data(), (size_t)got)) break;
  // Good only if the source was read to its end. A read error leaves got below 0, and a refused
  // line breaks the loop with got above 0.
  ok = got == 0 && !splitter.failed && split_end(&splitter);
  source_close(&source);
  // take_line was never called, so there was not one line.
  if (ok && !r.header_seen) {
    message("%s: %s is empty", path, r.member);
    ok = 0;
  }
  if (!ok) return 0;
  build->from |= counts->kind;
  build->source_count++;
  return 1;
}

// The mean of a sum, rounded half away from zero.
static int32_t mean(int64_t sum, int64_t count) {
  int64_t half = count / 2;
  return (int32_t)(sum >= 0 ? (sum + half) / count : -((-sum + half) / count));
}

// The key may be at most PLACE_KEY_WIDTH long; a shorter one is filled up with spaces, "061"
// becoming "061  ".
static place_entry entry_of(const std::string &key, char kind, const place_sum &sum) {
  place_entry entry;
  memset(entry.key, ' ', sizeof entry.key);
  memcpy(entry.key, key.data(), key.size());
  entry.kind = kind;
  entry.point.latitude = mean(sum.latitude, sum.count);
  entry.point.longitude = mean(sum.longitude, sum.count);
  // Points more than half the earth apart east to west lie across the
  // 180th meridian: their mean is taken counted eastward.
  if ((int64_t)sum.east_most - sum.west_most > LONGITUDE_MAX) {
    // For points at 179 and -178 degrees, 357 apart, the plain mean would be 0.5. Counted eastward
    // they are 179 and 182, their mean is 180.5, and a full turn less gives -179.5.
    int64_t east = mean(sum.eastward, sum.count);
    entry.point.longitude = (int32_t)(east > LONGITUDE_MAX ? east - 2 * (int64_t)LONGITUDE_MAX : east);
  }
  return entry;
}

uint32_t places_entries(const place_build *build, place_emit emit, void *context) {
  // Each ZCTA's point once (a file read twice gives the same), then the
  // prefixes' means of those points.
  std::map<std::string, place_sum> prefixes;
  std::map<std::string, place_entry> all;
  for (const auto &zcta : build->zctas) {
    place_entry entry = entry_of(zcta.first, PLACE_ZCTA, zcta.second);
    all[zcta.first] = entry;
    add_point(&prefixes, zcta.first.substr(0, PLACE_ZIP_PREFIX_LENGTH), entry.point.latitude,
              entry.point.longitude);
  }
  for (const auto &prefix : prefixes) {
    place_entry entry = entry_of(prefix.first, PLACE_ZIP_PREFIX, prefix.second);
    // Stored under the filled key, not the bare prefix. A space sorts before a digit, so "061  "
    // comes just ahead of "06111".
    all[std::string(entry.key, PLACE_KEY_WIDTH)] = entry;
  }
  for (const auto &area : build->areas) {
    place_entry entry = entry_of(area.first, PLACE_AREA, area.second);
    all[std::string(entry.key, PLACE_KEY_WIDTH)] = entry;
  }
  // Keys are space filled to one width, so the map's order is the file's.
  uint32_t count = 0;
  for (const auto &entry : all) {
    emit(context, &entry.second);
    count++;
  }
  return count;
}

// The place_emit that places_write_temp passes: context is the string that gathers the encoded
// entries.
static void append_entry(void *context, const place_entry *entry) {
  std::string *bytes = (std::string *)context;
  unsigned char encoded[PLACE_ENTRY_SIZE];
  encode_place_entry(entry, encoded);
  bytes->append((const char *)encoded, sizeof encoded);
}

int places_write_temp(const place_build *build, const char *directory_path, char *temp_path, size_t size) {
  std::string entries;
  // The entries are encoded first, since the header in front of them carries their count and CRC.
  uint32_t count = places_entries(build, append_entry, &entries);
  place_header header;
  header.entry_count = count;
  header.sources = build->from;
  header.entries_crc = credit_crc32((const unsigned char *)entries.data(), (int)entries.size());
  unsigned char head[PLACE_HEADER_SIZE];
  encode_place_header(&header, head);
  std::string bytes((const char *)head, sizeof head);
  bytes += entries;
  // snprintf returns the length it needed, so a result of size or more means the path was cut. The
  // cast makes an error's negative result large, and it is refused too.
  if ((size_t)snprintf(temp_path, size, "%s%s.tmpXXXXXX", directory_path, PLACE_DATA_SUFFIX) >= size) {
    message("%s: path too long for its place data beside it", directory_path);
    return 0;
  }
  Disk *disk = build->disk;
  int fd = disk->create_temp(temp_path, 1);
  if (fd < 0) {
    message("%s: cannot create a temporary file beside it: %s", directory_path, strerror(errno));
    return 0;
  }
  size_t at = 0;
  // A write may take only part of the bytes, so it goes on from where the last one stopped. An
  // interrupted write is tried again; any other failure, or a write of nothing, leaves `at` short,
  // which is tested below.
  while (at < bytes.size()) {
    long wrote = disk->write(fd, bytes.data() + at, bytes.size() - at);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;
    at += (size_t)wrote;
  }
  // Synced before it is closed, and a failing close counts as a failed write, so 1 is returned
  // only when each step succeeded.
  int ok = at == bytes.size() && disk->sync(fd) == 0;
  if (disk->close(fd) != 0) ok = 0;
  if (!ok) {
    message("%s: writing its place data beside it failed: %s", directory_path, strerror(errno));
    // After the message, because unlink may change errno.
    disk->unlink(temp_path);
    return 0;
  }
  return 1;
}

void print_place_summary(FILE *out, const place_build *build) {
  for (int i = 0; i < build->source_count; i++) {
    const place_source_counts *c = &build->sources[i];
    if (c->kind == PLACES_FROM_CENSUS)
      fprintf(out, "places: %ld ZCTAs from %s", c->taken, c->path);
    else
      fprintf(out, "places: %ld postal codes of Canada from %s", c->taken, c->path);
    if (c->not_numbers) fprintf(out, "; %ld rows left out, their code or point not a number", c->not_numbers);
    if (c->other_country) fprintf(out, "; %ld rows of another country left out", c->other_country);
    fprintf(out, "\n");
  }
}

int places_prepare(place_build *places, Disk *disk, const char *const *paths, int count, const char *output_path,
                   char *temp_path, size_t size) {
  places_start(places, disk);
  // An empty path tells places_install that the build has no places. A source that fails leaves it
  // empty too, so the caller has to go by the return value: installing then would remove the old
  // place data.
  temp_path[0] = '\0';
  if (count == 0) return 1;
  for (int i = 0; i < count; i++)
    if (!places_read(places, paths[i])) return 0;
  return places_write_temp(places, output_path, temp_path, size);
}

int places_install(Disk *disk, const char *output_path, const char *temp_path) {
  char path[PATH_MAX];
  if (!place_data_path(output_path, path, sizeof path)) {
    message("%s: path too long for its place data beside it", output_path);
    if (temp_path[0] != '\0') disk->unlink(temp_path);
    return 0;
  }
  if (temp_path[0] == '\0') {
    // No old file to remove is as good as having removed it.
    if (disk->unlink(path) != 0 && errno != ENOENT) {
      message("%s: cannot remove the old place data: %s", path, strerror(errno));
      return 0;
    }
    return 1;
  }
  if (disk->rename(temp_path, path) != 0) {
    message("%s: cannot rename %s to it: %s", path, temp_path, strerror(errno));
    // The new data is given up, and whatever was at `path` is not touched here.
    disk->unlink(temp_path);
    return 0;
  }
  return 1;
}
