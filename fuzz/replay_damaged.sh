#!/bin/sh
# Makes damaged variants of real PDF files (make_damaged_pdfs.py) into a folder and replays each
# through the PDF import fuzz program in a process of its own, under at most 512 MB of resident
# memory (AddressSanitizer's hard limit) and 10 seconds: the program checks that no damaged file
# imports without a warning where qpdf finds the damage. Fails on the first variant that
# crashes, breaks a check or exceeds a limit, naming it.
# usage: replay_damaged.sh <fuzz_pdf_import> <folder> [jobs]
set -eu
program=$1
folder=$2
jobs=${3:-4}
rm -rf "$folder"
# The Python 3 the build chose for its tests (QX_PYTHON3), else Debian's.
"${QX_PYTHON3:-/usr/bin/python3}" "$(dirname "$0")/make_damaged_pdfs.py" "$folder"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}:hard_rss_limit_mb=512"
find "$folder" -maxdepth 1 -name '*.bin' | sort | xargs -P "$jobs" -n 1 sh -c '
  if ! timeout 10 "$0" "$1" >/dev/null 2>"$1.err"; then
    echo "FAILED: $1 (exit $?)"; tail -n 20 "$1.err"; exit 255
  fi' "$program"
echo "every damaged variant imported or was refused within the limits"
