#!/usr/bin/env bash
# The refresh with grid's places beside the licences: the Census Bureau's
# ZCTA gazetteer and GeoNames' CA.zip fetched and built into the place
# data, asked after once a year at most (If-Modified-Since then), a file
# that cannot be had or that vxdir refuses leaving the last good copy in
# use (status 3), and either turned off by an empty URL. Runs the refresh
# as built, in a scratch working folder, against uls-test-server.py on a
# loopback port, which it stops by its PID.
#
#   check-refresh-places.sh REFRESH VXDIR SERVER SCRATCH
#
# Needs curl, unzip, flock and python3.
set -euo pipefail
# shellcheck source=uls-test-server.sh
. "$(dirname "$0")/uls-test-server.sh"

fail() {
  echo "FAIL: $*"
  exit 1
}
refresh_test_begin "$@"
www=$scratch/www
home=$scratch/home
mkdir -p "$home" "$www/complete" "$www/daily" "$www/datafiles" "$www/gazetteer" "$www/zip"
archive() { python3 "$server" archive "$@"; }
# zip OUT MEMBER TEXT: a zip archive of one member.
zip_of() {
  python3 -c 'import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z: z.writestr(sys.argv[2], sys.argv[3])' "$@"
}
gazetteer=$www/gazetteer/2025_Gaz_zcta_national.zip
geonames=$www/zip/CA.zip
zcta_row() { printf 'GEOID|ALAND|AWATER|ALAND_SQMI|AWATER_SQMI|INTPTLAT|INTPTLONG   \n%s|1|1|1|1|%s|%s\n' "$@"; }
zip_of "$gazetteer" 2025_Gaz_zcta_national.txt "$(zcta_row 01102 42.095 -72.589)"
zip_of "$geonames" CA.txt "$(printf 'CA\tK1A\tOttawa\tOntario\tON\t\t\t\t\t45.42\t-75.70\t6')"
touch -d '-2 days' "$gazetteer" "$geonames"

# A whole FCC mirror, its dailies older than the weekly; ISED's list.
archive "$www/complete/l_amat.zip" 1:W1AW:HIRAM
touch -d '-3 days' "$www/complete/l_amat.zip"
for day in sun mon tue wed thu fri sat; do
  archive "$www/daily/l_am_$day.zip" "9$day:N2QZ:STALE"
  touch -d '-5 days' "$www/daily/l_am_$day.zip"
done
python3 "$server" canada "$www/datafiles/amateur_delim.zip" VE3XY:Ann:Tremblay
uls_server_start "$www"

zcta_url=http://127.0.0.1:$port/gazetteer/2025_Gaz_zcta_national.zip
geonames_url=http://127.0.0.1:$port/zip/CA.zip
refresh() {  # [ZCTA_URL [GEONAMES_URL]]
  : >"$scratch/requests"
  status=0
  env PATH="$scratch/bin:$PATH" VXQTH_ULS_URL="http://127.0.0.1:$port" \
    CANADA_URL="http://127.0.0.1:$port/datafiles/amateur_delim.zip" \
    ZCTA_URL="${1-$zcta_url}" GEONAMES_URL="${2-$geonames_url}" \
    VXQTH_HOME="$home" VXQTH_DIRECTORY="$home/calls.dat" VXQTH_DOWNLOADS="$home/uls" VXQTH_RETRIES=1 \
    VXQTH_RETRY_DELAY=0 VXQTH_TIMEOUT=60 sh "$refresh_script" >"$scratch/out" 2>"$scratch/err" || status=$?
}
said() { cat "$scratch/out" "$scratch/err"; }
ended() {  # STATUS LINE...
  local want=$1 line
  shift
  [ "$status" -eq "$want" ] || fail "$step: status $status, $(said)"
  for line in "$@"; do
    said | grep -q -x -F "vxqth-refresh: $line" || fail "$step: not said: '$line', but: $(said)"
  done
}
places() {  # the place data's line of vxdir check
  "$vxdir" check "$home/calls.dat" | sed -n 's|^.*calls\.dat\.places: ||p'
}
asked() {  # PATH STATUS SINCE
  grep -q -x "GET $1 $2 range=- since=$3" "$scratch/requests" ||
    fail "$step: $1 not asked for as $2 since=$3: $(cat "$scratch/requests")"
}
not_asked() {  # PATH
  ! grep -q " $1 " "$scratch/requests" || fail "$step: $1 was asked for: $(cat "$scratch/requests")"
}
fingerprint() { stat -c '%i %s %Y' "$home/calls.dat" "$home/calls.dat.places"; }
built="rebuilt $home/calls.dat from 1 archives and ISED's list"
lacking() { echo "$1, but without $2 (see above), so its changes may be missing: the next run asks for it again"; }
unchanged="nothing new; $home/calls.dat is as the last build made it"

