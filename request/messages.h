// The texts the program writes, in one place.
#ifndef VX_REQUEST_MESSAGES_H
#define VX_REQUEST_MESSAGES_H

#define TIME_TEXT_FORMAT "%s %s %02d %02d:%02d:%02d %4d\n"
#define MISSING_NAME "(null)"
// Answers that quote what the user typed hold "%.*s" so that the quote can
// be cut to fit output_buffer while the line end stays.
#define UNKNOWN_FUNCTION_FORMAT "Unknown VX function - %.*s\n"
#define NOT_VALID_FORMAT "%.*s is not a valid call format\n"
#define NOT_FOUND_FORMAT "%.*s not found\n"
#define TOO_FEW_PARAMETERS "Too few parameters\n"
#define DATA_OPEN_FAILED "CD Rom data file open failed!\n"
#define LOG_QTH " qth "
// The answers of "find" and its log line: what was asked, " find ", then
// how many matched or why nothing was searched.
#define FIND_USAGE "find takes a call pattern or a name: find W1AB? or find SMITH JOHN\n"
#define FIND_CONTROL "find cannot search for a control character\n"
#define FIND_TOO_LONG "%.*s is too long to search for\n"
#define FIND_BAD_CHARACTER "%.*s: a call pattern holds only letters, digits, ? and *\n"
#define FIND_TWO_STARS "%.*s: a call pattern holds at most one *\n"
#define FIND_ADD_DIGIT "%.*s is too broad: add the district digit and the letter after it\n"
#define FIND_ADD_LETTER "%.*s is too broad: add the letter after the district digit\n"
#define FIND_NOT_A_CALL "%.*s cannot match a call: one or two characters, a digit, one to three after it\n"
#define FIND_ONE_PATTERN "find takes one call pattern at a time\n"
#define FIND_NAME_WORDS "find takes a last name and the start of a first name, no more\n"
#define FIND_NAME_DIGIT "%.*s: a name holds no digit, ? or *\n"
#define FIND_NO_LETTER "%.*s holds no letter to search for\n"
#define FIND_NO_CALL "no call matches %.*s\n"
#define FIND_NO_ENTRY "no entry for %.*s\n"
// After "no entry" for a name of two words: one of them alone finds
// entries (a club's, a Canadian's, by any one word of the name).
#define FIND_BY_ONE_WORD "%ld found by one word alone: find %.*s\n"
#define FIND_MORE "%ld more: add letters to narrow the search\n"
#define FIND_INDEX_MISSING "there is no name index: ask the sysop to rebuild the directory\n"
#define FIND_INDEX_OUT_OF_DATE "the name index is out of date: ask the sysop to rebuild the directory\n"
#define FIND_INDEX_UNUSABLE "the name index cannot be read: ask the sysop to rebuild the directory\n"
#define LOG_FIND " find "
#define LOG_FIND_NOTHING "(nothing)"
#define LOG_FIND_MATCHED " matched\n"
#define LOG_FIND_REFUSED "refused\n"
#define LOG_FIND_INDEX_MISSING "no index\n"
#define LOG_FIND_INDEX_OUT_OF_DATE "index out of date\n"
#define LOG_FIND_INDEX_UNUSABLE "index unusable\n"
// The answers of "grid", one line a call: the call, the locator of its
// place, the place, and with the node's locator the way to it.
#define GRID_PLACE_ZIP "%s %s ZIP %.5s"
#define GRID_PLACE_PREFIX "%s %s ZIPs %.3sxx (approximate)"
#define GRID_PLACE_AREA "%s %s postal area %.3s"
#define GRID_WAY ", %ld km, bearing %ld"
#define GRID_USAGE "grid takes call signs: grid W1AW VE3ABC\n"
#define GRID_NO_PLACE "%s: no place is known for its address\n"
#define GRID_NO_PLACE_DATA "there is no place data: ask the sysop to rebuild the directory\n"
#define GRID_CREDIT_CENSUS "Places: the US Census Bureau's gazetteer"
#define GRID_CREDIT_GEONAMES "Places: GeoNames (geonames.org, CC BY 4.0)"
#define GRID_CREDIT_BOTH "Places: the US Census Bureau's gazetteer; GeoNames (geonames.org, CC BY 4.0)"
#define GRID_LOCATOR_NAME "VXQTH_LOCATOR"
#define LOG_GRID " grid "
#define LOG_GRID_FOUND "found "
#define LOG_GRID_NO_PLACE "no place\n"
#define LOG_GRID_NO_PLACE_DATA "no place data\n"
#define LOG_BAD_LOCATOR_FORMAT "VXQTH_LOCATOR %s is not a locator: left out\n"
#define LOG_FOUND "found\n"
#define LOG_NOT_FOUND "not found\n"
// What the system log is told when the run cannot use one of its files
// (Platform::report_failure): the path and the reason follow. The reason
// a log name is too long stands beside its limit (request_log.h).
#define REPORT_CONFIG_OPEN "cannot open the configuration file"
#define REPORT_LOG_OPEN "cannot open the log"
#define REPORT_LOG_APPEND "cannot append to the log"
#define REPORT_DATA_OPEN "cannot open the directory file"
// Sent once after the answers when anything was found: the built-in line,
// or the text of the directory's credit trailer in the same shape.
#define CREDIT_LINE "\nListings from the CD-ROM Directory, (C) 1989 by its publisher\n"
#define CREDIT_LINE_FORMAT "\n%s\n"

#endif
