#!/usr/bin/env bash
# A long fuzz campaign: every target of a fuzz build (./test --fuzz builds one in build-fuzz/)
# runs until it has executed RUNS inputs, PARALLEL targets at a time, each from its seed
# corpus. Prints one row per target; a crash leaves its input in fuzz-findings/.
#   scripts/fuzz-campaign.sh BUILD_DIR RUNS [PARALLEL]
set -euo pipefail
build=$(cd "$1" && pwd)
runs=$2
parallel=${3:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
logs=$(mktemp -d)
findings="$root/fuzz-findings"
# Recording a stack for every allocation costs a long campaign a tenth of its runs; a
# finding is replayed with full reports by running the target on the saved input.
export ASAN_OPTIONS=${ASAN_OPTIONS:-malloc_context_size=0}

run_one() {
    local exe=$1 name corpus work start status
    name=$(basename "$exe")
    corpus="$root/fuzz/corpus/$(sed -n "s/^$name://p" "$build/fuzz/targets.txt")"
    work=$(mktemp -d)
    start=$(date +%s)
    status=ok
    mkdir -p "$findings"
    "$exe" -runs="$runs" -print_final_stats=1 -artifact_prefix="$findings/$name-" \
        "$work" "$corpus" >"$logs/$name.log" 2>&1 || status=FAILED
    local executed
    executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$name.log" | tail -1)
    printf '%-22s %12s %8ss  %s\n' "$name" "${executed:-?}" "$(($(date +%s) - start))" "$status" \
        >"$logs/$name.row"
    rm -rf "$work"
}
export -f run_one
export build runs root logs findings

find "$build/fuzz" -maxdepth 1 -name 'fuzz_*' -type f -executable | sort |
    xargs -P "$parallel" -I{} bash -c 'run_one "$@"' _ {}
printf '%-22s %12s %9s  %s\n' target executions time result
cat "$logs"/*.row
status=0
if grep -q FAILED "$logs"/*.row; then
    for log in "$logs"/*.log; do
        grep -q -E 'ERROR|deadly signal' "$log" && tail -30 "$log"
    done
    status=1
fi
rm -rf "$logs"
exit $status
