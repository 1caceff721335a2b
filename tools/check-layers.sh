#!/usr/bin/env bash
# Checks that every include between folders of src/ points down the layer order that
# src/README.md describes, and that no logic folder includes Qt.  Prints each offending
# line and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../src"

find . -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z |
    xargs -0 grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' |
    awk '
# Folder key of a path below src/: "seo", "seo/gui", "app/gui", "app" (the main()
# of both programs and the headers they share).
function key(path,    n, p) {
    sub(/^\.\//, "", path)
    n = split(path, p, "/")
    if (n >= 3 && p[2] == "gui")
        return p[1] "/" p[2]
    return p[1]
}
# A folder may include its own files and those of lower ranks; folders of one rank
# are independent of each other.
function rank(k) {
    if (k == "platform") return 0
    if (k == "core" || k == "web") return 1
    if (k == "nettools" || k == "notify" || k == "alerts" || k == "ui") return 2
    if (k == "seo" || k == "webmaster" || k == "sitestats" || k == "health" || k == "history") return 3
    if (k == "ui/gui") return 4
    if (k == "app/gui") return 6
    if (k ~ /\/gui$/) return 5
    if (k == "app") return 7
    return -1
}
# Windows, and the main() of the desktop program.
function qtAllowed(k, file) { return k ~ /\/gui$/ || file ~ /^(\.\/)?app\/norvex\// }
{
    colon = index($0, ":"); file = substr($0, 1, colon - 1); rest = substr($0, colon + 1)
    colon = index(rest, ":"); line = substr(rest, 1, colon - 1); text = substr(rest, colon + 1)
    from = key(file); fromRank = rank(from); sub(/^\.\//, "", file)
    if (fromRank < 0) {
        if (!(file in unknown)) print file ": folder " from " has no place in the layer order"
        unknown[file] = 1; bad = 1; next
    }
    if (match(text, /<Q[A-Za-z]*>/) && !qtAllowed(from, file)) {
        print file ":" line ": logic folder " from " includes Qt"; bad = 1; next
    }
    if (!match(text, /"[^"]*"/)) next
    inc = substr(text, RSTART + 1, RLENGTH - 2)
    if (inc !~ /\//) next # a file of the same folder
    to = key(inc); toRank = rank(to)
    if (toRank < 0) {
        print file ":" line ": includes \"" inc "\" from no known folder"; bad = 1
    } else if (to != from && toRank >= fromRank) {
        print file ":" line ": " from " (layer " fromRank ") includes \"" inc "\" (" to ", layer " toRank ")"
        bad = 1
    }
}
END {
    if (bad) exit 1
    print "Layers: every include points down."
}'
