#!/usr/bin/env bash
# The PDF record drawn under Wine, read by the host's pdftotext, which Wine cannot run: its text
# must be legible (the Windows fonts found) and hold no password.
# Usage: windows-pdf-text.sh WINE_RUN TEST_EXE FOLDER
set -euo pipefail
wine_run=$1 test_exe=$2 folder=$3
rm -rf "$folder" && mkdir -p "$folder"
MDRV_KEEP_PDF="Z:${folder//\//\\}" "$wine_run" "$test_exe" \
    --gtest_filter=CommissioningReport.AToolsApplicationDecidesWhetherAPdfCanBeDrawn
[ -s "$folder/tool.pdf" ] || { echo "no PDF was kept in $folder"; exit 1; }
text=$(pdftotext -layout "$folder/tool.pdf" -)
for shown in "Протокол записи" "Siemens MC35i" "Проверка: записано без расхождений" "Инженер:"; do
    grep -qF "$shown" <<<"$text" || { echo "missing: $shown"; echo "$text"; exit 1; }
done
if grep -qF "Qw7-gprs" <<<"$text"; then
    echo "the password is in the PDF"
    exit 1
fi
echo "the PDF drawn under Wine reads as it should"
