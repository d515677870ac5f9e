/*
 * Header and rows are built separately, so a column added, dropped or moved in one must change
 * likewise in the other.
 */
#include "testing/ised_rows.h"

std::string ised_header_line() {
  return "callsign;first_name;surname;address_line;city;prov_cd;postal_code;qual_a;qual_b;qual_c;qual_d;qual_e;"
         "club_name;club_name_2;club_address;club_city;club_prov_cd;club_postal_code\r\n";
}

std::string ised_line(const ised_values &v) {
  std::string qualification[5];
  // Each letter goes to its own column whatever its place in the text: "AD" or "DA" gives
  // "A;;;D;", and other letters are dropped.
  for (char letter : v.qualifications)
    if (letter >= 'A' && letter <= 'E') qualification[letter - 'A'] = std::string(1, letter);
  const std::string fields[] = {v.call,          v.first,         v.surname,       v.address,     v.city,
                                v.province,      v.postal,        qualification[0], qualification[1],
                                qualification[2], qualification[3], qualification[4], v.club_name,
                                v.club_name_2,   v.club_address,  v.club_city,     v.club_province,
                                v.club_postal};
  std::string line = fields[0];
  // Values are not escaped, so one holding ';' would shift later columns.
  for (size_t i = 1; i < sizeof fields / sizeof fields[0]; i++) line += ";" + fields[i];
  return line + "\r\n";
}
