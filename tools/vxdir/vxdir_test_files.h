// Helpers for vxdir's tests: a scratch folder, small files and zip archives
// made on the spot, messages caught, and the real command run.
#ifndef VX_TOOLS_VXDIR_TEST_FILES_H
#define VX_TOOLS_VXDIR_TEST_FILES_H

#include <stdio.h>

#include <string>
#include <utility>
#include <vector>

// A fresh folder, removed with everything in it when the object goes.
class scratch_folder {
 public:
  scratch_folder();
  ~scratch_folder();
  std::string path(const std::string &name) const { return root + "/" + name; }
  std::vector<std::string> names() const;  // what the folder holds, sorted

 private:
  std::string root;
};

void write_file(const std::string &path, const std::string &bytes);
std::string read_file(const std::string &path);

typedef std::vector<std::pair<std::string, std::string>> member_list;  // name, bytes
// A zip archive (deflated) holding the members in order.
void write_zip(const std::string &path, const member_list &members);

// Catches what `message` writes while it lives.
class message_catcher {
 public:
  message_catcher();
  ~message_catcher();
  std::string text();

 private:
  FILE *stream;
};

struct run_result {
  int status;  // exit status, or 128 + signal
  std::string out, err;
};
// Runs the vxdir binary with `arguments`, standard input empty.
run_result run_vxdir(const std::vector<std::string> &arguments);

#endif
