#!/usr/bin/env bash
# Checks that the refresh's settings are the same wherever they are listed.
#
#   check-refresh-settings.sh SCRIPT PAGE README DEFAULTS
#     SCRIPT is vxqth-refresh as built, PAGE its manual page, README the
#     project's README.md and DEFAULTS the /etc/default/vxqth it ships.
#     The script's defaults (its lines name=${VXQTH_...:-default}, or
#     name=${CANADA_...-default} for a setting that empty turns off) are
#     the list. The script's own list of the variables it takes from the
#     environment, its --help, the page's Settings, the README's table and
#     DEFAULTS name the same settings in the same order; --help and DEFAULTS
#     give each the script's default as it is, and the page and the README
#     name the defaults of each entry in the order of its settings (a file
#     in the working folder by its name, with the working folder or
#     VXQTH_HOME).
# '$VXQTH_HOME' in single quotes is the text, not the variable.
# shellcheck disable=SC2016
set -uo pipefail

if [ $# -ne 4 ]; then
  echo "usage: check-refresh-settings.sh SCRIPT PAGE README DEFAULTS" >&2
  exit 2
fi
script=$1
page=$2
readme=$3
defaults_file=$4
defaults_name=$(basename "$defaults_file")

# The names of the refresh's settings (VXQTH_HOME, CANADA_URL).
setting='[A-Z]+_[A-Z_]+'

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

for file in "$script" "$page" "$readme" "$defaults_file"; do
  [ -s "$file" ] || { echo "FAIL: $file is missing or empty"; exit 1; }
done

# ------------------------------------------------------------ the list
names=()
declare -A default_of setting_of_variable
while IFS= read -r line; do
  if [[ $line =~ ^([a-z_]+)=\$\{($setting):?-([^}]*)\}$ ]]; then
    setting_of_variable[${BASH_REMATCH[1]}]=${BASH_REMATCH[2]}
    names+=("${BASH_REMATCH[2]}")
    default_of[${BASH_REMATCH[2]}]=${BASH_REMATCH[3]}
  fi
