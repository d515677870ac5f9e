// vxhost's session line reader on any bytes a user can send, in reads of
// any size: the lines must be those of the whole input read at once, each
// within its bound and free of control bytes, and the words and the login
// call made of them must keep to their rules.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "tools/vxhost/session_line.h"

// The input without its telnet commands: IAC IAC is a data byte FFh; IAC
// WILL, WONT, DO or DONT takes one option byte; IAC SB runs to IAC SE;
// IAC and any other byte is a command of two.
static std::string without_telnet(const std::string &in) {
  std::string out;
  size_t i = 0;
  while (i < in.size()) {
    unsigned char ch = (unsigned char)in[i++];
    if (ch != 0xFF) {
      out += (char)ch;
      continue;
    }
    if (i == in.size()) break;
    unsigned char command = (unsigned char)in[i++];
    if (command == 0xFF) {
      out += (char)0xFF;
    } else if (command >= 0xFB && command <= 0xFE) {
      i++;
    } else if (command == 0xFA) {
      // To the first IAC SE whose IAC is not the second of an IAC IAC.
      while (i < in.size()) {
        if ((unsigned char)in[i] == 0xFF && i + 1 < in.size()) {
          i += 2;
          if ((unsigned char)in[i - 1] == 0xF0) break;
        } else {
          i++;
        }
      }
    }
  }
  return out;
}

// The rule written out over the whole input: CR LF, CR and LF each end a
// line; erase, tab, other control bytes and the bound as documented.
static std::vector<std::string> expected_lines(const std::string &raw) {
  const std::string in = without_telnet(raw);
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < in.size(); i++) {
    unsigned char ch = (unsigned char)in[i];
    if (ch == '\r' || ch == '\n') {
      lines.push_back(line);
      line.clear();
      if (ch == '\r' && i + 1 < in.size() && in[i + 1] == '\n') i++;
      continue;
    }
    if (ch == 0x08 || ch == 0x7F) {
      if (!line.empty()) line.pop_back();
      continue;
    }
    if (ch == '\t') ch = ' ';
    if (ch < 0x20) continue;
    if (line.size() < SESSION_LINE_MAX) line += (char)ch;
  }
  return lines;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  // The first byte sets the size of the reads.
  size_t piece = (size_t)data[0] % 17 + 1;
  std::string in((const char *)data + 1, size - 1);

  static line_reader r;
  line_reader_start(&r);
  std::vector<std::string> lines;
  for (size_t at = 0; at < in.size(); at += piece) {
    size_t n = in.size() - at < piece ? in.size() - at : piece;
    const unsigned char *p = (const unsigned char *)in.data() + at;
    while (n > 0) {
      int complete = 0;
      size_t took = line_reader_take(&r, p, n, &complete);
      if (took == 0 || took > n) abort();
      if (r.used > SESSION_LINE_MAX || r.line[r.used] != '\0' || strlen(r.line) != r.used) abort();
      p += took;
      n -= took;
      if (!complete && n != 0) abort();
      if (complete) {
        lines.push_back(r.line);
        line_reader_next(&r);
      }
    }
  }
  if (lines != expected_lines(in)) abort();

  for (std::string &line : lines) {
    for (char ch : line)
      if ((unsigned char)ch < 0x20 || ch == 0x7F) abort();
    char copy[SESSION_LINE_MAX + 1];
    memcpy(copy, line.c_str(), line.size() + 1);
    char *words[SESSION_WORDS_MAX];
    int count = split_words(copy, words, SESSION_WORDS_MAX);
    if (count < 0 || count > SESSION_WORDS_MAX) abort();
    for (int i = 0; i < count; i++) {
      if (words[i][0] == '\0' || strchr(words[i], ' ') != nullptr) abort();
      if (words[i] < copy || words[i] >= copy + sizeof copy) abort();
    }
    if (count == 0 && !is_empty_argument(line.c_str())) abort();
    char call[USER_CALL_MAX + 1];
    if (user_call_from_word(line.c_str(), call)) {
      size_t length = strlen(call);
      if (length == 0 || length > USER_CALL_MAX) abort();
      for (size_t i = 0; i < length; i++) {
        char ch = call[i];
        if (!((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '/')) abort();
      }
    }
  }
  return 0;
}
