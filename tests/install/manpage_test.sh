#!/usr/bin/env bash
# The manual page of a program describes every option its --help prints, so that the two cannot
# drift apart. Options are the words of the help text that start with "-" or "--" and a letter, or
# with "+" or "/" and a capital (probectl's switches are "+DEBUGLOG", "/RA" and the like). The page
# is read as man shows it (groff, without hyphenation); a "-" option must stand there whole, a "+"
# or "/" switch must start a word (its file name or number follows it without a blank).
#   manpage_test.sh PROGRAM PAGE
set -euo pipefail
program=$1
page=$2
help=$(QT_QPA_PLATFORM=offscreen "$program" --help 2>&1) || {
  echo "FAIL: $program --help: $help" >&2
  exit 1
}
options=$(grep -oE '(^|[][ ,(|])(--?[A-Za-z][A-Za-z0-9-]*|[+/][A-Z]+)' <<<"$help" |
  sed -E 's/^[][ ,(|]//' | sort -u)
[[ -n $options ]] || {
  echo "FAIL: no options found in $program --help" >&2
  exit 1
}
text=$(groff -man -Tascii -rLL=300n -rHY=0 -P-cbou "$page")
missing=()
while read -r option; do
  escaped=$(sed -E 's/[][\.*^$+?(){}|/]/\\&/g' <<<"$option")
  after='([^A-Za-z0-9-]|$)'
  [[ $option == -* ]] || after=''
  grep -qE "(^|[^A-Za-z0-9-])${escaped}${after}" <<<"$text" || missing+=("$option")
done <<<"$options"
if ((${#missing[@]})); then
  echo "FAIL: $page does not describe: ${missing[*]}" >&2
  exit 1
fi
echo "$(wc -l <<<"$options") options of $(basename "$program") --help are in $(basename "$page")"
