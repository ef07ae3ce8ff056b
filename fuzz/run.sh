#!/usr/bin/env bash
# Builds the fuzz target with clang (AddressSanitizer, UndefinedBehaviorSanitizer),
# replays every kept regression input, then fuzzes for the given time with
# one process per core, sharing one corpus. Fails on any finding; the
# crashing input is left in the fuzz build dir.
# usage: fuzz/run.sh <seconds> [build-dir]
set -euo pipefail
seconds=${1:-120}
cd "$(dirname "$0")/.."
build=${2:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -DVANTREL_FUZZ=ON -DVANTREL_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_WERROR=ON >/dev/null
cmake --build "$build" -j2 --target vantrel_fuzz
corpus="$build/corpus"
bash fuzz/make_corpus.sh "$corpus"
shopt -s nullglob
regressions=(fuzz/regressions/*.input)
if [ ${#regressions[@]} -gt 0 ]; then
  "$build/vantrel_fuzz" "${regressions[@]}" 2>&1 | tail -n 3
fi
workers=$(nproc 2>/dev/null || echo 1)
pids=()
for worker in $(seq 1 "$workers"); do
  "$build/vantrel_fuzz" -max_total_time="$seconds" -max_len=20000 -timeout=10 -seed="$worker" \
    -print_final_stats=1 -close_fd_mask=2 -artifact_prefix="$build/" "$corpus" \
    >"$build/fuzz-$worker.log" 2>&1 &
  pids+=($!)
done
failed=0
for worker in $(seq 1 "$workers"); do
  if ! wait "${pids[$((worker - 1))]}"; then failed=1; fi
  echo "== fuzzing process $worker"
  tail -n 15 "$build/fuzz-$worker.log"
done
exit $failed
