// Test and benchmark support: lines of ISED's amateur list, as the
// published amateur_delim.txt has them.
#ifndef VX_TESTING_ISED_ROWS_H
#define VX_TESTING_ISED_ROWS_H

#include <string>

// One certificate. `qualifications` are the letters set ("AD": Basic and
// Advanced); a club's row names its trustee in the person's fields too.
struct ised_values {
  std::string call, first = "Ann", surname = "Roe", address = "2 Oak St", city = "Ottawa", province = "ON",
                    postal = "K1A0B1", qualifications = "A", club_name = "", club_name_2 = "", club_address = "",
                    club_city = "", club_province = "", club_postal = "";
};

// The header line, as published, with its CR LF.
std::string ised_header_line();

// The row's 18 fields joined by ';', with its CR LF.
std::string ised_line(const ised_values &values);

#endif
