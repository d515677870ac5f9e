/*
 * Turns what a run printed, logged or left behind into something a test can compare. Times are
 * replaced by a fixed mark, console text is scanned up to its first fault, and files are gathered
 * by a recursive walk and then sorted. The entry points share no state and work on their arguments
 * alone.
 */
#include "testing/e2e_checks.h"

#include <dirent.h>
#include <stdio.h>

#include <algorithm>

static bool upper(char c) { return c >= 'A' && c <= 'Z'; }
static bool lower(char c) { return c >= 'a' && c <= 'z'; }
static bool digit(char c) { return c >= '0' && c <= '9'; }

// 'Www Mmm dd hh:mm:ss yyyy': 24 characters.
static bool time_at(const std::string &t, size_t i) {
  if (i + 24 > t.size()) return false;
  // In the shape, A, a and 9 stand for a capital, a small letter and a digit; the rest must match
  // exactly.
  const char *shape = "Aaa Aaa 99 99:99:99 9999";
  for (size_t k = 0; k < 24; k++) {
    char c = t[i + k], s = shape[k];
    if (s == 'A' ? !upper(c) : s == 'a' ? !lower(c) : s == '9' ? !digit(c) : c != s) return false;
  }
  // A time that ends the text is not taken, since nothing follows to show that the year is
  // complete.
  return i + 24 < t.size() && (t[i + 24] == '\n' || t[i + 24] == '\r');
}

std::string mask_times(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (time_at(text, i)) {
      out += "@TIME@";
      i += 24;
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string console_fault(const std::string &shown) {
  const unsigned char *s = (const unsigned char *)shown.data();
  size_t n = shown.size();
  char why[96];
  for (size_t i = 0; i < n;) {
    unsigned char c = s[i];
    // The lead byte tells how many bytes follow: 0xC3 gives 1, 0xE2 gives 2. The 9 marks a byte
    // that cannot lead, such as a stray 0x80.
    size_t extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
    // A character cut off by the end is caught here, before the loop below could read past it: a
    // lone 0xC3 has i + extra = 1 and n = 1.
    if (extra == 9 || (extra > 0 && i + extra >= n)) {
      snprintf(why, sizeof why, "byte %02x at %zu does not start a UTF-8 character", c, i);
      return why;
    }
    for (size_t k = 1; k <= extra; k++) {
      if ((s[i + k] & 0xC0) != 0x80) {
        snprintf(why, sizeof why, "broken UTF-8 character at %zu", i);
        return why;
      }
    }
    if (extra == 0 && (c < 0x20 || c == 0x7F) && c != '\r' && c != '\n' && c != '\b' && c != '\a') {
      snprintf(why, sizeof why, "control byte %02x at %zu", c, i);
      return why;
    }
    // C1 controls written as UTF-8 (U+0080-U+009F) act as controls too.
    if (extra == 1 && c == 0xC2 && s[i + 1] < 0xA0) {
      snprintf(why, sizeof why, "C1 control at %zu", i);
      return why;
    }
    i += extra + 1;
  }
  return "";
}

static void walk(const std::string &dir, const std::string &relative, const std::string &suffix,
                 std::vector<std::string> *found) {
  DIR *d = opendir((dir + "/" + relative).c_str());
  if (d == nullptr) return;
  while (struct dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = relative.empty() ? name : relative + "/" + name;
    if (e->d_type == DT_DIR) walk(dir, path, suffix, found);
    else if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      found->push_back(path);
  }
  closedir(d);
}

std::vector<std::string> files_ending(const std::string &dir, const std::string &suffix) {
  std::vector<std::string> found;
  walk(dir, "", suffix, &found);
  // readdir gives names in no fixed order.
  std::sort(found.begin(), found.end());
  return found;
}
