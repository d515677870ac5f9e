#include "host/error_text.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

// The tests run against glibc: every failure the table names is in glibc's
// words, whichever C library the program is linked against.
TEST(ErrorText, FailuresAreNamedInGlibcsWords) {
  for (int error = 1; error < 134; error++) {
    // strerror's text of an unknown number lasts only until its next call.
    char expected[128];
    snprintf(expected, sizeof expected, "%s", strerror(error));
    EXPECT_STREQ(expected, error_text(error)) << "errno " << error;
  }
}
