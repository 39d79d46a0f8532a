#!/usr/bin/env bash
# The manual page of a program describes every option its --help prints, so that the two cannot
# drift apart. Options are the words of the help text that start with "-" or "--", "+" or "/" and a
# letter (probectl's switches are "+DEBUGLOG", "/RA" and the like); a page holds one when the word
# stands there whole once the roff escapes are undone.
#   manpage_test.sh PROGRAM PAGE
set -euo pipefail
program=$1
page=$2
help=$(QT_QPA_PLATFORM=offscreen "$program" --help 2>&1) || {
  echo "FAIL: $program --help: $help" >&2
  exit 1
}
options=$(grep -oE '(^|[][ ,(|])(--?|\+|/)[A-Za-z][A-Za-z0-9-]*' <<<"$help" |
  sed -E 's/^[][ ,(|]//' | sort -u)
[[ -n $options ]] || {
  echo "FAIL: no options found in $program --help" >&2
  exit 1
}
# roff: \- is a hyphen, \e a backslash, \fB \fI \fR \fP switch fonts, \& is nothing.
text=$(sed -E 's/\\-/-/g; s/\\e/\\/g; s/\\f[BIRP]//g; s/\\&//g' "$page")
missing=()
while read -r option; do
  escaped=$(sed -E 's/[][\.*^$+?(){}|/]/\\&/g' <<<"$option")
  grep -qE "(^|[^A-Za-z0-9-])${escaped}([^A-Za-z0-9-]|$)" <<<"$text" || missing+=("$option")
done <<<"$options"
if ((${#missing[@]})); then
  echo "FAIL: $page does not describe: ${missing[*]}" >&2
  exit 1
fi
echo "$(wc -l <<<"$options") options of $(basename "$program") --help are in $(basename "$page")"
