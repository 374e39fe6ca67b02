#!/bin/sh
# The damaged dumps through the cassix program, as a user runs it. Builds the
# programs and bench/'s dump programs in build-dumps/ (release), then:
#
#   scripts/dumps.sh table [-j N] [-- CASSIX-OPTION...]    the table of cases, in Markdown
#   scripts/dumps.sh count [-j N] [--compare "OPTIONS"]    the count over 1,008 heavy-noise dumps
#   scripts/dumps.sh write FOLDER [CASE...]                the cases' dumps and images as files
#   scripts/dumps.sh hunt [-j N] [--family NAME] ...       families near where reading gives way
#   scripts/dumps.sh slips [-j N] [--trials N] [--program PATH]
#                                                          slips in one copy, the other unreadable there
#   scripts/dumps.sh list                                  the cases
set -eu
cd "$(dirname "$0")/.."
cmake --preset dumps >/dev/null
cmake --build --preset dumps >/dev/null
what=${1:-table}
[ $# -gt 0 ] && shift
case "$what" in
    table) exec build-dumps/bench/dump_table "$@" ;;
    count) exec build-dumps/bench/count_noisy "$@" ;;
    write) exec build-dumps/bench/write_dump "$@" ;;
    hunt) exec build-dumps/bench/hunt_wrong "$@" ;;
    slips) exec build-dumps/bench/slip_campaign "$@" ;;
    list) exec build-dumps/bench/write_dump --list ;;
    *) echo "usage: $0 table|count|write|hunt|slips|list [ARGUMENTS]" >&2; exit 2 ;;
esac