done <"$script"
[ ${#names[@]} -gt 0 ] || { echo "FAIL: $script sets no VXQTH_ setting's default"; exit 1; }
# A default made from another setting ($home/calls.dat) written with that
# setting's name ($VXQTH_HOME/calls.dat).
for name in "${names[@]}"; do
  value=${default_of[$name]}
  for variable in "${!setting_of_variable[@]}"; do
    value=${value//\$$variable/\$${setting_of_variable[$variable]}}
  done
  default_of[$name]=$value
done
expected="${names[*]}"

# Whether two lists of names, each as one line, are the same.
same_names() {  # WHERE GOT
  [ "$2" = "$expected" ] || fail "$1 lists the settings '$2', the script's defaults are for '$expected'"
}

# ------------------------------------------------- the script's own list
listed=$(sed -n -E 's/^refresh_settings="([^"]*)"$/\1/p' "$script" | tr -s ' ')
same_names "the script's refresh_settings" "$listed"

# --------------------------------------------------------------- --help
if ! help=$("$script" --help 2>&1); then
  fail "$script --help failed"
fi
# An entry: two spaces, the name, its text, and lines indented further;
# its default is what the last parentheses hold.
help_names=()
while IFS=$'\t' read -r name text; do
  help_names+=("$name")
  [ -n "${default_of[$name]+set}" ] || continue
  want=${default_of[$name]//\$/}
  got=""
  [[ $text =~ \(([^()]*)\)[^()]*$ ]] && got=${BASH_REMATCH[1]}
  [ "$got" = "$want" ] || fail "--help gives $name the default '$got', the script '$want'"
done < <(awk '
  /^  (VXQTH|CANADA|ZCTA|GEONAMES|WHITE)_/ { if (name != "") print name "\t" text; name = $1; $1 = ""; text = $0; next }
  name != "" && /^    / { text = text " " $0; next }
  { if (name != "") print name "\t" text; name = "" }
  END { if (name != "") print name "\t" text }' <<<"$help")
same_names "--help" "${help_names[*]}"

# ------------------------------------------- entries of the page and README
# Each entry names one or more settings and, in its text, their defaults
# in that order: the default as a word of its own (a number, a URL, a
# path), a file in the working folder by its file name.
entry_names=()
check_entry() {  # WHERE NAMES TEXT
  local where=$1 text=$3 rest=$3 name want pattern
  for name in $2; do
    entry_names+=("$name")
    [ -n "${default_of[$name]+set}" ] || continue
    want=${default_of[$name]}
    if [[ $want == '$VXQTH_HOME/'* ]]; then
      want=${want#'$VXQTH_HOME/'}
      [[ $text == *VXQTH_HOME* || $text == *"working folder"* ]] ||
        fail "$where: $name is not said to be in the working folder (VXQTH_HOME)"
    fi
    pattern=$(sed -e 's/[][\.*^$+?(){}|/]/\\&/g' <<<"$want")
    if [[ $rest =~ (^|[^A-Za-z0-9_.-])$pattern([^A-Za-z0-9_.-]|$) ]]; then
      rest=${rest#*"${BASH_REMATCH[0]}"}
    else
      fail "$where: the entry of $name does not give its default '$want' (in the order of its settings): $text"
    fi
  done
}

# The page: the tagged paragraphs of its Settings, the markup taken out.
while IFS=$'\t' read -r tag text; do
  check_entry "$(basename "$page")" "$(grep -o -E "$setting" <<<"$tag" | tr '\n' ' ')" "$text"
done < <(awk '
  function flush() { if (tag != "") print tag "\t" text; tag = ""; text = "" }
  /^\.SS / { flush(); in_settings = ($0 == ".SS Settings"); next }
  !in_settings { next }
  /^\.TP/ { flush(); want_tag = 1; next }
  want_tag { tag = $0; want_tag = 0; next }
  tag != "" {
    line = $0
    sub(/^\.[A-Za-z]+ */, "", line)
    gsub(/\\-/, "-", line)
    gsub(/\\\(aq/, "\047", line)
    gsub(/"/, "", line)
    text = text " " line
  }
  END { flush() }' "$page")
same_names "$(basename "$page")'s Settings" "${entry_names[*]}"

# The README: the rows of the table whose first column names settings.
entry_names=()
while IFS=$'\t' read -r tag text; do
  check_entry "$(basename "$readme")" "$(grep -o -E "$setting" <<<"$tag" | tr '\n' ' ')" "$text"
done < <(awk -F'|' '/^\| *`(VXQTH|CANADA|ZCTA|GEONAMES|WHITE)_/ { print $2 "\t" $3 }' "$readme")
same_names "$(basename "$readme")'s table" "${entry_names[*]}"

# -------------------------------------------------------------- DEFAULTS
# Each setting once, as the script would take it: a default made from the
# working folder with the working folder's default written out.
# The file also holds the settings of vxhost's sessions (vxhost(1), tested
# with vxhost) and the node's locator that vxqth takes (vxqth(1)), which
# are not the refresh's.
session_settings=" VXQTH_EOL VXQTH_IDLE VXQTH_SLOTS VXQTH_LOCATOR "
file_names=()
while IFS= read -r line; do
  [[ $line =~ ^($setting)=(.*)$ ]] || continue
  name=${BASH_REMATCH[1]}
  [[ $session_settings == *" $name "* ]] && continue
  got=${BASH_REMATCH[2]}
  file_names+=("$name")
  [ -n "${default_of[$name]+set}" ] || continue
  want=${default_of[$name]}
  [ -z "${default_of[VXQTH_HOME]+set}" ] || want=${want//'$VXQTH_HOME'/${default_of[VXQTH_HOME]}}
  [ "$got" = "$want" ] || fail "$defaults_name sets $name=$got, the script's default is '$want'"
done <"$defaults_file"
same_names "$defaults_name" "${file_names[*]}"

if [ "$failures" -ne 0 ]; then
  echo "$failures problems"
  exit 1
fi
echo "${#names[@]} settings, the same with the same defaults in the script, its --help, its page, the README and $defaults_name"
