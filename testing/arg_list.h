// Test support: an argument vector for the program's entry points, with
// the program's name in front, as a host would start it.
#ifndef VX_TESTING_ARG_LIST_H
#define VX_TESTING_ARG_LIST_H

#include <string>
#include <vector>

class ArgList {
 public:
  explicit ArgList(std::vector<std::string> args) : strings_(std::move(args)) {
    strings_.insert(strings_.begin(), "vxqth");
    for (std::string &a : strings_) pointers_.push_back(&a[0]);
    pointers_.push_back(nullptr);
  }
  int argc() const { return (int)strings_.size(); }
  char **argv() { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char *> pointers_;
};

#endif
