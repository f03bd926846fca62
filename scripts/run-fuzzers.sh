#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for the given number of seconds with its corpus,
# with inputs up to MAX_LEN bytes (4096 by default, as in a campaign).
#   scripts/run-fuzzers.sh BUILD_DIR SECONDS
set -euo pipefail
build=$1
seconds=$2
root=$(cd "$(dirname "$0")/.." && pwd)
status=0
for exe in "$build"/fuzz/fuzz_*; do
    [ -x "$exe" ] || continue
    name=$(basename "$exe")
    corpus="$root/fuzz/corpus/$(sed -n "s/^$name://p" "$build/fuzz/targets.txt")"
    work=$(mktemp -d)
    echo "== $name ($seconds s, corpus $corpus)"
    if "$exe" -max_total_time="$seconds" -max_len="${MAX_LEN:-4096}" -print_final_stats=1 "$work" "$corpus" >"$work/log" 2>&1; then
        grep -E 'stat::number_of_executed_units|Done' "$work/log" | tail -2
    else
        tail -40 "$work/log"
        status=1
    fi
    rm -rf "$work"
done
exit $status
