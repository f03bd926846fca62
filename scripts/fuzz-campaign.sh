#!/usr/bin/env bash
# A long fuzz campaign: every target of a fuzz build (./test --fuzz builds one in build-fuzz/)
# runs from its committed corpus until it has executed RUNS inputs or spent SECONDS, PARALLEL
# targets at a time. What the run found that adds coverage is merged into fuzz/corpus/, so the
# replay in the ordinary test run covers it from then on, and fuzz/CAMPAIGN.md records the
# options and each target's final libFuzzer statistics. A crash leaves its input in
# fuzz-findings/ and fails the campaign.
#   scripts/fuzz-campaign.sh BUILD_DIR RUNS [PARALLEL] [SECONDS]
# MAX_LEN (default 4096) caps the size of the inputs the fuzzers make. A build with
# -DMDRV_SANITIZERS=undefined runs several times faster than one with AddressSanitizer;
# REPLAY_BUILD names such a second build (the ./test --fuzz one), which then runs every input
# of the merged corpus once, so that what the fast run kept has also passed AddressSanitizer.
set -euo pipefail
build=$(cd "$1" && pwd)
runs=$2
parallel=${3:-1}
seconds=${4:-0}
max_len=${MAX_LEN:-4096}
replay=${REPLAY_BUILD:+$(cd "$REPLAY_BUILD" && pwd)}
root=$(cd "$(dirname "$0")/.." && pwd)
logs=$(mktemp -d)
findings="$root/fuzz-findings"
# Recording a stack for every allocation costs a long campaign a tenth of its runs; a
# finding is replayed with full reports by running the target on the saved input.
export ASAN_OPTIONS=${ASAN_OPTIONS:-malloc_context_size=0}
options="-runs=$runs -max_len=$max_len -max_total_time=$seconds -print_final_stats=1"

run_one() {
    local exe=$1 name corpus work start status
    name=$(basename "$exe")
    corpus="$root/fuzz/corpus/$(sed -n "s/^$name://p" "$build/fuzz/targets.txt")"
    work=$(mktemp -d)
    start=$(date +%s)
    status=ok
    mkdir -p "$findings"
    # shellcheck disable=SC2086 # the options are words without spaces
    "$exe" $options -artifact_prefix="$findings/$name-" "$work" "$corpus" \
        >"$logs/$name.log" 2>&1 || status=FAILED
    # Only inputs that add coverage to the committed corpus join it; its named seeds stay.
    if [ "$status" = ok ]; then
        "$exe" -merge=1 -max_len="$max_len" "$corpus" "$work" >"$logs/$name.merge" 2>&1 ||
            status=MERGE-FAILED
    fi
    if [ "$status" = ok ] && [ -n "$replay" ]; then
        "$replay/fuzz/$name" -runs=0 -max_len="$max_len" "$corpus" >"$logs/$name.replay" 2>&1 ||
            status=REPLAY-FAILED
    fi
    local executed done_line
    executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$name.log" | tail -1)
    done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$logs/$name.log" | tail -1 || true)
    printf '%-22s %12s %8ss  %s\n' "$name" "${executed:-?}" "$(($(date +%s) - start))" "$status" \
        >"$logs/$name.row"
    {
        printf '### %s\n\n```\n%s\n' "$name" "${done_line:-(no final line)}"
        grep '^stat::' "$logs/$name.log" || true
        printf '```\n\n'
        if [ -n "$replay" ]; then
            printf 'Merged corpus replayed in %s: %s\n\n' "$(basename "$replay")" \
                "$(grep -E '^#[0-9]+[[:space:]]+INITED' "$logs/$name.replay" | tail -1 || true)"
        fi
    } >"$logs/$name.stats"
    rm -rf "$work"
}
export -f run_one
export build root logs findings max_len options replay

sanitizers_of() {
    sed -n 's/^MDRV_SANITIZERS:STRING=//p' "$1/CMakeCache.txt"
}

started=$(date -u '+%Y-%m-%d %H:%M UTC')
find "$build/fuzz" -maxdepth 1 -name 'fuzz_*' -type f -executable | sort |
    xargs -P "$parallel" -I{} bash -c 'run_one "$@"' _ {}
table=$(printf '%-22s %12s %9s  %s\n' target executions time result; cat "$logs"/*.row)
echo "$table"
status=0
if grep -q FAILED "$logs"/*.row; then
    for log in "$logs"/*.log "$logs"/*.replay; do
        [ -f "$log" ] && grep -q -E 'ERROR|deadly signal' "$log" && tail -30 "$log"
    done
    status=1
fi

{
    printf '# Fuzz campaign\n\n'
    printf 'Written by `scripts/fuzz-campaign.sh`. Started %s on %s, %s cores, source %s.\n\n' \
        "$started" "$(uname -sr)" "$(nproc)" "$(git -C "$root" rev-parse --short HEAD)"
    printf 'Build: clang, libFuzzer, sanitizers `%s` (`MDRV_SANITIZERS`).\n' "$(sanitizers_of "$build")"
    if [ -n "$replay" ]; then
        printf 'Replay of each merged corpus: %s, sanitizers `%s`.\n' "$(basename "$replay")" \
            "$(sanitizers_of "$replay")"
    fi
    printf 'Command: `scripts/fuzz-campaign.sh %s %s %s %s`, MAX_LEN=%s, ASAN_OPTIONS=%s.\n' \
        "$(basename "$build")" "$runs" "$parallel" "$seconds" "$max_len" "$ASAN_OPTIONS"
    printf 'Options of every target: `%s`, from its folder of fuzz/corpus/, which the\n' "$options"
    printf 'new coverage was then merged into (`-merge=1`).\n\n'
    printf '```\n%s\n```\n\n' "$table"
    cat "$logs"/*.stats
} >"$root/fuzz/CAMPAIGN.md"
rm -rf "$logs"
exit $status
