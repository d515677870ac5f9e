// Test and benchmark support: a zip archive of licence database members,
// deflated, as the database is published.
#ifndef VX_TESTING_ULS_ARCHIVE_H
#define VX_TESTING_ULS_ARCHIVE_H

#include <time.h>

#include <string>
#include <vector>

struct archive_member {
  const char *name;           // "HD.dat"
  const std::string *bytes;
};

// Writes the members in order, each with `written` as its time, or with
// none (the zip format's zero date) when it is 0. Returns 1, or 0 with
// what went wrong in *error.
int write_uls_archive(const char *path, const std::vector<archive_member> &members, time_t written,
                      std::string *error);

#endif
