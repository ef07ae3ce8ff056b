#!/usr/bin/env bash
# Seeds a fuzz corpus with the test streams: the head of each, under a few
# run choices (see run_fuzz_target.cc for the meaning of the first bytes).
# usage: fuzz/make_corpus.sh <corpus-dir>
set -euo pipefail
corpus=$1
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$corpus"
for stream in "$here"/../tests/data/*.ts; do
  name=$(basename "$stream" .ts)
  for control in 00 01 03 05 1f 29; do
    { printf "\\x$control\\x00\\x10\\x00\\x03"; head -c 16000 "$stream"; } >"$corpus/$name-$control"
  done
done
