// Test support: directory records built field by field.
#ifndef VX_TESTING_RECORDS_H
#define VX_TESTING_RECORDS_H

#include <string>
#include <utility>
#include <vector>

#include "directory/record.h"

typedef std::vector<std::pair<record_field, std::string>> field_values;

// Puts `text` at the field's place, space-filled to its width.
void put(std::string &record, record_field field, const std::string &text);

// JOHN Q. PUBLIC JR, W1XZ, with any fields replaced by `changes`.
std::string make_record(const field_values &changes = {});

// The same entry under another call sign, split into its record fields
// ('KZ1XYZ' gives prefix 'KZ', digit '1', suffix 'XYZ').
std::string record_for_call(const std::string &call, const field_values &changes = {});

// The record vxdir builds for KZ1XYZ, JOHN Q. PUBLIC JR, 12 ELM ST,
// SPRINGFIELD, MA 01101, class A, code HV, dated 2045-03-15: written out
// byte by byte rather than through the field table, so that a test of a
// builder checks the layout as well as the values.
std::string kz1xyz_record_bytes();

// The credit trailer a directory file ends with to name `text` as its
// source (empty when the text cannot be one); with `flags`, the second
// version, which says how its records are read.
std::string credit_trailer_for(const std::string &text, int flags = 0);

// A Canadian record as build-uls writes one: its country byte set, one
// name, a six-character postal code, and `qualifications` as their letters
// ("AD": Basic and Advanced), each at its own byte; a city past 20
// characters goes on in its second field; `club` marks a club's entry.
struct canadian_entry {
  std::string call, name, street, city, province, postal, qualifications;
  int club = 0;
};
std::string canadian_record(const canadian_entry &entry);

// The name index vxdir writes beside a directory of `directory` bytes
// (every whole record, and a trailing partial one of 127 bytes or more),
// built here from the index's own encoders: a record is read as Canadian
// when the directory ends in a trailer that says records mark their
// country and its country byte says Canada.
std::string name_index_for(const std::string &directory);

// The call index vxdir writes beside a directory of `directory` bytes (an
// entry for every whole record), built here from the index's own encoders.
std::string call_index_for(const std::string &directory);

#endif
