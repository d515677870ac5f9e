/*
 * Looks an errno value up in a fixed table and leaves numbers not found there to strerror, so the
 * wording of the listed failures does not depend on the C library.
 */
#include "host/error_text.h"

#include <errno.h>
#include <string.h>

struct error_name {
  int error;
  const char *text;
};

// glibc's texts for what opening, reading, appending and stat can fail with.
static const struct error_name error_names[] = {
    {EPERM, "Operation not permitted"},
    {ENOENT, "No such file or directory"},
    {EINTR, "Interrupted system call"},
    {EIO, "Input/output error"},
    {ENXIO, "No such device or address"},
    {E2BIG, "Argument list too long"},
    {EBADF, "Bad file descriptor"},
    {EAGAIN, "Resource temporarily unavailable"},
    {ENOMEM, "Cannot allocate memory"},
    {EACCES, "Permission denied"},
    {EFAULT, "Bad address"},
    {EBUSY, "Device or resource busy"},
    {EEXIST, "File exists"},
    {ENODEV, "No such device"},
    {ENOTDIR, "Not a directory"},
    {EISDIR, "Is a directory"},
    {EINVAL, "Invalid argument"},
    {ENFILE, "Too many open files in system"},
    {EMFILE, "Too many open files"},
    {ETXTBSY, "Text file busy"},
    {EFBIG, "File too large"},
    {ENOSPC, "No space left on device"},
    {ESPIPE, "Illegal seek"},
    {EROFS, "Read-only file system"},
    {ENAMETOOLONG, "File name too long"},
    {ELOOP, "Too many levels of symbolic links"},
    {EOVERFLOW, "Value too large for defined data type"},
    {ESTALE, "Stale file handle"},
    {EDQUOT, "Disk quota exceeded"},
};

const char *error_text(int error) {
  // Entries are matched by number, not by position, so their order in the table is free.
  for (size_t i = 0; i < sizeof error_names / sizeof error_names[0]; i++)
    if (error_names[i].error == error) return error_names[i].text;
  // strerror may build this text in a buffer that its next call overwrites, so it has to be used
  // or copied before then; a table text is a literal and lasts for the whole run.
  return strerror(error);
}
