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
#define TOO_FEW_PARAMETERS "Too few parameters"
#define DATA_OPEN_FAILED "CD Rom data file open failed!\n"
#define LOG_QTH " qth "
#define LOG_FOUND "found\n"
#define LOG_NOT_FOUND "not found\n"
// Sent once after the answers when anything was found.
#define CREDIT_LINE "\nListings from the CD-ROM Directory, (C) 1989 by its publisher\n"

#endif
