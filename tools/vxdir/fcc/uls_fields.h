// The licence database's fields the build reads, the record types it
// takes them from, and a few fields it passes over.
#ifndef VX_TOOLS_VXDIR_FCC_ULS_FIELDS_H
#define VX_TOOLS_VXDIR_FCC_ULS_FIELDS_H

// Fields counted from 1, as the database's documentation counts them.
enum {
  HD_FIELDS = 59,  // in the current format; later formats add fields at the end
  HD_USI = 2,
  HD_CALL = 5,
  HD_STATUS = 6,
  HD_SERVICE = 7,
  HD_GRANT = 8,
  HD_EXPIRY = 9,
  HD_EFFECTIVE = 43,
  HD_FIELDS_READ = HD_EFFECTIVE,

  EN_FIELDS = 30,
  EN_USI = 2,
  EN_CALL = 5,
  EN_ENTITY_TYPE = 6,
  EN_ENTITY_NAME = 8,
  EN_FIRST_NAME = 9,
  EN_INITIAL = 10,
  EN_LAST_NAME = 11,
  EN_NAME_SUFFIX = 12,
  EN_STREET = 16,
  EN_CITY = 17,
  EN_STATE = 18,
  EN_ZIP = 19,
  EN_PO_BOX = 20,
  EN_FIELDS_READ = EN_PO_BOX,

  AM_FIELDS = 18,
  AM_USI = 2,
  AM_CALL = 5,
  AM_CLASS = 6,
  AM_FIELDS_READ = AM_CLASS,
};

// Fields the build passes over, by their number too: the tests' rows fill
// them as the database does, and the layouts give them their shapes.
enum {
  HD_CANCELLATION = 10,
  HD_ANSWERS = 13,  // the first of the yes/no answers, 13 to 30
  HD_CERTIFIER_FIRST_NAME = 31,
  HD_CERTIFIER_LAST_NAME = 33,
  HD_CERTIFIER_TITLE = 35,
  HD_LAST_ACTION = 44,
  HD_AUCTION = 45,

  EN_LICENSEE_ID = 7,
  EN_FRN = 23,
  EN_APPLICANT_TYPE = 24,
  EN_STATUS = 26,
  EN_STATUS_DATE = 27,
  EN_LINKED_USI = 29,

  AM_GROUP = 7,
  AM_REGION = 8,
  AM_TRUSTEE_NAME = 18,
};

#endif
