/*
 * Builds '|'-separated licence rows as text for tests. uls_row lays out one row from a sparse map
 * of field numbers, uls_line ends it with CR LF, and hd, en and am each fill such a map for their
 * record type. licence calls these three with the same usi and call, which ties the rows of one
 * licence together across the three strings.
 */
#include "testing/licence_rows.h"

std::string uls_row(const char *type, int fields, const uls_values &values) {
  std::string text = type;
  // Field 1 is the type itself, so counting starts at 2. The separator goes before each field,
  // empty or not: type EN with 4 fields and only field 3 set to X gives EN||X|.
  for (int f = 2; f <= fields; f++) {
    text += '|';
    auto found = values.find(f);
    if (found != values.end()) text += found->second;
  }
  return text;
}

std::string uls_line(const char *type, int fields, const uls_values &values) {
  return uls_row(type, fields, values) + "\r\n";
}

std::string hd(const std::string &usi, const std::string &call, const std::string &status, const std::string &grant,
               const std::string &expiry, const std::string &effective, const std::string &service) {
  return uls_line("HD", HD_FIELDS,
                  {{HD_USI, usi}, {HD_CALL, call}, {HD_STATUS, status}, {HD_SERVICE, service}, {HD_GRANT, grant},
                   {HD_EXPIRY, expiry}, {HD_EFFECTIVE, effective}, {HD_LAST_ACTION, effective}});
}

std::string en(const std::string &usi, const std::string &call, const person &p) {
  return uls_line("EN", EN_FIELDS,
                  {{EN_USI, usi}, {EN_CALL, call}, {EN_ENTITY_TYPE, p.type}, {EN_LICENSEE_ID, "L00" + usi},
                   {EN_ENTITY_NAME, p.entity_name.empty() ? p.last + ", " + p.first : p.entity_name},
                   {EN_FIRST_NAME, p.first}, {EN_INITIAL, p.initial}, {EN_LAST_NAME, p.last},
                   {EN_NAME_SUFFIX, p.suffix}, {EN_STREET, p.street}, {EN_CITY, p.city}, {EN_STATE, p.state},
                   {EN_ZIP, p.zip}, {EN_PO_BOX, p.po_box}, {EN_FRN, "0001234567"}, {EN_APPLICANT_TYPE, "I"}});
}

std::string am(const std::string &usi, const std::string &call, const std::string &operator_class) {
  return uls_line("AM", AM_FIELDS,
                  {{AM_USI, usi}, {AM_CALL, call}, {AM_CLASS, operator_class}, {AM_GROUP, "D"}, {AM_REGION, "1"}});
}

void licence(std::string *h, std::string *e, std::string *a, const std::string &usi, const std::string &call,
             const person &p) {
  *h += hd(usi, call);
  *e += en(usi, call, p);
  *a += am(usi, call);
}
