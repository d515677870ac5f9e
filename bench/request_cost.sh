#!/usr/bin/env bash
# The whole cost of one request, set beside look(1) and the sqlite3 CLI on
# the same 1,500,000 entries:
#
#   bench/request_cost.sh [BUILD_DIR]
#
# Builds vxqth as it ships, static against musl and optimised (in BUILD_DIR, default
# build-bench/), generates the directory from
# a fixed seed into a temporary folder (bench/make_directory.cc), with the
# same entries as a sorted text file for look and as an indexed SQLite
# table, and measures each tool as a whole process:
#
#   instructions  valgrind --tool=callgrind, the dynamic loader included
#   syscalls      strace -f -c (read syscalls: read, pread64, readv, preadv)
#   max RSS       /usr/bin/time
#
# The vxqth lookups run twice more at the end, with the directory ending
# in a credit trailer (made by vxdir build --credit), found and not found:
# the trailer costs one read more on a found lookup and nothing otherwise.
# Then the same found lookup twice on the directory ending in the second
# trailer, whose records mark their country: first with its record a US
# one, then with it made Canadian (the same key and place, so the same
# probes): the Canadian listing may cost at most 2% more instructions, and
# no read more.
#
# vxqth runs with the multitasker off, no port flags, echo off and the port
# driver (fd 3) on /dev/null; its 2-second wait costs no instructions, only
# time. Every tool runs with the same small environment (LC_ALL=C, no TZ),
# so no locale files are loaded and vxqth reads /etc/localtime; a second
# instruction count in the caller's own environment shows how start-up work
# grows with the environment's size (glibc's tunables scan). The page
# cache is warmed before measuring. Takes about a minute and some 450 MB in
# the temporary folder, removed at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
records=1500000
calls=20

# Debian packages the measurements need, and musl-dev for vxqth's build.
"$root/scripts/need-packages" valgrind strace sqlite3 bsdextrautils time musl-dev

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_SANITIZE=OFF -DVX_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target vxqth vxcfg vxhost vxdir make_directory >/dev/null
vxqth=$build/request/vxqth
vxdir=$build/tools/vxdir/vxdir
vxhost=$build/tools/vxhost/vxhost

