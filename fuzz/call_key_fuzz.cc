// A call sign as typed: the key it makes, and the answers that quote it.
#include <ctype.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "directory/call_key.h"
#include "directory/record.h"
#include "request/messages.h"
#include "request/output_buffer.h"

// The key rules written out again: 4 to 6 bytes, the first digit-class
// byte (AND 70h = 30h) at position 1 or 2, the digit and what follows
// space-filled to six, the prefix right-aligned in positions 4 and 5; or
// a prefix of a digit 2-9 and a letter, a decimal digit, then letters and
// digits only, keyed as a two-letter prefix is.
static int alphanumeric(char ch) { return isascii((unsigned char)ch) && isalnum((unsigned char)ch); }

static int expected_key(const std::string &call, std::string *key) {
  size_t n = call.size();
  if (n < 4 || n > 6) return 0;
  if (call[0] >= '2' && call[0] <= '9') {
    if (!isascii((unsigned char)call[1]) || !isalpha((unsigned char)call[1]) || !isdigit((unsigned char)call[2])) return 0;
    for (size_t i = 3; i < n; i++)
      if (!alphanumeric(call[i])) return 0;
    *key = call.substr(2);
    key->resize(6, ' ');
    (*key)[4] = call[0];
    (*key)[5] = call[1];
    return 1;
  }
  size_t p = 3;
  for (size_t i = 0; i < 3; i++) {
    if (((unsigned char)call[i] & 0x70) == 0x30) {
      p = i;
      break;
    }
  }
  if (p != 1 && p != 2) return 0;
  *key = call.substr(p);
  key->resize(6, ' ');
  (*key)[4] = p == 1 ? ' ' : call[0];
  (*key)[5] = p == 1 ? call[0] : call[1];
  return 1;
}

// A message quoting `quoted` through `format` ("...%.*s..."): it fits
// output_buffer, keeps the whole message around the quote, and quotes a
// leading part of the text.
static void check_quoted(const char *format, const std::string &quoted) {
  char *out = (char *)malloc(OUTPUT_BUFFER_SIZE);  // exactly the buffer, for the sanitizer
  format_quoted(out, OUTPUT_BUFFER_SIZE, format, quoted.c_str());
  size_t length = strnlen(out, OUTPUT_BUFFER_SIZE);
  if (length >= OUTPUT_BUFFER_SIZE) abort();
  const char *mark = strstr(format, "%.*s");
  std::string head(format, (size_t)(mark - format));
  std::string tail(mark + 4);
  std::string text(out, length);
  if (text.compare(0, head.size(), head) != 0) abort();
  if (text.size() < head.size() + tail.size()) abort();
  if (text.compare(text.size() - tail.size(), tail.size(), tail) != 0) abort();
  std::string quote = text.substr(head.size(), text.size() - head.size() - tail.size());
  if (quoted.compare(0, quote.size(), quote) != 0) abort();
  // Cut only when the whole quote could not fit.
  if (quote.size() < quoted.size() && length != OUTPUT_BUFFER_SIZE - 1) abort();
  free(out);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string call((const char *)data, size);
  call.resize(call.find('\0') == std::string::npos ? call.size() : call.find('\0'));

  // The call sign in a buffer of its own size, so a read past it is caught.
  char *typed = (char *)malloc(call.size() + 1);
  memcpy(typed, call.c_str(), call.size() + 1);
  char *key = (char *)malloc(CALL_KEY_LENGTH + 1);
  memset(key, '#', CALL_KEY_LENGTH + 1);

  std::string wanted;
  int valid = make_call_key(typed, key);
  if (valid != expected_key(call, &wanted)) abort();
  if (valid) {
    if (key[CALL_KEY_LENGTH] != '\0') abort();
    if (std::string(key, CALL_KEY_LENGTH) != wanted) abort();
    if (compare_call_keys(key, wanted.c_str()) != 0) abort();
  }
  free(key);
  free(typed);

  check_quoted(NOT_VALID_FORMAT, call);
  check_quoted(NOT_FOUND_FORMAT, call);
  check_quoted(UNKNOWN_FUNCTION_FORMAT, call);
  return 0;
}
