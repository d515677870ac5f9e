// Messages for the person running vxdir. Everything that goes wrong is
// written through `message`, to standard error; tests read what a user
// would see there (testing/vxdir_test_files.h).
#ifndef VX_TOOLS_VXDIR_MESSAGE_H
#define VX_TOOLS_VXDIR_MESSAGE_H

// Writes "vxdir: " and the formatted text and a line end.
void message(const char *format, ...) __attribute__((format(printf, 1, 2)));

#endif
