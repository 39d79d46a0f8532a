#!/usr/bin/env bash
# icdprog's bash completion, run in bash as readline would: COMP_WORDS and COMP_CWORD set, the
# completion function called, COMPREPLY compared with what each case must (and must not) offer.
# The build tree is laid out like an installation, so part names come from its chip database.
#   completion_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/ports" "$work/files/sub"
ln -s /dev/null "$work/ports/com3"
echo rfc2217://127.0.0.1:4000 >"$work/ports/com7"
touch "$work/files/blink.hex" "$work/files/other.hex"
export TETHRA_PORTS_DIR=$work/ports
export PATH=$build/bin:$PATH
# shellcheck source=/dev/null
source "$source/packaging/icdprog.bash-completion"
[[ $(complete -p icdprog) == *"-F _icdprog"* ]] || {
  echo "FAIL: no completion registered for icdprog" >&2
  exit 1
}

failures=0
# complete LINE: COMPREPLY for the last word of LINE (a trailing blank starts an empty word).
complete_line() {
  read -r -a COMP_WORDS <<<"$1"
  [[ $1 == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _icdprog
}
# check LINE WANTED UNWANTED: every word of WANTED is offered, none of UNWANTED.
check() {
  local line=$1 wanted=$2 unwanted=${3-} word offered
  (cd "$work/files" && complete_line "$line"; printf '%s\n' "${COMPREPLY[@]}") >"$work/reply"
  for word in $wanted; do
    grep -qxF -- "$word" "$work/reply" || {
      echo "FAIL: '$line' does not offer $word: $(tr '\n' ' ' <"$work/reply")" >&2
      failures=$((failures + 1))
    }
  done
  for word in $unwanted; do
    grep -qxF -- "$word" "$work/reply" && {
      echo "FAIL: '$line' offers $word" >&2
      failures=$((failures + 1))
    }
  done
}

check "icdprog --s" "--serial --sim" "--port --json program"
check "icdprog --" "--usb --baud --erase-mode --accept-data-outside-chip --library --version" ""
check "icdprog --sim PIC16F87" "PIC16F877A PIC16F876A" "PIC18F452 --serial program"
check "icdprog --part PIC18F45" "PIC18F452" "PIC16F877A"
check "icdprog --serial " "3 7" "1 2 program"
check "icdprog --sim PIC16F877A pro" "program production-test" "read --program-mode"
check "icdprog --sim PIC16F877A " "program verify read erase blank-check raw test-comm" "blink.hex"
check "icdprog --sim PIC16F877A program " "blink.hex other.hex sub" "verify"
check "icdprog --sim PIC16F877A program b" "blink.hex" "other.hex"
check "icdprog --erase-mode " "chip written none" "normal"
check "icdprog --program-mode f" "fast" "normal"
check "icdprog --burn program,e" "program,eeprom" "eeprom"
check "icdprog --sim PIC16F877A erase " "program eeprom all verify" ""
check "icdprog --port rfc" "rfc2217://" ""
check "icdprog --usb " "" "program --serial"
check "icdprog --ser" "--serial --serial-from" "--sim"
check "icdprog --serial-from " "blink.hex other.hex sub" "program"

# Without a port map, the classic devices that exist.
unset TETHRA_PORTS_DIR
export XDG_CONFIG_HOME=$work/none
expected=()
for n in 1 2 3 4 5 6 7 8 9; do [[ -e /dev/ttyS$((n - 1)) ]] && expected+=("$n"); done
check "icdprog --serial " "${expected[*]}" "program"

((failures == 0)) || exit 1
echo "icdprog completion: every case offered what it should"
