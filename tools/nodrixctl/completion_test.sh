#!/usr/bin/env bash
# Checks nodrixctl's bash completion: sources it (the file given) and asks
# its function for the candidates of a few command lines.
#   completion_test.sh tools/nodrixctl/nodrixctl.bash-completion
set -u
source "$1"

failures=0
# check "LINE" "CANDIDATES": the line up to the cursor, the current word last
# (an empty one after a trailing blank); the candidates sorted, one blank apart.
check() {
    local line=$1 expected=$2
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    _nodrixctl
    local actual
    actual=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)
    if [[ $actual != "$expected" ]]; then
        echo "FAIL: '$line': expected '$expected', got '$actual'"
        failures=$((failures + 1))
    fi
}

check "nodrixctl sw" "switch switches"
check "nodrixctl s" "set-password shutdown sleep status switch switches"
check "nodrixctl --" "--data-dir --help --key-file --token --url --version"
check "nodrixctl --url http://pc2:2388 --token nxt_x to" "token"
check "nodrixctl switch " "add list rm"
check "nodrixctl token " "add list rm"
check "nodrixctl t" "tls token"
check "nodrixctl tls " "fingerprint"
check "nodrixctl --data-dir /tmp/x tls f" "fingerprint"
check "nodrixctl tls fingerprint " ""
check "nodrixctl config s" "set"
check "nodrixctl switch list --" "--json"
check "nodrixctl switch add Night --ac" "--action"
check "nodrixctl switch add Night --action " "hibernate reboot shutdown sleep"
check "nodrixctl switch add Night --action s" "shutdown sleep"
check "nodrixctl switch add Night --n" "--net-below --not-running"
check "nodrixctl switch add Night --days " "fri mon sat sun thu tue wed"
check "nodrixctl switch add Night --days mon,t" "mon,thu mon,tue"
check "nodrixctl switch add Night --at " ""
check "nodrixctl switch rm " ""
check "nodrixctl reboot --" "--force --in"
check "nodrixctl --data-dir /tmp/x hibernate --f" "--force"
check "nodrixctl log --lang " "en es"
check "nodrixctl cancel " ""
check "nodrixctl w" "wake"
check "nodrixctl d" "db decrypt"
check "nodrixctl db " "check export"
check "nodrixctl --data-dir /tmp/x db e" "export"
check "nodrixctl db export --" "--force"
# File names after db export and db check, from a folder of our own.
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
touch "$folder/copy.db" "$folder/other.txt"
check "nodrixctl db export $folder/co" "$folder/copy.db"
check "nodrixctl db export --force $folder/co" "$folder/copy.db"
check "nodrixctl db check $folder/o" "$folder/other.txt"

if ((failures > 0)); then
    echo "$failures completion checks failed"
    exit 1
fi
echo "all completion checks passed"
