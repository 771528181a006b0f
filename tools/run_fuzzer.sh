#!/bin/sh
# Runs one libFuzzer target for a bounded time over its checked-in corpus.
# usage: run_fuzzer.sh <fuzzer> <checked-in corpus dir> <work corpus dir> <seconds>
set -eu
fuzzer=$1
seeds=$2
work=$3
seconds=$4
rm -rf "$work"
mkdir -p "$work"
# New inputs go to the work folder; the checked-in corpus is only read.
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 "$work" "$seeds"
