#!/usr/bin/env bash
# Checks that every libarchive function vxdir calls takes and returns
# nothing whose size follows _TIME_BITS or _FILE_OFFSET_BITS (time_t,
# off_t, ino_t, struct stat). On a 32-bit architecture those calls differ
# between Debian 12's libarchive13 and Debian 13's libarchive13t64, and
# only while vxdir makes none of them does one package serve both with a
# dependency on either (packaging/CMakeLists.txt).
#
#   check-libarchive-calls.sh NM VXDIR INCLUDE_DIR
set -euo pipefail
nm=$1
binary=$2
include=$3

fail() {
  echo "FAIL: $*"
  exit 1
}

calls=$("$nm" -D --undefined-only "$binary" | awk '{ print $NF }' | sed 's/@.*//' | grep '^archive_' | sort -u) ||
  fail "vxdir calls no libarchive function: $binary"
# Each declaration of the headers on one line, comments and preprocessor
# lines taken out.
declarations=$(cat "$include/archive.h" "$include/archive_entry.h" |
  perl -0777 -ne 's{/\*.*?\*/}{}gs; s{^[ \t]*#.*$}{}mg;
                  for (split /;/) { s/\s+/ /g; s/^ //; print "$_\n" if /__LA_DECL/ }')
for call in $calls; do
  declaration=$(grep -E "[^A-Za-z0-9_]$call ?\(" <<<"$declarations" | head -1) ||
    fail "$call is declared in neither archive.h nor archive_entry.h"
  if grep -q -E '(^|[^A-Za-z0-9_])(time_t|off_t|ino_t|struct stat)([^A-Za-z0-9_]|$)' <<<"$declaration"; then
    fail "vxdir calls $call, whose form differs with the size of time_t or off_t:$declaration"
  fi
  echo "$call:$declaration"
done
