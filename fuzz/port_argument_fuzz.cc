// The port argument and the function name, as typed by whoever started
// the request: any bytes, any length.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "request/run.h"

// The rule written out the slow way: white space, one sign, digits; the
// value minus 1 as a signed 8-bit number. Only the value modulo 256 counts.
static int expected_port_index(const std::string &text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) i++;
  int negative = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int low = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++) low = (low * 10 + (text[i] - '0')) % 256;
  if (negative) low = (256 - low) % 256;
  int index = (low + 255) % 256;
  return index >= 128 ? index - 256 : index;
}

static int expected_name_match(const std::string &name, const char *wanted) {
  std::string folded;
  for (char ch : name) folded += (ch >= 'a' && ch <= 'z') ? (char)(ch - 'a' + 'A') : ch;
  return folded == wanted;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // What a command line can carry: the bytes up to the first zero.
  std::string text((const char *)data, size);
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));

  if (port_index_from_argument(text.c_str()) != expected_port_index(text)) abort();
  if (function_name_is(text.c_str(), "QTH") != expected_name_match(text, "QTH")) abort();
  if (function_name_is(text.c_str(), "TIME") != expected_name_match(text, "TIME")) abort();
  if (function_name_is(nullptr, "QTH") != 0) abort();
  return 0;
}
