/*
 * Matches a typed function name against the known four, ignoring ASCII letter case, and derives a
 * run's exit status from the match.
 */
#include "request/function_name.h"

static unsigned char fold(unsigned char ch) {
  return (ch >= 'a' && ch <= 'z') ? (unsigned char)(ch - 'a' + 'A') : ch;
}

int function_name_is(const char *name, const char *wanted) {
  if (name == nullptr) return 0;
  const unsigned char *a = (const unsigned char *)name;
  const unsigned char *b = (const unsigned char *)wanted;
  while (*a != '\0' && fold(*a) == fold(*b)) {
    a++;
    b++;
  }
  // Both strings must have ended: "qt" stops with the "h" of "qth" left over, so it does not
  // match.
  return *a == '\0' && *b == '\0';
}

int is_function_name(const char *name) {
  return function_name_is(name, FUNCTION_QTH) || function_name_is(name, FUNCTION_TIME) ||
         function_name_is(name, FUNCTION_FIND) || function_name_is(name, FUNCTION_GRID);
}

int answered_status(const char *name) { return is_function_name(name) ? 0 : 1; }

int answer_decides_status(const char *name) {
  return function_name_is(name, FUNCTION_FIND) || function_name_is(name, FUNCTION_GRID);
}
