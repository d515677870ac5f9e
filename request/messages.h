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
