#!/bin/sh
# Runs fuzz targets of a build folder for a while each, at most JOBS at a time.
#   fuzz/run.sh <build-folder> [seconds=180] [target...]
# Working corpora (seeded from fuzz/corpus/<name>/), crash files and scratch files go to
# <build-folder>/fuzz-work/<name>/; each target's log is <build-folder>/fuzz-work/<name>.log.
set -eu
# --help prints the comment above.
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
build=${1:?usage: fuzz/run.sh <build-folder> [seconds] [target...]}
seconds=${2:-180}
[ $# -ge 2 ] && shift 2 || shift $#
jobs=${JOBS:-4}
here=$(cd "$(dirname "$0")" && pwd)
work=$build/fuzz-work
mkdir -p "$work"
if [ $# -eq 0 ]; then
  set -- $(cd "$build/fuzz" && ls fuzz_* 2>/dev/null | sed 's/^fuzz_//')
fi
running=0
for name in "$@"; do
  mkdir -p "$work/$name/corpus" "$work/$name/artifacts"
  [ -d "$here/corpus/$name" ] && cp -n "$here/corpus/$name"/* "$work/$name/corpus/" 2>/dev/null || true
  echo "fuzz_$name: ${seconds}s, log $work/$name.log"
  # Scratch files of the programs (left behind when a run stops at a finding) stay here too.
  mkdir -p "$work/$name/tmp"
  TMPDIR="$work/$name/tmp" "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -artifact_prefix="$work/$name/artifacts/" "$work/$name/corpus" >"$work/$name.log" 2>&1 &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait
    running=0
  fi
done
wait
for name in "$@"; do
  found=$(ls "$work/$name/artifacts" | wc -l)
  echo "fuzz_$name: $(grep -E '^Done|^#[0-9]+.*DONE' "$work/$name.log" | tail -1) findings: $found"
done
