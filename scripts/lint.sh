#!/usr/bin/env bash
# The lint of ./test --lint; any finding fails it:
#   - clang-format, check only, over src/ tests/ bench/ fuzz/;
#   - no type or member of ours carries the T/E/F prefixes of the original program's names;
#   - clang-tidy (.clang-tidy) over src/, with the compile commands of build/.
# The Windows branches are compiled for real, warnings as errors, by ./test --windows.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh

mapfile -d '' sources < <(find src tests bench fuzz -type f \( -name '*.h' -o -name '*.cpp' \) -print0)

echo "clang-format ..."
clang-format --dry-run -Werror "${sources[@]}"

# The names the device documentation and the original program give their types and fields;
# every other T/E/F-prefixed declaration is one of ours that slipped into their style. Names
# in capitals are the system's constants (EVENPARITY, FILE_ATTRIBUTE_READONLY), not ours.
original_names='TKxComPack|TKxComPackData|TKxCustomComPackData|TKxCom485Pack|TKxCom485PackData'
original_names+='|TKxCustomComPort|TKxComPort|TCmpStream|TCmpCompressionLevel|TCmpFileStream'
original_names+='|TCmpAdvCompressedStream|TViewLogs|TPriorityTimer|TTimerThread|Tfm_\w+'
original_names+='|FDevPack|FDevInfo|FJobMessages|FJobResult|FJobActive|FJobLock|FOpenCount'
original_names+='|FOpenState|FCloseState'
echo "naming ..."
declared='^\s*(class|struct|enum( class)?|using)\s+\K[TEF][A-Z]\w*|^\s*[\w:<>*&, ]+\s\K[EF][A-Z](?=\w*[a-z])\w*(?=\s*(=|;|\{))'
if grep -rnoP "$declared" src tests bench fuzz --include='*.h' --include='*.cpp' |
    grep -vP ":($original_names)\$"; then
    echo "These names of ours carry a T/E/F prefix (CONTRIBUTING.md: plain C++ names)." >&2
    exit 1
fi

echo "clang-tidy ..."
if [ ! -f build/compile_commands.json ]; then
    # Configuring is enough: no source includes a generated file.
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
run-clang-tidy -quiet -p build -j "$(nproc)" "^$PWD/src/.*\.cpp\$" >build/clang-tidy.log 2>&1 || {
    grep -E -A3 '(warning|error):' build/clang-tidy.log | grep -v '^--$' >&2 || cat build/clang-tidy.log >&2
    echo "clang-tidy found the above (full output: build/clang-tidy.log)." >&2
    exit 1
}
echo "lint: clean"
