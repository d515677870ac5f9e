// vxhost's session line reader on any bytes a user can send, in reads of
// any size: the lines, timing marks and interrupts must be those of the
// whole input read at once, each line within its bound and free of
// control bytes, and the words, the login call and the SSIDs dropped
// from them must keep to their rules.
#include <ctype.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "tools/vxhost/request.h"
#include "tools/vxhost/session_line.h"

// What the reader reports besides lines, in the model's stream.
enum { EVENT_MARK = -1, EVENT_INTERRUPT = -2 };
const std::string MARK = "<mark>", INTERRUPT = "<interrupt>";

// The input without its telnet commands: IAC IAC is a data byte FFh; IAC
// WILL, WONT, DO or DONT takes one option byte, and IAC DO TIMING-MARK (6)
// is a mark; IAC IP and IAC BRK are interrupts; IAC SB runs to IAC SE; IAC
// and any other byte is a command of two.
static std::vector<int> without_telnet(const std::string &in) {
  std::vector<int> out;
  size_t i = 0;
  while (i < in.size()) {
    unsigned char ch = (unsigned char)in[i++];
    if (ch != 0xFF) {
      out.push_back(ch);
      continue;
    }
    if (i == in.size()) break;
    unsigned char command = (unsigned char)in[i++];
    if (command == 0xFF) {
      out.push_back(0xFF);
    } else if (command == 0xF4 || command == 0xF3) {
      out.push_back(EVENT_INTERRUPT);
    } else if (command >= 0xFB && command <= 0xFE) {
      if (i < in.size() && command == 0xFD && (unsigned char)in[i] == 0x06) out.push_back(EVENT_MARK);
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
// line (a LF right after a CR, telnet commands aside, is that CR's); a
// mark is reported where it falls; an interrupt (IAC IP, IAC BRK, ^C)
// drops the line so far; erase, tab, other control bytes and the bound as
// documented.
static std::vector<std::string> expected_events(const std::string &raw) {
  const std::vector<int> in = without_telnet(raw);
  std::vector<std::string> events;
  std::string line;
  bool after_cr = false;
  for (int item : in) {
    if (item == EVENT_MARK) {
      events.push_back(MARK);
      continue;
    }
    if (item == EVENT_INTERRUPT || item == 0x03) {
      events.push_back(INTERRUPT);
      line.clear();
      after_cr = false;
      continue;
    }
    unsigned char ch = (unsigned char)item;
    if (ch == '\n' && after_cr) {
      after_cr = false;
      continue;
    }
    after_cr = false;
    if (ch == '\r' || ch == '\n') {
      events.push_back(line);
      line.clear();
      after_cr = ch == '\r';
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
  return events;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  // The first byte sets the size of the reads.
  size_t piece = (size_t)data[0] % 17 + 1;
  std::string in((const char *)data + 1, size - 1);

  static line_reader r;
  line_reader_start(&r);
  std::vector<std::string> events, lines;
  for (size_t at = 0; at < in.size(); at += piece) {
    size_t n = in.size() - at < piece ? in.size() - at : piece;
    const unsigned char *p = (const unsigned char *)in.data() + at;
    while (n > 0) {
      int outcome = -1;
      size_t took = line_reader_take(&r, p, n, &outcome);
      if (took == 0 || took > n) abort();
      if (r.used > SESSION_LINE_MAX || r.line[r.used] != '\0' || strlen(r.line) != r.used) abort();
      p += took;
      n -= took;
      if (outcome == LINE_TAKE_MORE) {
        if (n != 0) abort();
      } else if (outcome == LINE_TAKE_WHOLE) {
        events.push_back(r.line);
        lines.push_back(r.line);
        line_reader_next(&r);
      } else if (outcome == LINE_TAKE_MARK) {
        events.push_back(MARK);
      } else if (outcome == LINE_TAKE_INTERRUPT) {
        if (r.used != 0) abort();
        events.push_back(INTERRUPT);
      } else {
        abort();
      }
    }
  }
  if (events != expected_events(in)) abort();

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
      // An SSID dropped is "-" and 0 to 15 at the word's end, after a
      // letter or digit; nothing else is ever taken.
      std::string word = words[i];
      char call[SESSION_LINE_MAX + 1];
      memcpy(call, word.c_str(), word.size() + 1);
      int dropped = drop_ssid(call);
      std::string kept = call;
      if (!dropped && kept != word) abort();
      if (dropped) {
        if (word.compare(0, kept.size(), kept) != 0 || kept.empty() || !isalnum((unsigned char)kept.back())) abort();
        std::string ssid = word.substr(kept.size());
        if (ssid[0] != '-' || ssid.size() < 2 || ssid.size() > 3) abort();
        if (ssid.size() == 3 && (ssid[1] != '1' || ssid[2] < '0' || ssid[2] > '5')) abort();
        if (ssid.size() == 2 && !isdigit((unsigned char)ssid[1])) abort();
      }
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
