#!/usr/bin/env bash
# Checks the manual pages.
#
#   check-manual-pages.sh PAGE... [-- NAME=COMMAND...]
#     Each PAGE renders through groff (-ww, every warning) and through
#     man -l without a message, holds the sections NAME, SYNOPSIS,
#     DESCRIPTION, FILES, EXIT STATUS, EXAMPLES and SEE ALSO in that order,
#     and has a NAME line that man-db's lexgrog can index. For each
#     NAME=COMMAND, the page NAME.N (any section) mentions every long option that
#     "COMMAND --help" lists, and "COMMAND --version" prints the version
#     that the page's footer shows.
#     Needs groff (Debian package groff-base) and man and lexgrog (man-db).
#
#   check-manual-pages.sh --mandoc PAGE...
#     mandoc -T lint finds nothing at warning level or above in any page.
#     Exits 77 (skipped) when mandoc (Debian package mandoc) is missing.
set -uo pipefail

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

if [ "${1:-}" = "--mandoc" ]; then
  shift
  if ! command -v mandoc >/dev/null 2>&1; then
    echo "SKIPPED: mandoc is not installed (Debian package mandoc); the groff and man checks run in the test manual_pages"
    exit 77
  fi
  for page in "$@"; do
    if ! mandoc -T lint -W warning "$page" >"$scratch/lint" 2>&1 || [ -s "$scratch/lint" ]; then
      fail "mandoc -T lint on $page:"
      cat "$scratch/lint"
    fi
  done
  [ "$failures" -eq 0 ] && echo "mandoc found nothing in $# pages"
  [ "$failures" -eq 0 ]
  exit
fi

for tool in groff man lexgrog; do
  command -v "$tool" >/dev/null 2>&1 || {
    echo "FAIL: $tool is missing: install the Debian packages groff-base and man-db"
    exit 1
  }
done

pages=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  pages+=("$1")
  shift
done
[ $# -gt 0 ] && shift
[ ${#pages[@]} -gt 0 ] || { echo "FAIL: no pages given"; exit 1; }

sections=("NAME" "SYNOPSIS" "DESCRIPTION" "FILES" "EXIT STATUS" "EXAMPLES" "SEE ALSO")

for page in "${pages[@]}"; do
  name=$(basename "$page")
  [ -s "$page" ] || { fail "$page is missing or empty"; continue; }

  if ! groff -ww -z -man -Tutf8 "$page" 2>"$scratch/groff" || [ -s "$scratch/groff" ]; then
    fail "groff -ww -man on $name:"
    cat "$scratch/groff"
  fi

  # What a reader sees: man-db's own pipeline, all of groff's warnings on.
  if ! LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat PAGER=cat MAN_DISABLE_SECCOMP=1 \
      man --warnings=w -l "$page" >"$scratch/text" 2>"$scratch/man" || [ -s "$scratch/man" ]; then
    fail "man -l on $name:"
    cat "$scratch/man"
  fi
  # Headings stand alone at the start of their line; formatting is stripped
  # when the output is not a terminal, but be sure of it.
  sed -e 's/.\x08//g' "$scratch/text" >"$scratch/plain"
  last=0
  for section in "${sections[@]}"; do
    line=$(grep -n -x -F -m1 "$section" "$scratch/plain" | cut -d: -f1)
    if [ -z "$line" ]; then
      fail "$name has no section $section"
    elif [ "$line" -le "$last" ]; then
      fail "$name: section $section is out of order"
    else
      last=$line
    fi
  done

  if ! lexgrog "$page" >"$scratch/whatis" 2>&1; then
    fail "lexgrog cannot read the NAME line of $name:"
    cat "$scratch/whatis"
  fi
done

for pair in "$@"; do
  command_name=${pair%%=*}
  command_path=${pair#*=}
  page=""
  for p in "${pages[@]}"; do
    case $(basename "$p") in
      "$command_name".[1-8]) page=$p ;;
    esac
  done
  [ -n "$page" ] || { fail "no page for $command_name"; continue; }
  # The page's text with its escaped hyphens as typed on a command line.
  source_text=$(sed -e 's/\\-/-/g' "$page")

  if ! "$command_path" --help >"$scratch/help" 2>&1; then
    fail "$command_name --help failed"
    continue
  fi
  options=$(grep -o -E -- '--[a-z][a-z-]*' "$scratch/help" | sort -u)
  [ -n "$options" ] || fail "$command_name --help lists no option"
  for option in $options; do
    grep -q -F -e "$option" <<<"$source_text" || fail "$command_name.1 does not mention $option, which $command_name --help lists"
  done

  footer_version=$(sed -n -E 's/^\.TH +[^ ]+ +[^ ]+ +"[^"]*" +"vxqth ([^"]+)".*/\1/p' "$page")
  printed=$("$command_path" --version 2>&1)
  [ "$printed" = "$command_name $footer_version" ] ||
    fail "$command_name --version prints \"$printed\"; its page says version \"$footer_version\""
done

if [ "$failures" -ne 0 ]; then
  echo "$failures problems"
  exit 1
fi
echo "${#pages[@]} pages render cleanly and hold their sections; $# commands match their pages"
