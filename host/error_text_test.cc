#include "host/error_text.h"

#include <gtest/gtest.h>
#include <string.h>

// The tests run against glibc: every failure the table names is in glibc's
// words, whichever C library the program is linked against.
TEST(ErrorText, FailuresAreNamedInGlibcsWords) {
  for (int error = 1; error < 134; error++) EXPECT_STREQ(strerror(error), error_text(error)) << "errno " << error;
}
