#!/usr/bin/env bash
# Seeds a fuzz corpus with the test streams: the head of each, under a few
# run choices of every program (see run_fuzz_target.cc for the meaning of
# the first bytes).
# usage: fuzz/make_corpus.sh <corpus-dir>
set -euo pipefail
corpus=$1
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$corpus"
# Shapes the test streams lack: SDT text in every table, parameter sets as
# long as their syntax allows, a long stretch without sync.
seeds=$(mktemp -d)
trap 'rm -rf "$seeds"' EXIT
python3 "$here/make_seeds.py" "$seeds"
for stream in "$here"/../tests/data/*.ts "$here"/../tests/data/join/*.ts \
  "$here"/../tests/data/inspect/*.ts "$here"/../tests/data/ends/*.ts \
  "$here"/../tests/data/hostile/*.ts "$seeds"/*.ts; do
  name=$(basename "$stream" .ts)
  # vantrel: analysis, modification, with -d, -j and small blocks.
  for control in 00 01 03 05 1f 29; do
    { printf "\\x$control\\x00\\x10\\x00\\x03"; head -c 16000 "$stream"; } >"$corpus/$name-$control"
  done
  # vantrel-join: -c, -o, -e and -j -c, into two to five segments.
  for control in 80 81 82 84 9a; do
    for segments in 00 01 03; do
      { printf "\\x$control\\x$segments\\x00\\x05\\x00"; head -c 16000 "$stream"; } \
        >"$corpus/$name-$control-$segments"
    done
  done
  # vantrel-inspect: text, -j, and small blocks, with a transport rate.
  for control in 83 87 cb; do
    { printf "\\x$control\\x03\\x03\\xd0\\x64"; head -c 16000 "$stream"; } >"$corpus/$name-$control"
  done
done
