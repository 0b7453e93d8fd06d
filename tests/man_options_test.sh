#!/bin/bash
# The man page's OPTIONS and each command's --help must say the same: every option with its
# value's name, the commands that take it, which of them require it, and the default the help
# states. The help comes from the table the parser reads, so this holds the man page to it.
# usage: man_options_test.sh VORN_CLI MAN_PAGE
set -u
cli=$1 man=$2
commands=(protect watch inspect verify summary)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One line per man page entry: "NAME VALUE TEXT", fields separated by \037 (text may hold tabs).
render_man() {
    awk '
    function roff(s) {
        gsub(/\\f[BIRP]/, "", s); gsub(/\\&/, "", s); gsub(/\\-/, "-", s)
        gsub(/\\\(aq/, "\047", s); gsub(/\\\(dq/, "\"", s); gsub(/\\e/, "\\", s)
        return s
    }
    # Alternating-font macros join their arguments without spaces; quotes group an argument.
    function joined(s,   out, i, c, quoted) {
        out = ""; quoted = 0
        for (i = 1; i <= length(s); i++) {
            c = substr(s, i, 1)
            if (c == "\"") { quoted = !quoted; continue }
            if (c == " " && !quoted) continue
            out = out c
        }
        return out
    }
    function text(line,   macro, rest) {
        if (line !~ /^\./) return roff(line)
        macro = line; sub(/ .*/, "", macro); rest = line; sub(/^[^ ]* ?/, "", rest)
        if (macro ~ /^\.(B|I)$/) { gsub(/"/, "", rest); return roff(rest) }
        if (macro ~ /^\.(BR|BI|IB|IR|RB|RI)$/) return roff(joined(rest))
        return ""
    }
    function flush() { if (tag != "") print tag "\037" body; tag = ""; body = "" }
    /^\.SH / { if (inside) flush(); inside = ($0 ~ /^\.SH OPTIONS/); next }
    !inside { next }
    /^\.TP/ { flush(); want = 1; next }
    want { tag = text($0); want = 0; next }
    tag != "" { t = text($0); if (t != "") body = body (body == "" ? "" : " ") t }
    END { if (inside) flush() }
    ' "$man" | while IFS=$'\037' read -r tag body; do
        name=${tag%% *} value=${tag#"$name"}; value=${value# }
        [ "$tag" = "-h, --help" ] && name=$tag value=
        printf '%s\037%s\037%s\n' "$name" "$value" "$body"
    done
}

# One line per option of COMMAND's help: "NAME VALUE REQUIRED TEXT", separated as above.
render_help() {
    local command=$1 help
    help=$("$cli" "$command" --help) || { echo "FAIL: vorn-cli $command --help failed"; return 1; }
    local synopsis
    synopsis=$(printf '%s\n' "$help" | awk 'NR == 1 || (/^ / && !done) { print; next } { done = 1 }' |
               sed 's/\[[^]]*\]//g')
    printf '%s\n' "$help" | awk '
        /^options:/ { inside = 1; next }
        inside && /^$/ { exit }
        inside && /^  -/ {
            if (left != "") print left "\037" help
            line = substr($0, 3); left = line; sub(/  .*/, "", left)
            help = substr(line, length(left) + 1); sub(/^ +/, "", help); next
        }
        inside && /^  +/ { h = $0; sub(/^ +/, "", h); help = help (help == "" ? "" : " ") h }
        END { if (left != "") print left "\037" help }
    ' | while IFS=$'\037' read -r left text; do
        name=${left%% *} value=${left#"$name"}; value=${value# }
        [ "$left" = "-h, --help" ] && name=$left value=
        required=no
        grep -qE -- "(^| )$name( |$)" <<<"$synopsis" && [ "$name" != "-h, --help" ] && required=yes
        printf '%s\037%s\037%s\037%s\n' "$name" "$value" "$required" "$text"
    done
}

# The default a text states: what follows "default:" up to ")" or ";".
default_of() { sed -n 's/.*(default: \([^);]*\)[);].*/\1/p' <<<"$1"; }

render_man > "$work/man"
[ -s "$work/man" ] || { echo "FAIL: $man: no OPTIONS entries read"; exit 1; }
for command in "${commands[@]}"; do
    render_help "$command" | sed "s/^/$command\x1f/" >> "$work/help" || exit 1
done

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Every option of every command: an entry naming its value, its commands and its default.
for name in $(cut -d$'\037' -f2 "$work/help" | sort -u | tr ' ' '~'); do
    name=${name//\~/ }
    entry=$(awk -F'\037' -v n="$name" '$1 == n' "$work/man")
    if [ -z "$entry" ]; then fail "$name: no entry in the man page's OPTIONS"; continue; fi
    IFS=$'\037' read -r _ man_value man_text <<<"$entry"
    takers=$(awk -F'\037' -v n="$name" '$2 == n { print $1 }' "$work/help" | paste -sd' ')
    requirers=$(awk -F'\037' -v n="$name" '$2 == n && $4 == "yes" { print $1 }' "$work/help" | paste -sd' ')
    help_value=$(awk -F'\037' -v n="$name" '$2 == n { print $3; exit }' "$work/help")
    [ "$man_value" = "$help_value" ] ||
        fail "$name: the man page names its value '$man_value', the help '$help_value'"
    # The entry begins "(protect, watch; required by watch)", "(every command)" or the like.
    scope=$(sed -n 's/^(\([^)]*\)).*/\1/p' <<<"$man_text")
    listed=$(sed 's/;.*//; s/, / /g; s/ and / /g' <<<"$scope")
    [ "$listed" = "every command" ] && listed=${commands[*]}
    required=""
    case $scope in
        *"; required by "*) required=$(sed 's/.*; required by //; s/, / /g; s/ and / /g' <<<"$scope") ;;
        *"; required") required=$listed ;;
    esac
    [ "$(tr ' ' '\n' <<<"$listed" | sort | paste -sd' ')" = "$(tr ' ' '\n' <<<"$takers" | sort | paste -sd' ')" ] ||
        fail "$name: the man page says it is for '$listed', the help of '$takers' lists it"
    [ "$(tr ' ' '\n' <<<"$required" | sort | paste -sd' ')" = "$(tr ' ' '\n' <<<"$requirers" | sort | paste -sd' ')" ] ||
        fail "$name: the man page says it is required by '$required', the help by '$requirers'"
    while IFS= read -r text; do
        default=$(default_of "$text")
        [ -z "$default" ] && continue
        grep -qF -- "(default: $default" <<<"$man_text" ||
            fail "$name: the help states the default '$default', the man page does not"
    done < <(awk -F'\037' -v n="$name" '$2 == n { print $5 }' "$work/help" | sort -u)
done

# Every man page entry is an option of some command, but for those before any command.
while IFS=$'\037' read -r name _ _; do
    case $name in --version | --) continue ;; esac
    cut -d$'\037' -f2 "$work/help" | grep -qxF -- "$name" || fail "$name: in the man page, in no command's help"
done < "$work/man"

[ "$failures" -eq 0 ] || exit 1
echo "man page OPTIONS agree with the help of ${commands[*]}"
