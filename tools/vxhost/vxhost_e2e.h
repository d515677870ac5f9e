// What vxhost's end-to-end tests share: vxhost started as a host starts
// it, the folder a host points --dir at, and the texts the user and the
// log get from vxqth and vxhost.
#ifndef VX_TOOLS_VXHOST_VXHOST_E2E_H
#define VX_TOOLS_VXHOST_VXHOST_E2E_H

#include <string>
#include <vector>

#include "testing/run_program.h"
#include "testing/scratch_dir.h"

// vxhost started as a host starts it, named "vxhost": it has no driver
// pipe of its own (it makes vxqth's).
started_program start_vxhost(const std::vector<std::string> &args, const std::string &dir,
                             program_options o = {});

program_result run_vxhost(const std::vector<std::string> &args, const std::string &dir,
                          const program_options &o = {});

inline const std::string credit = "\rListings from the CD-ROM Directory, (C) 1989 by its publisher\r";
inline const std::string prompt = "QTH lookup: qth CALL [CALL...], find CALL-PATTERN or NAME, or time\r";
// What HELP at a session's prompt lists.
inline const std::string help =
    "qth CALL [CALL...]  each call's listing: qth W1XZ N2QZ\r"
    "find CALL-PATTERN   calls that match, ? one character, * a run: find W1AB?\r"
    "find NAME [FIRST]   by last name and a first name's start: find SMITH JO\r"
    "time                the date and time\r"
    "B, BYE, Q, QUIT or EXIT leaves\r";
// What QTH HELP gets from a node's command or FBB's PG QTH.
inline const std::string command_help =
    "QTH CALL [CALL...]     each call's listing: QTH W1XZ N2QZ\r"
    "QTH find CALL-PATTERN  ? one character, * a run: QTH find W1AB?\r"
    "QTH find NAME [FIRST]  by last name: QTH find SMITH JO\r";

// The answer for a record made by record_for_call.
std::string listing(const std::string &call);

// The program's carriage returns as another line end.
std::string with_eol(std::string text, const std::string &eol);

std::string request_line(const std::string &function, const std::string &user, const std::string &port);

// A folder a host would point --dir at: configuration, directory, logs.
void set_up(const ScratchDir &dir);

#endif
