// Test support: rows of the licence database's HD, EN and AM members, as
// the published files have them.
#ifndef VX_TESTING_LICENCE_ROWS_H
#define VX_TESTING_LICENCE_ROWS_H

#include <map>
#include <string>

#include "tools/vxdir/fcc/uls_fields.h"

// Field texts by field number from 1 (the names of uls_fields.h).
typedef std::map<int, std::string> uls_values;

// A row of record type `type` ("EN") and `fields` fields: the given ones,
// the rest empty, no line end. A text holding '|' gives the row more
// fields, as the database writes it.
std::string uls_row(const char *type, int fields, const uls_values &values);

// The same row ending in CR LF.
std::string uls_line(const char *type, int fields, const uls_values &values);

// A licence's HD row; `effective` is the last action date too.
std::string hd(const std::string &usi, const std::string &call, const std::string &status = "A",
               const std::string &grant = "01/15/2020", const std::string &expiry = "01/15/2030",
               const std::string &effective = "", const std::string &service = "HA");

// Who an EN row names, `type` its entity type (L the licensee, CE a
// contact); an empty entity name is written as an individual's ("ROE,
// ANN").
struct person {
  std::string first = "ANN", initial = "", last = "ROE", suffix = "", street = "2 OAK ST", city = "TOWN",
              state = "MA", zip = "01102", po_box = "", entity_name = "", type = "L";
};

std::string en(const std::string &usi, const std::string &call, const person &p = person());

std::string am(const std::string &usi, const std::string &call, const std::string &operator_class = "E");

// One complete active licence: a row of each appended to *h, *e and *a.
void licence(std::string *h, std::string *e, std::string *a, const std::string &usi, const std::string &call,
             const person &p = person());

#endif
