#include "tools/vxdir/directory_check.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <vector>

#include "directory/call_key.h"
#include "directory/credit_trailer.h"
#include "directory/record.h"
#include "tools/vxdir/vxdir_message.h"

enum { CHECK_CHUNK_RECORDS = 8192 };

// The call a record spells: its prefix without the alignment space, the
// digit, the suffix without its padding. Control bytes stay, so a stray
// zero byte shortens the text and the key no longer matches.
static void spelled_call(const unsigned char *record, char *call) {
  size_t n = 0;
  int from = FIELD_PREFIX.offset;
  if (record[from] == ' ') from++;
  for (int i = from; i < FIELD_PREFIX.offset + FIELD_PREFIX.width; i++) call[n++] = (char)record[i];
  call[n++] = (char)record[FIELD_DIGIT.offset];
  int end = FIELD_SUFFIX.offset + FIELD_SUFFIX.width;
  while (end > FIELD_SUFFIX.offset && record[end - 1] == ' ') end--;
  for (int i = FIELD_SUFFIX.offset; i < end; i++) call[n++] = (char)record[i];
  call[n] = '\0';
}

static void show_call(const unsigned char *record, char *out, size_t out_size) {
  size_t n = 0;
  for (int i = 0; i < RECORD_KEY_BYTES && n + 5 < out_size; i++) {
    unsigned char ch = record[i];
    if (ch >= 0x20 && ch < 0x7F)
      out[n++] = (char)ch;
    else
      n += (size_t)snprintf(out + n, out_size - n, "<%02X>", ch);
  }
  out[n] = '\0';
}

int check_record(const unsigned char *record, char *why, size_t why_size) {
  char shown[32];
  show_call(record, shown, sizeof shown);
  for (int i = 0; i < FIELD_LINE_END.offset; i++) {
    unsigned char ch = record[i];
    if (ch == 0x0D || ch == 0x1A || ch == 0x00) {
      snprintf(why, why_size, "'%s': byte %02Xh at offset %d", shown, ch, i);
      return 0;
    }
  }
  char call[RECORD_KEY_BYTES + 1];
  char typed_key[CALL_KEY_LENGTH + 1];
  char stored_key[CALL_KEY_LENGTH + 1];
  spelled_call(record, call);
  record_key(record, stored_key);
  // A space inside the call would split it into two words on the command
  // line, so no one could ask for it.
  if (strchr(call, ' ') || !make_call_key(call, typed_key) || memcmp(typed_key, stored_key, CALL_KEY_LENGTH) != 0) {
    snprintf(why, why_size, "'%s': key is not one a typed call sign produces", shown);
    return 0;
  }
  if (record[FIELD_LINE_END.offset] != '\r' || record[FIELD_LINE_END.offset + 1] != '\n') {
    snprintf(why, why_size, "'%s': bytes %d-%d are not CR LF", shown, FIELD_LINE_END.offset,
             FIELD_LINE_END.offset + 1);
    return 0;
  }
  return 1;
}

static long faults;

static void fault(FILE *report, const char *path, long number, const char *why) {
  faults++;
  if (faults <= CHECK_FAULTS_SHOWN) fprintf(report, "%s: record %ld: %s\n", path, number, why);
}

long check_directory(const char *path, FILE *report) {
  FILE *in = fopen(path, "rb");
  if (!in) {
    message("%s: %s", path, strerror(errno));
    return -1;
  }
  struct stat info;
  if (fstat(fileno(in), &info) != 0 || !S_ISREG(info.st_mode)) {
    message("%s: not a regular file", path);
    fclose(in);
    return -1;
  }
  faults = 0;
  // The trailer first: whether the records mark their country decides what
  // byte 105 may hold.
  directory_trailer trailer;
  size_t tail_length = (size_t)(info.st_size % RECORD_SIZE);
  unsigned char tail[RECORD_SIZE];
  int has_credit = tail_length > 0 && fseeko(in, info.st_size - (off_t)tail_length, SEEK_SET) == 0 &&
                   fread(tail, 1, tail_length, in) == tail_length &&
                   decode_trailer(tail, (int64_t)tail_length, &trailer);
  int marks_country = has_credit && (trailer.flags & TRAILER_COUNTRY_MARKS) != 0;
  rewind(in);
  long canadian = 0;
  std::vector<unsigned char> chunk((size_t)CHECK_CHUNK_RECORDS * RECORD_SIZE);
  unsigned char previous[RECORD_SIZE];
  long number = 0;
  size_t got;
  size_t partial = 0;
  while ((got = fread(chunk.data(), 1, chunk.size(), in)) > 0) {
    size_t whole = got / RECORD_SIZE;
    partial = got % RECORD_SIZE;
    for (size_t i = 0; i < whole; i++, number++) {
      const unsigned char *record = &chunk[i * RECORD_SIZE];
      char why[160];
      if (!check_record(record, why, sizeof why)) fault(report, path, number, why);
      unsigned char country = record[FIELD_COUNTRY.offset];
      canadian += country == COUNTRY_CANADA;
      if (marks_country && country != ' ' && country != COUNTRY_CANADA) {
        char shown[32];
        show_call(record, shown, sizeof shown);
        snprintf(why, sizeof why, "'%s': byte %d is neither blank nor %c, the trailer's mark of a Canadian record",
                 shown, FIELD_COUNTRY.offset, COUNTRY_CANADA);
        fault(report, path, number, why);
      }
      if (number > 0) {
        char a[CALL_KEY_LENGTH + 1], b[CALL_KEY_LENGTH + 1];
        record_key(previous, a);
        record_key(record, b);
        int order = compare_call_keys(a, b);
        if (order >= 0) {
          char shown[32];
          show_call(record, shown, sizeof shown);
          snprintf(why, sizeof why, "'%s': %s record %ld", shown, order == 0 ? "same key as" : "key sorts before",
                   number - 1);
          fault(report, path, number, why);
        }
      }
      memcpy(previous, record, RECORD_SIZE);
    }
    if (partial > 0) break;  // only the last read of a regular file comes up short
  }
  int read_failed = ferror(in);
  fclose(in);
  if (read_failed) {
    message("%s: read failed", path);
    return -1;
  }
  // The file grew or shrank while it was read: what was taken for its
  // trailer is not its tail now.
  if (partial != tail_length) has_credit = marks_country = 0;
  if (partial > 0 && !has_credit) {
    char why[160];
    snprintf(why, sizeof why, "only %zu of %d bytes: the file length is not a whole number of records", partial,
             RECORD_SIZE);
    fault(report, path, number, why);
  }
  if (faults > CHECK_FAULTS_SHOWN) fprintf(report, "%s: %ld more faults not shown\n", path, faults - CHECK_FAULTS_SHOWN);
  if (has_credit) fprintf(report, "%s: credit trailer: \"%s\"\n", path, trailer.text);
  if (marks_country)
    fprintf(report, "%s: its records mark their country: %ld Canadian, listed in their own shape\n", path, canadian);
  if (faults == 0)
    fprintf(report, "%s: %ld records, no faults\n", path, number);
  else
    fprintf(report, "%s: %ld records, %ld fault%s\n", path, number, faults, faults == 1 ? "" : "s");
  return faults;
}
