// The kinds of rows the build keeps a table of, each read from a member of
// its own record type: HD the licence, EN its licensee, AM its operator
// class.
#ifndef VX_TOOLS_VXDIR_ROW_KINDS_H
#define VX_TOOLS_VXDIR_ROW_KINDS_H

enum { KIND_HD, KIND_EN, KIND_AM, KIND_COUNT };

#endif
