// Helpers for vxdir's tests: zip archives made on the spot, and messages
// caught.
#ifndef VX_TESTING_VXDIR_TEST_FILES_H
#define VX_TESTING_VXDIR_TEST_FILES_H

#include <stdio.h>
#include <time.h>

#include <string>
#include <utility>
#include <vector>

typedef std::vector<std::pair<std::string, std::string>> member_list;  // name, bytes
// A zip archive (deflated) holding the members in order, each written at
// `written` (0: the zip format's zero date).
void write_zip(const std::string &path, const member_list &members, time_t written = 0);

// What an open stream holds, from its start.
std::string stream_text(FILE *stream);

// Catches what `message` writes, all the process writes to standard
// error, while it lives.
class message_catcher {
 public:
  message_catcher();
  ~message_catcher();
  std::string text();

 private:
  FILE *stream;
  int saved;  // standard error as it was
};

#endif
