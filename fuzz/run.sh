#!/usr/bin/env bash
# Runs every fuzz target of a build for SECONDS each, over its seed corpus
# (fuzz/corpus/<target>) and a working corpus in BUILD/fuzz/corpus/<target>
# that keeps what earlier runs found. Ends with one line per target:
# executions and crashes. Exits 1 when any target crashed.
#
# usage: fuzz/run.sh BUILD SECONDS
set -uo pipefail

build=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
bin="$build/fuzz"
summary=()
failed=0

while read -r target; do
  [ -n "$target" ] || continue
  work="$bin/corpus/$target"
  artifacts="$bin/artifacts/$target"
  log="$bin/logs/$target.log"
  mkdir -p "$work" "$artifacts" "$(dirname "$log")"
  echo "== $target: ${seconds}s"
  # -timeout: one input running longer than this counts as a crash (a hang).
  # ASCII folding builds an ICU transliterator per call, some 50 ms under
  # the sanitizers on a loaded machine, so a long non-ASCII text takes
  # seconds: the limit leaves room for that and still catches a loop.
  "$bin/$target" -max_total_time="$seconds" -timeout=120 -rss_limit_mb=4096 \
    -print_final_stats=1 -dict="$here/kestrune.dict" \
    -artifact_prefix="$artifacts/" "$work" "$here/corpus/$target" \
    >"$log" 2>&1
  status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ "$status" -eq 0 ]; then
    summary+=("$target: ${runs:-0} executions, 0 crashes")
  else
    failed=1
    found=$(ls -t "$artifacts" 2>/dev/null | head -1)
    summary+=("$target: ${runs:-?} executions, 1 crash (exit $status): $artifacts/$found, log $log")
    tail -40 "$log"
  fi
done <"$bin/targets.txt"

echo "== fuzzing summary (${seconds}s a target)"
printf '%s\n' "${summary[@]}"
exit "$failed"
