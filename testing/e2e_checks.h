// Test support for runs of the real binary: the time text masked out of a
// log or an answer, what a local console may show, and the log files a
// run left.
#ifndef VX_TESTING_E2E_CHECKS_H
#define VX_TESTING_E2E_CHECKS_H

#include <string>
#include <vector>

// Every time text ('Tue Mar 05 14:07:09 1991') followed by a line end or a
// carriage return becomes "@TIME@", keeping what followed it.
std::string mask_times(const std::string &text);

// Empty when `shown` is UTF-8 that holds no control byte but CR, LF,
// backspace and bell; else what is wrong with it.
std::string console_fault(const std::string &shown);

// The files under `dir` (searched through its subfolders) whose names end
// with `suffix`, as paths relative to `dir`, sorted.
std::vector<std::string> files_ending(const std::string &dir, const std::string &suffix);

#endif