work=$(mktemp -d "${TMPDIR:-/tmp}/request_cost.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "generating $records records ..."
"$build/bench/make_directory" "$work" "$records" "$calls"
sqlite3 calls.db <<'SQL'
CREATE TABLE calls(call TEXT, name TEXT, class TEXT, code TEXT, year TEXT, day TEXT,
                   street TEXT, city TEXT, state TEXT, zip TEXT);
.mode tabs
.import calls.txt calls
CREATE INDEX calls_call ON calls(call);
SQL
"$build/tools/vxcfg/vxcfg" write vxcfg.bin --multitasker off --echo off --ports none \
  --data "$work/calls.dat" --log-prefix "$work/" >/dev/null
mapfile -t queries <queries.txt
first=${queries[0]}
tab=$'\t'

# A row's own settings besides (row_env, set by measure).
row_env=()
run() { env -i PATH=/usr/bin:/bin LC_ALL=C "${row_env[@]}" "$@" 3>/dev/null; }

# A call no entry has, above every key: its search's last probe reads the
# bytes after the last record (the trailer, once there is one).
unlisted=ZZ9ZZZ

# The tools, each looking up the same listed call; cmd_N holds command N.
names=("vxqth qth, 1 call" "vxqth qth, $calls calls" "vxqth time" "look" "sqlite3" "/bin/true"
       "vxhost+vxqth session" "vxqth qth, not found" "vxqth 1 call, credit" "vxqth not found, credit"
       "vxqth 1 call, US, 2nd" "vxqth 1 call, Canadian"
       "vxqth find, pattern" "vxqth find, ? pattern" "vxqth find, name" "vxqth find, few" "vxqth find, none"
       "vxqth find, broad" "vxqth grid, 1 call")
cmd_0=("$vxqth" 1 N0CALL qth "$first")
# shellcheck disable=SC2034 # read through the nameref in measure()
cmd_1=("$vxqth" 1 N0CALL qth "${queries[@]}")
# shellcheck disable=SC2034 # read through the nameref in measure()
cmd_2=("$vxqth" 1 N0CALL time)
cmd_3=(look "$first$tab" calls.txt)
cmd_4=(sqlite3 calls.db "SELECT * FROM calls WHERE call = '$first';")
# shellcheck disable=SC2034 # read through the nameref in measure()
cmd_5=(/bin/true)
# The whole request as a stdio host (inetd, ax25d) runs it: vxhost reads
# the request line from its standard input and runs vxqth, both processes
# counted.
cmd_6=("$vxhost" --dir "$work" --session "$vxqth" 1 N0CALL)
printf 'qth %s\r\n' "$(tr '[:upper:]' '[:lower:]' <<<"$first")" >"$work/input.6"
cmd_7=("$vxqth" 1 N0CALL qth "$unlisted")
# shellcheck disable=SC2034 # read through the nameref in measure()
cmd_8=("${cmd_0[@]}")
# shellcheck disable=SC2034 # read through the nameref in measure()
cmd_9=("${cmd_7[@]}")
# shellcheck disable=SC2034 # read through the nameref in measure()
cmd_10=("${cmd_0[@]}")
# shellcheck disable=SC2034 # read through the nameref in measure()
cmd_11=("${cmd_0[@]}")
# find, before any trailer (the name index is the first directory's): a
# pattern of a listed call's digit and three-letter suffix under any
# prefix, and with its last letter open; a common name (some 4,000
# matches, 10 shown and the rest counted), a rare one (6 matches), one not
# listed; and a pattern of one suffix letter, whose range is read whole.
for q in "${queries[@]}"; do
  suffix=${q#*[0-9]}
  if [ ${#suffix} -eq 3 ]; then long_call=$q; break; fi
done
: "${long_call:?no query has a three-letter suffix}"
digit_at=$(( ${#long_call} - 4 ))
pattern="*${long_call:$digit_at}"
open_pattern="${long_call:0:${#long_call}-1}?"
broad_pattern="${long_call:0:$digit_at+2}*"
# shellcheck disable=SC2034 # read through the nameref in measure()
cmd_12=("$vxqth" 1 N0CALL find "$pattern")
# shellcheck disable=SC2034 # read through the nameref in measure()
cmd_13=("$vxqth" 1 N0CALL find "$open_pattern")
# shellcheck disable=SC2034 # read through the nameref in measure()
cmd_14=("$vxqth" 1 N0CALL find SMITH JOHN)
# shellcheck disable=SC2034 # read through the nameref in measure()
cmd_15=("$vxqth" 1 N0CALL find ZABRISKIE)
# shellcheck disable=SC2034 # read through the nameref in measure()
cmd_16=("$vxqth" 1 N0CALL find ZZYZX)
# shellcheck disable=SC2034 # read through the nameref in measure()
cmd_17=("$vxqth" 1 N0CALL find "$broad_pattern")
find_rows=(12 13 14 15 16 17)
# grid of the listed call, from a node's locator, on the directory before
# any trailer, with place data of 33,000 ZCTAs (a third of the ZIPs the
# entries have, the first query's among them) and their prefixes.
# shellcheck disable=SC2034 # read through the nameref in measure()
cmd_18=("$vxqth" 1 N0CALL grid "$first")
grid_i=18
declare -A env_of=([$grid_i]=VXQTH_LOCATOR=FN31pr)
first_zip=$(awk -F'\t' -v call="$first" '$1 == call { print $10 }' calls.txt)
awk -v keep="$first_zip" 'BEGIN {
    print "GEOID|ALAND|AWATER|ALAND_SQMI|AWATER_SQMI|INTPTLAT|INTPTLONG"
    for (z = 1000; z <= 99999; z++)
      if (z % 3 == 0 || z == keep + 0)
        printf "%05d|1|1|1|1|%.6f|%.6f\n", z, 25 + (z % 2500) / 100, -70 - (z % 5000) / 100
  }' >gazetteer.txt
: >empty.table
"$vxdir" build empty.table -o places.dat --places gazetteer.txt >/dev/null
mv places.dat.places calls.dat.places
rm -f places.dat places.dat.names
look_i=3
host_i=6
# Before measuring command credit_i on, the directory gets its trailer.
credit_i=8
credit_text="Listings from a benchmark directory made from a fixed seed"
# Before command marks_i, the second trailer in place of the first; before
# canada_i, the first query's record made Canadian.
marks_i=10
canada_i=11
# The vxqth lookups whose directory syscalls are traced.
traced=" 0 1 7 8 9 10 11 12 13 14 15 16 17 18 "

# Each tool must find the entry, or its figures mean nothing.
run "$vxqth" 1 N0CALL qth "$first" >/dev/null
grep -qx "$first qth found" port1vx.log || { echo "vxqth did not find $first" >&2; exit 1; }
run "${cmd_6[@]}" <"$work/input.6" >/dev/null 2>&1
[ "$(grep -cx "$first qth found" port1vx.log)" -eq 2 ] || { echo "vxhost --session did not find $first" >&2; exit 1; }
row_env=("${env_of[$grid_i]}")
run "${cmd_18[@]}" >/dev/null
row_env=()
grep -q "^$first grid found " port1vx.log || { echo "vxqth grid did not place $first" >&2; exit 1; }
[ -n "$(run "${cmd_3[@]}")" ] || { echo "look did not find $first" >&2; exit 1; }
[ -z "$(run look "$unlisted$tab" calls.txt)" ] || { echo "$unlisted is listed" >&2; exit 1; }

# The trailer, from a one-entry directory built with --credit: its bytes after
# the one record.
printf 'W1AW|A||B||1 C ST|D|CT|06111|A|HA|2030-01-01\n' >credit.table
"$vxdir" build credit.table -o credit.dat --credit "$credit_text" >/dev/null
tail -c +$(( 129 + 1 )) credit.dat >credit.trailer
add_trailer() {
  cat credit.trailer >>calls.dat
  # The characters sent: AL of each transmit record (AH 01h) on the port.
  env -i PATH=/usr/bin:/bin LC_ALL=C "$vxqth" 1 N0CALL qth "$first" 3>credit.port >/dev/null
  od -An -v -tu1 -w4 credit.port | awk '$2 == 1 { printf "%c", $1 }' | grep -q "$credit_text" \
    || { echo "vxqth did not send the trailer's credit line" >&2; exit 1; }
}
# The credit line the user gets, from the characters sent: AL of each
# transmit record (AH 01h) on the port.
sent_text() {
  env -i PATH=/usr/bin:/bin LC_ALL=C "$vxqth" 1 N0CALL qth "$first" 3>sent.port >/dev/null
  od -An -v -tu1 -w4 sent.port | awk '$2 == 1 { printf "%c", $1 }'
}
second_trailer() {
  truncate -s $(( records * 129 )) calls.dat
  cat canada.trailer >>calls.dat
  sent_text | grep -q "a list of Canada" || { echo "vxqth did not send the second trailer's line" >&2; exit 1; }
}
make_canadian() {
  dd if=canada.rec of=calls.dat bs=129 seek="$(cat canada.txt)" conv=notrunc status=none
  sent_text | grep -q "Marie-Eve Tremblay - $first Basic with Honours" \
    || { echo "vxqth did not list $first as a Canadian entry" >&2; exit 1; }
}
[ -n "$(run "${cmd_4[@]}")" ] || { echo "sqlite3 did not find $first" >&2; exit 1; }

# Instructions of every process of a callgrind run (vxhost and vxqth are two).
# Each file holds its total twice (summary and totals): the first of them.
instructions() { awk '/^(summary|totals):/ && !seen[FILENAME]++ {n += $2} END {print n + 0}' "$@"; }
# vxhost hands the user back while vxqth is still in its closing wait, so
# vxqth's profile is only whole (its totals line written) some seconds after
# vxhost has gone: wait for every profile of the run before counting.
await_profiles() {
  local tries f whole
  for (( tries = 0; tries < 300; tries++ )); do
    whole=1
    for f in "$@"; do grep -q '^totals:' "$f" || whole=0; done
    [ "$whole" = 1 ] && return 0
    sleep 0.1
  done
  echo "a callgrind profile was not written whole: $*" >&2
  exit 1
}

measure() {
  local i=$1
  local -n words="cmd_$i"
  local input=/dev/null
  [ -f "$work/input.$i" ] && input=$work/input.$i
  row_env=()
  [ -z "${env_of[$i]:-}" ] || row_env=("${env_of[$i]}")
  run "${words[@]}" <"$input" >/dev/null 2>&1 || true  # warm the page cache
  rm -f "$work/cg.$i".* "$work/cge.$i".*
  run valgrind --tool=callgrind --trace-children=yes --callgrind-out-file="$work/cg.$i.%p" "${words[@]}" \
    <"$input" >/dev/null 2>&1 || true
  await_profiles "$work/cg.$i".*
  instr[i]=$(instructions "$work/cg.$i".*)
  # The same in the caller's own environment (start-up work grows with it).
  valgrind --tool=callgrind --trace-children=yes --callgrind-out-file="$work/cge.$i.%p" "${words[@]}" \
    <"$input" 3>/dev/null >/dev/null 2>&1 || true
  await_profiles "$work/cge.$i".*
  instr_env[i]=$(instructions "$work/cge.$i".*)
  run strace -f -c -U calls,name -o "$work/sc.$i" "${words[@]}" <"$input" >/dev/null 2>&1 || true
  all[i]=$(awk '$NF == "total" {print $1}' "$work/sc.$i")
  reads[i]=$(awk '$NF ~ /^(read|pread64|readv|preadv|preadv2)$/ {n += $1} END {print n + 0}' "$work/sc.$i")
  # Max RSS moves by a few pages from run to run: the largest of three.
  rss[i]=0
  local r
  for _ in 1 2 3; do
    run /usr/bin/time -f %M -o "$work/rss.$i" "${words[@]}" <"$input" >/dev/null 2>&1 || true
    r=$(tail -1 "$work/rss.$i")
    [ "$r" -gt "${rss[$i]}" ] && rss[i]=$r
  done
  # vxqth: every syscall that names the directory file or uses the
  # descriptor it was opened on.
  if [[ $traced == *" $i "* ]]; then
    run strace -f -o "$work/tr.$i" "${words[@]}" >/dev/null 2>&1 || true
    # From the trace: the syscalls that name the directory's path, and
    # those on the descriptor from its open up to its close.
    read -r "dir_names[i]" "dir_uses[i]" "dir_reads[i]" "dir_preads[i]" "index_reads[i]" "plain_reads[i]" \
      "place_reads[i]" < <(awk '
      / [a-z0-9_]+\(/ {
        call = $2; sub(/\(.*/, "", call)
        args = $0; sub(/^[0-9]+ +[a-z0-9_]+\(/, "", args)
        fd = args; sub(/[,)].*/, "", fd)
        result = $NF
      }
      /"[^"]*calls\.dat\.(names|calls)"/ {
        if (call == "openat" || call == "open") index_fd = result
        next
      }
      /"[^"]*calls\.dat\.places"/ {
        if (call == "openat" || call == "open") place_fd = result
        next
      }
      place_fd != "" && fd == place_fd {
        if (call ~ /^(read|pread64|readv|preadv|preadv2)$/) place_reads++
        if (call ~ /^(read|readv)$/) plain++
        if (call == "close") place_fd = ""
        next
      }
      index_fd != "" && fd == index_fd {
        if (call ~ /^(read|pread64|readv|preadv|preadv2)$/) index_reads++
        if (call ~ /^(read|readv)$/) plain++
        if (call == "close") index_fd = ""
        next
      }
      /"[^"]*calls\.dat"/ {
        names++
        if (call == "openat" || call == "open") dir = result
        next
      }
      dir != "" && fd == dir {
        uses++
        if (call ~ /^(read|pread64|readv|preadv|preadv2)$/) reads++
        if (call ~ /^(read|readv)$/) plain++
        if (call == "pread64" && $0 ~ /, 129, [0-9]+\) += [0-9]+$/) preads++
        if (call == "close") dir = ""
      }
      dir != "" && call == "mmap" && args ~ ", " dir ", " { uses++; reads++ }
      END { print names + 0, uses + 0, reads + 0, preads + 0, index_reads + 0, plain + 0, place_reads + 0 }' "$work/tr.$i")
  fi
}

declare -a instr instr_env all reads rss dir_names dir_uses dir_reads dir_preads index_reads plain_reads matched \
  place_reads
# How many entries each find matches, from its log line ("... find N matched").
for i in "${find_rows[@]}"; do
  declare -n words="cmd_$i"
  run "${words[@]}" >/dev/null 2>&1 || true
  matched[i]=$(tail -1 port1vx.log | awk '{ print $(NF - 1) }')
  unset -n words
done
# The find rows run before the first trailer changes the directory.
order=()
for i in "${!names[@]}"; do
  [[ " ${find_rows[*]} $grid_i " == *" $i "* ]] && continue
  [ "$i" = "$credit_i" ] && order+=("${find_rows[@]}" "$grid_i")
  order+=("$i")
done
for i in "${order[@]}"; do
  [ "$i" = "$credit_i" ] && add_trailer
  [ "$i" = "$marks_i" ] && second_trailer
  [ "$i" = "$canada_i" ] && make_canadian
  echo "measuring ${names[$i]} ..."
  measure "$i"
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

echo
echo "Directory: $records records of 129 bytes; lookup of $first (listed)."
printf '%-20s %12s %6s %6s %9s %7s %7s %9s %8s %7s %14s\n' tool instructions reads "dir" syscalls \
  "others" "RSS KB" "instr/lk" "sysc/lk" "RSS/lk" "instr, own env"
for i in "${!names[@]}"; do
  dir=${dir_reads[$i]:--}
  others=-
  [ "$dir" != - ] && others=$(( all[i] - dir ))
  printf '%-20s %12s %6s %6s %9s %7s %7s %9s %8s %7s %14s\n' "${names[$i]}" "${instr[$i]}" "${reads[$i]}" \
    "$dir" "${all[$i]}" "$others" "${rss[$i]}" "$(ratio "${instr[$i]}" "${instr[$look_i]}")" \
    "$(ratio "${all[$i]}" "${all[$look_i]}")" "$(ratio "${rss[$i]}" "${rss[$look_i]}")" "${instr_env[$i]}"
done
echo "reads: read syscalls of every kind; dir: those that read the directory file; others: the"
echo "syscalls besides those; /lk: ratios to look; the last column counts instructions again in"
echo "the caller's own environment. strace -c leaves out the final exit_group."

bound=$(awk -v n="$records" 'BEGIN { b = 0; while (2 ^ (b + 1) <= n) b++; print b + 2 }')
extra=$(( (instr[1] - instr[0]) / (calls - 1) ))
other=$(( all[0] - dir_reads[0] ))
verdict() { if [ "$1" = 1 ]; then echo met; else echo "NOT met"; fi; }

echo
echo "vxqth, 1 call: ${dir_reads[0]} reads of the directory, ${dir_preads[0]} of them positioned reads of 129 bytes;"
echo "  ${dir_names[0]} syscalls name its path, ${dir_uses[0]} use its descriptor (the reads and the close)"
echo "vxqth, $calls calls: ${dir_reads[1]} reads of the directory, ${all[1]} syscalls"
echo "cost of each call beyond the first: $extra instructions, $(( (all[1] - all[0]) / (calls - 1) )) syscalls"
echo "with a credit trailer: 1 call ${dir_reads[8]} reads of the directory (${dir_reads[0]} without), ${all[8]} syscalls"
echo "  (${all[0]} without); not found ${dir_reads[9]} reads (${dir_reads[7]} without), ${all[9]} syscalls (${all[7]} without)"
echo
echo "Goals for a one-call qth request:"
echo "  instructions ${instr[0]} <= half of look's ($(( instr[look_i] / 2 ))) and <= 80000: $(verdict "$(( instr[0] * 2 <= instr[look_i] && instr[0] <= 80000 ))")"
echo "  directory reads ${dir_reads[0]}, each one positioned read, <= floor(log2 N) + 2 = $bound: $(verdict "$(( dir_reads[0] == dir_preads[0] && dir_reads[0] <= bound ))")"
echo "  syscalls besides the directory reads $other <= 30: $(verdict "$(( other <= 30 ))")"
echo "  each extra call $extra <= a fifth of look's lookup ($(( instr[look_i] / 5 ))): $(verdict "$(( extra * 5 <= instr[look_i] ))")"
echo "  max RSS ${rss[0]} KB <= look's ${rss[$look_i]} KB: $(verdict "$(( rss[0] <= rss[look_i] ))")"
echo "Goals for a directory with a credit trailer:"
echo "  one-call instructions ${instr[8]} <= half of look's ($(( instr[look_i] / 2 ))): $(verdict "$(( instr[8] * 2 <= instr[look_i] ))")"
echo "  a found lookup reads once more (${dir_reads[8]} = ${dir_reads[0]} + 1), syscalls besides the directory reads $(( all[8] - dir_reads[8] )) <= 30: $(verdict "$(( dir_reads[8] == dir_reads[0] + 1 && all[8] - dir_reads[8] <= 30 ))")"
echo "  a lookup not found costs no syscall more (${all[9]} = ${all[7]}): $(verdict "$(( all[9] == all[7] ))")"
canadian_limit=$(( instr[marks_i] * 102 / 100 ))
echo "Goals for a Canadian entry (the second trailer; the same record, US and then Canadian):"
echo "  instructions ${instr[canada_i]} <= 1.02 x the US listing's ${instr[marks_i]} ($canadian_limit): $(verdict "$(( instr[canada_i] <= canadian_limit ))")"
echo "  directory reads ${dir_reads[canada_i]} = the US listing's ${dir_reads[marks_i]} = those with the first trailer ${dir_reads[credit_i]}: $(verdict "$(( dir_reads[canada_i] == dir_reads[marks_i] && dir_reads[marks_i] == dir_reads[credit_i] ))")"
echo "Goal for the whole request under a stdio host (vxhost --session reading one line, and vxqth):"
echo "  instructions ${instr[$host_i]} <= half of look's ($(( instr[look_i] / 2 ))): $(verdict "$(( instr[host_i] * 2 <= instr[look_i] ))")"
echo "Goals for find (the directory and its name index before any trailer; N = $records, M its $(( ($(stat -c %s "$work/calls.dat.names") - 32) / 35 )) index entries):"
for i in "${find_rows[@]}"; do
  shown=${matched[$i]}
  [ "$shown" -gt 10 ] && shown=10
  # The search's bound, one read per match shown, and one for the count.
  limit=$(( bound + shown + 1 ))
  # The goals are for at most 10 matches; past that the figures are shown.
  if [ "${matched[$i]}" -le 10 ]; then check() { verdict "$1"; }; else check() { echo "figures only"; }; fi
  declare -n words="cmd_$i"
  echo "  ${names[$i]} (find ${words[*]:4}, ${matched[$i]} matched): instructions ${instr[$i]} <= 2 x qth's (${instr[0]}): $(check "$(( instr[i] <= 2 * instr[0] ))")"
  unset -n words
  if [ "${index_reads[$i]}" = 0 ]; then
    echo "    directory reads ${dir_reads[$i]} <= $bound + $shown + 1 = $limit: $(check "$(( dir_reads[i] <= limit ))")"
  else
    # A name: the index's header, search and block, then the directory's
    # tail (its identity) and the records shown.
    echo "    index reads ${index_reads[$i]} + the directory's tail 1 <= $bound + $shown + 1 = $limit: $(check "$(( index_reads[i] + 1 <= limit ))"); directory reads ${dir_reads[$i]} = 1 + $shown shown: $(check "$(( dir_reads[i] <= 1 + shown ))")"
  fi
  echo "    reads that are not positioned: ${plain_reads[$i]}: $(verdict "$(( plain_reads[i] == 0 ))")"
done
echo "  (the goals are for at most 10 matches; a common name counts those past the first 32 by binary steps, a broad pattern reads its whole range)"
places=$(( ($(stat -c %s "$work/calls.dat.places") - 32) / 14 ))
place_bound=$(awk -v n="$places" 'BEGIN { b = 0; while (2 ^ (b + 1) <= n) b++; print 1 + 2 * (b + 1) }')
grid_limit=$(( instr[0] * 3 / 2 ))
echo "Goals for grid (the directory before any trailer, its place data of $places entries, from FN31pr):"
echo "  instructions ${instr[grid_i]} <= 1.5 x a found qth's ${instr[0]} ($grid_limit): $(verdict "$(( instr[grid_i] <= grid_limit ))")"
echo "  directory reads ${dir_reads[grid_i]} <= floor(log2 N) + 2 = $bound: $(verdict "$(( dir_reads[grid_i] <= bound ))")"
echo "  place data reads ${place_reads[grid_i]} <= its header and two binary searches, 1 + 2 (floor(log2 M) + 1) = $place_bound: $(verdict "$(( place_reads[grid_i] <= place_bound ))"); not positioned: ${plain_reads[grid_i]}: $(verdict "$(( plain_reads[grid_i] == 0 ))")"