step="both come"
refresh
ended 0 "$built"
asked /gazetteer/2025_Gaz_zcta_national.zip 200 no
asked /zip/CA.zip 200 no
[ "$(places)" = "1 ZCTAs, 1 ZIP prefixes, 1 postal areas of Canada, no faults" ] || fail "$step: $(places)"
grep -q "^places: 1 ZCTAs from $home/uls/zcta_national.zip$" "$scratch/out" || fail "$step: $(said)"

step="within the year: not asked after"
before=$(fingerprint)
refresh
ended 0 "nothing new; $home/calls.dat is current"
not_asked /gazetteer/2025_Gaz_zcta_national.zip
not_asked /zip/CA.zip
[ "$(fingerprint)" = "$before" ] || fail "$step: rebuilt"

step="a year on: asked after, nothing new"
touch -d '-400 days' "$home/uls/zcta_national.zip.asked" "$home/uls/CA.zip.asked"
refresh
ended 0 "nothing new; $home/calls.dat is current"
asked /gazetteer/2025_Gaz_zcta_national.zip 304 yes
asked /zip/CA.zip 304 yes

step="a year on: a new gazetteer"
zip_of "$gazetteer" 2025_Gaz_zcta_national.txt "$(zcta_row 01103 42.10 -72.59)"
touch -d '-1 days' "$gazetteer"
touch -d '-400 days' "$home/uls/zcta_national.zip.asked" "$home/uls/CA.zip.asked"
refresh
ended 0 "$built"
asked /gazetteer/2025_Gaz_zcta_national.zip 200 yes
grep -q "^places: 1 ZCTAs from" "$scratch/out" || fail "$step: $(said)"
good=$(stat -c '%s %Y' "$home/uls/zcta_national.zip")

step="a gazetteer vxdir refuses"
zip_of "$gazetteer" 2025_Gaz_zcta_national.txt "$(printf 'GEOID|INTPTLAT|LONG\n01102|42|-72\n')"
touch -d '-12 hours' "$gazetteer"
touch -d '-400 days' "$home/uls/zcta_national.zip.asked"
before=$(fingerprint)
refresh
ended 3 "vxdir refused $zcta_url (see above), so grid answers from the copy kept before it" \
  "$(lacking "$unchanged" zcta_national.zip)"
grep -q "the header has no column INTPTLONG" "$scratch/err" || fail "$step: the reason is not given: $(said)"
[ "$(stat -c '%s %Y' "$home/uls/zcta_national.zip")" = "$good" ] || fail "$step: the good copy was replaced"
[ "$(fingerprint)" = "$before" ] || fail "$step: rebuilt"

step="GeoNames gone, a copy kept"
rm "$geonames"
touch -d '-400 days' "$home/uls/CA.zip.asked"
refresh
ended 3 "cannot download $geonames_url: curl: (22) The requested URL returned error: 404"
[ "$(places)" = "1 ZCTAs, 1 ZIP prefixes, 1 postal areas of Canada, no faults" ] || fail "$step: $(places)"

step="GeoNames turned off"
refresh "$zcta_url" ""
ended 3 "$(lacking "$built" zcta_national.zip)"
not_asked /zip/CA.zip
[ ! -e "$home/uls/CA.zip" ] || fail "$step: the copy is still kept"
[ "$(places)" = "1 ZCTAs, 1 ZIP prefixes, 0 postal areas of Canada, no faults" ] || fail "$step: $(places)"

step="both turned off"
refresh "" ""
ended 0 "$built"
[ ! -e "$home/calls.dat.places" ] || fail "$step: the place data is still beside the directory"
[ -z "$(find "$home/uls" -name '*.part' -o -name '*.good' -o -name '.places-check*')" ] ||
  fail "$step: left $(ls -A "$home/uls")"
echo "the refresh keeps grid's places beside the directory, a year at a time, and builds on when either fails"
